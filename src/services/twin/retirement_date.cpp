#include "services/twin/retirement_date.hpp"

#include <climits>

#include "core/dates/years.hpp"
#include "core/dates/ymd.hpp"

namespace tobrink::services::twin {

std::optional<std::string> entered_retirement_date(const TwinInputs& in) {
  const TwinUserInputs& u = in.user;
  if (!u.dob || !u.planned_retirement_age || !in.tsp.profile || !in.tsp.profile->retirement_date) return std::nullopt;
  const std::string& entered = *in.tsp.profile->retirement_date;
  const auto entered_age = core::dates::whole_years_between(*u.dob, entered);
  if (!entered_age) return std::nullopt;
  const int64_t shift = *u.planned_retirement_age - *entered_age;
  if (shift < INT_MIN || shift > INT_MAX) return std::nullopt;
  return core::dates::add_years_to_iso_date(entered, static_cast<int>(shift));
}

std::optional<std::string> planned_retirement_date(const TwinInputs& in) {
  if (auto entered = entered_retirement_date(in)) return entered;
  const TwinUserInputs& u = in.user;
  if (!u.dob || !u.planned_retirement_age) return std::nullopt;
  if (*u.planned_retirement_age < INT_MIN || *u.planned_retirement_age > INT_MAX) return std::nullopt;
  return core::dates::add_years_to_iso_date(*u.dob, static_cast<int>(*u.planned_retirement_age));
}

std::optional<bool> five_year_rule_met(const TwinInputs& in) {
  const auto retirement = planned_retirement_date(in);
  if (!retirement || !in.fehb.enrollment_start) return std::nullopt;
  const auto five_years = core::dates::add_years_to_iso_date(*in.fehb.enrollment_start, 5);
  if (!five_years) return std::nullopt;
  const auto r = core::dates::parse_ymd_calendar(*retirement);
  const auto f = core::dates::parse_ymd_calendar(*five_years);
  if (!r || !f) return std::nullopt;
  return *r >= *f;
}

}  // namespace tobrink::services::twin
