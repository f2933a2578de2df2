#include "services/calculations/iso_date.hpp"

#include <ctime>

#include <fmt/format.h>

#include "core/clock.hpp"

namespace tobrink::services::calculations {

namespace {

constexpr int kMinYear = -32767;
constexpr int kMaxYear = 32767;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads between min and max digits from the front of text; none when fewer than min.
std::optional<int64_t> take_digits(std::string_view& text, std::size_t min, std::size_t max) {
  std::size_t n = 0;
  int64_t v = 0;
  while (n < text.size() && n < max && is_digit(text[n])) {
    if (v > (INT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + (text[n] - '0');
    ++n;
  }
  if (n < min) return std::nullopt;
  text.remove_prefix(n);
  return v;
}

bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

services::ServiceResult<void> validate_iso_date(std::string_view text) {
  bool ok = text.size() == 10;
  for (std::size_t i = 0; ok && i < 10; ++i) ok = (i == 4 || i == 7) ? text[i] == '-' : is_digit(text[i]);
  if (!ok) return std::unexpected(services::ServiceError::invalid_input(std::string(text) + std::string(kNotIsoDateSuffix)));
  return {};
}

std::optional<Day> parse_ymd(std::string_view text) {
  std::optional<int64_t> year;
  if (take_char(text, '-')) {
    year = take_digits(text, 1, SIZE_MAX);
    if (year) *year = -*year;
  } else if (take_char(text, '+')) {
    year = take_digits(text, 1, SIZE_MAX);
  } else {
    year = take_digits(text, 1, 4);
  }
  if (!year || !take_char(text, '-')) return std::nullopt;
  auto month = take_digits(text, 1, 2);
  if (!month || !take_char(text, '-')) return std::nullopt;
  auto day = take_digits(text, 1, 2);
  if (!day || !text.empty()) return std::nullopt;
  if (*year < kMinYear || *year > kMaxYear) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(*year)),
                                  std::chrono::month(static_cast<unsigned>(*month)),
                                  std::chrono::day(static_cast<unsigned>(*day))};
  if (!ymd.ok()) return std::nullopt;
  return Day(ymd);
}

std::string format_ymd(Day day) {
  std::chrono::year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::optional<Day> add_days(Day day, int64_t n) {
  static const Day kFirst = Day(std::chrono::year(kMinYear) / std::chrono::January / 1);
  static const Day kLast = Day(std::chrono::year(kMaxYear) / std::chrono::December / 31);
  const int64_t base = day.time_since_epoch().count();
  if ((n > 0 && n > kLast.time_since_epoch().count() - base) ||
      (n < 0 && n < kFirst.time_since_epoch().count() - base))
    return std::nullopt;
  return day + std::chrono::days(n);
}

Day local_today() {
  const std::time_t t = std::chrono::system_clock::to_time_t(core::now());
  std::tm local{};
  localtime_r(&t, &local);
  return Day(std::chrono::year(local.tm_year + 1900) / std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
             std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

}  // namespace tobrink::services::calculations
