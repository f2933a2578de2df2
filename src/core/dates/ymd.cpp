#include "core/dates/ymd.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace tobrink::core::dates {

namespace {

constexpr int kMinYear = -32767;
constexpr int kMaxYear = 32767;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whole text as a decimal number with an optional leading sign.
std::optional<int64_t> read_decimal(std::string_view s, bool allow_minus) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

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

bool is_ymd_shape(std::string_view t) {
  if (t.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i)
    if ((i == 4 || i == 7) ? t[i] != '-' : !is_digit(t[i])) return false;
  return true;
}

std::optional<Ymd> parse_ymd_shape(std::string_view t) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto y = read_decimal(t.substr(0, 4), true);
  auto m = read_decimal(t.substr(5, 2), false);
  auto d = read_decimal(t.substr(8, 2), false);
  if (!y || !m || !d) return std::nullopt;
  return Ymd{static_cast<int32_t>(*y), static_cast<uint32_t>(*m), static_cast<uint32_t>(*d)};
}

std::optional<Ymd> parse_ymd_shape_in_range(std::string_view text) {
  auto d = parse_ymd_shape(text);
  if (!d || d->month < 1 || d->month > 12 || d->day < 1 || d->day > 31) return std::nullopt;
  return d;
}

std::optional<Day> parse_ymd_calendar(std::string_view text) {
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

std::optional<Day> parse_ymd_calendar_1_9999(std::string_view text) {
  auto day = parse_ymd_calendar(text);
  if (!day) return std::nullopt;
  const int year = static_cast<int>(std::chrono::year_month_day(*day).year());
  if (year < 1 || year > 9999) return std::nullopt;
  return day;
}

std::optional<Day> parse_ymd_prefix_1_9999(std::string_view text) {
  return parse_ymd_calendar_1_9999(text.substr(0, std::min<std::size_t>(text.size(), 10)));
}

std::optional<std::string_view> leading_ten(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return std::nullopt;
  return text.substr(0, 10);
}

std::strong_ordering compare_date_text(std::string_view a, std::string_view b) {
  const int c = a.substr(0, 10).compare(b.substr(0, 10));
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::string format_ymd(Day day) {
  std::chrono::year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::string format_ymd_text(int64_t year, uint32_t month, uint32_t day) {
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

}  // namespace tobrink::core::dates
