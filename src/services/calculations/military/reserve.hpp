// Non-regular (Reserve and Guard) retired pay: points-equivalent years (points ÷ 360)
// times 2.5 % or 2.0 % of a Final Pay or High-36 base, capped at 75 % of that base
// (10 U.S.C. § 12739(c)), payable at 60 or at the age reduced by qualifying active duty;
// and the retirement points credited for one anniversary year. Negative points or days
// are refused. Pure functions over the read-only pay table; safe on any thread.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "services/calculations/military/records.hpp"

namespace tobrink::services::calculations::military {

struct ReserveInput {
  std::string diems;
  MilitaryGrade grade = MilitaryGrade::e1;
  int64_t total_retirement_points = 0;
  int64_t qualifying_years = 0;
  std::optional<double> reserve_years_of_service;  // accepted, not used
  std::optional<bool> brs_opt_in_elected;
  std::optional<Money> final_month_basic_pay;
  std::vector<BasicPayMonth> high36_months;
  std::optional<int64_t> active_duty_days_post_2008;
};
json::Status from_json(json::Input in, ReserveInput& out);

struct AnnualPointsInput {
  int64_t active_duty_days = 0;
  int64_t inactive_duty_points = 0;
  int64_t membership_points = 0;
  int64_t correspondence_points = 0;
  std::string retirement_year_end;
};
json::Status from_json(json::Input in, AnnualPointsInput& out);

struct ReducedAgeInput {
  int64_t active_duty_days_post_2008 = 0;
};
json::Status from_json(json::Input in, ReducedAgeInput& out);

MilitaryOutcome<ReserveRetirementResult> compute_reserve_non_regular(const ReserveInput& input);

// Fails only on a negative count (InvalidInput naming the key).
MilitaryOutcome<AnnualPointsResult> compute_annual_points(const AnnualPointsInput& input);

// 60 less three months per whole 90 days, never below 50. Computes any count; the
// command and the reserve engine refuse negative counts before calling it.
ReducedAgeResult reduced_eligibility_age(int64_t days);
// The refusal of a negative day count, shared by the command and the engine.
std::optional<core::Status> check_active_duty_days(int64_t days);

// True when `text` sorts before the date `date` comparing at most its first 10 bytes.
bool sorts_before_date(std::string_view text, std::string_view date);

}  // namespace tobrink::services::calculations::military
