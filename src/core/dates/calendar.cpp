#include "core/dates/calendar.hpp"

#include <ctime>

#include "core/clock.hpp"
#include "core/dates/ymd.hpp"

namespace tobrink::core::dates {

namespace {

constexpr int kMinYear = -32767;
constexpr int kMaxYear = 32767;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint32_t days_in_month(int64_t year, uint32_t month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return is_leap_year(year) ? 29 : 28;
    default: return 0;
  }
}

int64_t civil_day_number(int32_t year, uint32_t month, uint32_t day) {
  static constexpr int kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  const int64_t y = year;
  int64_t n = 365 * y + floor_div(y - 1, 4) - floor_div(y - 1, 100) + floor_div(y - 1, 400);
  const uint32_t m = month == 0 ? 1 : (month > 13 ? 13 : month);
  n += kDaysBefore[m - 1];
  if (is_leap_year(y) && m >= 3) n += 1;
  return n + static_cast<int64_t>(day) - 1;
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

Day local_today() { return local_day_of(core::now()); }

Day local_day_of(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  return Day(std::chrono::year(local.tm_year + 1900) / std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
             std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

std::string utc_today_text() {
  const auto day = std::chrono::floor<std::chrono::days>(core::now());
  const std::chrono::year_month_day ymd{day};
  return format_ymd_text(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                         static_cast<unsigned>(ymd.day()));
}

}  // namespace tobrink::core::dates
