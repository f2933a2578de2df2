#include "services/twin/retirement_date.hpp"

#include "core/dates/years.hpp"
#include "core/dates/ymd.hpp"
#include "services/retirement_inputs/household_facts.hpp"

namespace tobrink::services::twin {

std::optional<std::string> entered_retirement_date(const TwinInputs& in) {
  if (!in.tsp.profile || !in.tsp.profile->retirement_date || !in.user.dob ||
      !core::dates::whole_years_between(*in.user.dob, *in.tsp.profile->retirement_date))
    return std::nullopt;
  return planned_retirement_date(in);
}

std::optional<std::string> planned_retirement_date(const TwinInputs& in) {
  const TwinUserInputs& u = in.user;
  std::optional<std::string> entered;
  if (in.tsp.profile) entered = in.tsp.profile->retirement_date;
  std::optional<int64_t> age;
  if (u.planned_retirement_age) age = *u.planned_retirement_age;
  return retirement_inputs::planned_retirement_date(u.dob, age, entered);
}

std::optional<bool> five_year_rule_met(const TwinInputs& in) {
  const auto retirement = planned_retirement_date(in);
  if (!retirement || !in.fehb.enrollment_start) return std::nullopt;
  const auto five_years = core::dates::add_years_to_iso_date(*in.fehb.enrollment_start, 5);
  if (!five_years) return std::nullopt;
  const auto r = core::dates::parse_ymd_calendar(*retirement);
  const auto f = core::dates::parse_ymd_calendar(*five_years);
  if (!r || !f) return std::nullopt;
  // The separation day is itself covered: five years from 2022-03-01 end with 2027-02-28.
  return *r + std::chrono::days(1) >= *f;
}

}  // namespace tobrink::services::twin
