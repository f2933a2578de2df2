#include "services/calculations/mra.hpp"
#include "core/dates/ymd.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>


namespace tobrink::services::calculations {

namespace {

struct Step {
  int32_t birth_year;
  uint32_t years;
  uint32_t months;
};

constexpr std::array<Step, 5> kEarlyBand = {{{1948, 55, 2}, {1949, 55, 4}, {1950, 55, 6}, {1951, 55, 8}, {1952, 55, 10}}};
constexpr std::array<Step, 5> kLateBand = {{{1965, 56, 2}, {1966, 56, 4}, {1967, 56, 6}, {1968, 56, 8}, {1969, 56, 10}}};

}  // namespace

MraAge mra_age(int32_t birth_year) {
  if (birth_year < 1948) return {55, 0};
  for (const auto& s : kEarlyBand)
    if (s.birth_year == birth_year) return {s.years, s.months};
  if (birth_year >= 1953 && birth_year <= 1964) return {56, 0};
  for (const auto& s : kLateBand)
    if (s.birth_year == birth_year) return {s.years, s.months};
  return {57, 0};
}

std::optional<std::string> mra_date(std::string_view birth_date) {
  auto head = core::dates::leading_ten(birth_date);
  if (!head) return std::nullopt;
  auto day = core::dates::parse_ymd_calendar(*head);
  if (!day) return std::nullopt;
  const std::chrono::year_month_day birth{*day};
  const int32_t by = static_cast<int>(birth.year());
  const MraAge age = mra_age(by);
  int64_t year = static_cast<int64_t>(by) + age.years;
  uint32_t month = static_cast<unsigned>(birth.month()) + age.months;
  if (month > 12) {
    month -= 12;
    year += 1;
  }
  const auto last = std::chrono::year_month_day_last{
      std::chrono::year(static_cast<int>(year)), std::chrono::month_day_last{std::chrono::month(month)}};
  const uint32_t d = std::min(static_cast<unsigned>(birth.day()), static_cast<unsigned>(last.day()));
  return core::dates::format_ymd_text(year, month, d);
}

}  // namespace tobrink::services::calculations
