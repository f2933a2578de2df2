/*
 * Reads, compares and writes "YYYY-MM-DD" texts by byte position and turns a date into a day
 * count. The readers do not check the calendar, so civil_day_number has to cope with months
 * outside 1 to 12 itself. Only utc_today_text depends on anything beyond its arguments, namely the
 * clock.
 */
#include "services/calculations/retirement_systems/dates.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/clock.hpp"

namespace tobrink::services::calculations::retirement_systems {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whole text as a decimal number with an optional leading sign.
std::optional<int64_t> read_decimal(std::string_view s, bool allow_minus) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Refuses a lone sign as well as an empty text.
  if (s.empty()) return std::nullopt;
  // No overflow test is needed while parse_ymd passes at most four characters.
  int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Division in C++ rounds toward zero, but the leap-day count needs the floor: for year 0,
// floor_div(-1, 4) is -1 where -1 / 4 is 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

bool is_ymd_text(std::string_view t) {
  if (t.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i)
    if ((i == 4 || i == 7) ? t[i] != '-' : !is_digit(t[i])) return false;
  return true;
}

std::optional<Ymd> parse_ymd(std::string_view t) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto y = read_decimal(t.substr(0, 4), true);
  // Refusing a minus in month and day keeps the casts to unsigned below from wrapping.
  auto m = read_decimal(t.substr(5, 2), false);
  auto d = read_decimal(t.substr(8, 2), false);
  if (!y || !m || !d) return std::nullopt;
  return Ymd{static_cast<int32_t>(*y), static_cast<uint32_t>(*m), static_cast<uint32_t>(*d)};
}

int64_t civil_day_number(int32_t year, uint32_t month, uint32_t day) {
  static constexpr int kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  const int64_t y = year;
  // Counts the leap days of earlier years; the year's own is added further down.
  int64_t n = 365 * y + floor_div(y - 1, 4) - floor_div(y - 1, 100) + floor_div(y - 1, 400);
  const uint32_t m = month == 0 ? 1 : (month > 13 ? 13 : month);
  n += kDaysBefore[m - 1];
  // The leap day counts from March on, so 28 February to 1 March is 2 days in 2024 and 1 in 2023.
  if (is_leap(y) && m >= 3) n += 1;
  return n + static_cast<int64_t>(day) - 1;
}

std::optional<std::string_view> leading_ten(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting before it would split that
  // character.
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return std::nullopt;
  return text.substr(0, 10);
}

std::strong_ordering compare_date_text(std::string_view a, std::string_view b) {
  const int c = a.substr(0, 10).compare(b.substr(0, 10));
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::string format_ymd_text(int64_t year, uint32_t month, uint32_t day) {
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

std::string utc_today_text() {
  const auto day = std::chrono::floor<std::chrono::days>(core::now());
  const std::chrono::year_month_day ymd{day};
  return format_ymd_text(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                         static_cast<unsigned>(ymd.day()));
}

}  // namespace tobrink::services::calculations::retirement_systems
