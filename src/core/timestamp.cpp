#include "core/timestamp.hpp"

#include <chrono>
#include <cstdint>

#include <date/date.h>

#include "core/dates/calendar.hpp"

namespace tobrink::core {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The `n` digits at `pos`, or -1.
int digits_at(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!digit(s[pos + i])) return -1;
    v = v * 10 + (s[pos + i] - '0');
  }
  return v;
}

}  // namespace

std::optional<std::chrono::sys_time<std::chrono::milliseconds>> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SS is 19 bytes; the zone needs at least one more.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  const int year = digits_at(s, 0, 4), month = digits_at(s, 5, 2), day = digits_at(s, 8, 2);
  const int hour = digits_at(s, 11, 2), minute = digits_at(s, 14, 2), second = digits_at(s, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60)
    return std::nullopt;
  if (static_cast<uint32_t>(day) > dates::days_in_month(year, static_cast<uint32_t>(month))) return std::nullopt;

  std::size_t pos = 19;
  milliseconds fraction{0};
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    int64_t millis = 0;
    int kept = 0;
    while (pos < s.size() && digit(s[pos])) {
      if (kept < 3) {
        millis = millis * 10 + (s[pos] - '0');
        ++kept;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    for (; kept < 3; ++kept) millis *= 10;
    fraction = milliseconds(millis);
  }
  if (pos >= s.size()) return std::nullopt;

  minutes offset{0};
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos] == '-' ? -1 : 1;
    const int oh = digits_at(s, pos + 1, 2), om = digits_at(s, pos + 4, 2);
    if (oh < 0 || om < 0 || pos + 3 >= s.size() || s[pos + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    offset = minutes(sign * (oh * 60 + om));
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const sys_days date{std::chrono::year(year) / static_cast<unsigned>(month) / static_cast<unsigned>(day)};
  // Offsets are whole minutes, so cutting the fraction to milliseconds first is exact.
  const sys_time<milliseconds> local = date + hours(hour) + minutes(minute) + seconds(second) + fraction;
  const sys_time<milliseconds> utc = local - offset;
  const int utc_year = static_cast<int>(year_month_day(floor<days>(utc)).year());
  if (utc_year < 0 || utc_year > 9999) return std::nullopt;
  return utc;
}

std::optional<std::string> normalize_rfc3339_millis(std::string_view text) {
  auto instant = parse_rfc3339(text);
  if (!instant) return std::nullopt;
  return date::format("%Y-%m-%dT%H:%M:%SZ", *instant);
}

}  // namespace tobrink::core
