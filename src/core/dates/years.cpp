#include "core/dates/years.hpp"

#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "core/dates/ymd.hpp"

namespace tobrink::core::dates {

namespace {

namespace chr = std::chrono;

// The four-digit years "YYYY-MM-DD" can write.
constexpr int64_t kMinYear = 0;
constexpr int64_t kMaxYear = 9999;

// Exactly "YYYY-MM-DD" in the first 10 characters, naming a real calendar day.
std::optional<chr::year_month_day> read_ymd(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  text = text.substr(0, 10);
  if (!is_ymd_shape(text)) return std::nullopt;
  auto day = parse_ymd_calendar(text);
  if (!day) return std::nullopt;
  return chr::year_month_day{*day};
}

std::string write_ymd(const chr::year_month_day& ymd) {
  return fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

std::optional<chr::year_month_day> add_years(const chr::year_month_day& ymd, int years) {
  int64_t y = int64_t(int(ymd.year())) + years;
  if (y < kMinYear || y > kMaxYear) return std::nullopt;
  chr::year_month_day moved{chr::year(int(y)), ymd.month(), ymd.day()};
  if (moved.ok()) return moved;
  // Only 29 February can be missing in the target year: take the day before.
  chr::year_month_day before{moved.year(), moved.month(), moved.day() - chr::days(1)};
  if (before.ok()) return before;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> add_years_to_iso_date(std::string_view date, int years) {
  auto ymd = read_ymd(date);
  if (!ymd) return std::nullopt;
  auto moved = add_years(*ymd, years);
  if (!moved) return std::nullopt;
  return write_ymd(*moved);
}

std::optional<int> whole_years_between(std::optional<std::string_view> start, std::optional<std::string_view> end) {
  if (!start || !end) return std::nullopt;
  auto from = read_ymd(*start);
  auto to = read_ymd(*end);
  if (!from || !to) return std::nullopt;
  if (chr::sys_days(*to) < chr::sys_days(*from)) return std::nullopt;
  int diff = int(to->year()) - int(from->year());
  auto anniversary = add_years(*from, diff);
  if (!anniversary) return std::nullopt;
  return chr::sys_days(*to) < chr::sys_days(*anniversary) ? diff - 1 : diff;
}

}  // namespace tobrink::core::dates
