// TwinInputs and TwinOutputs: what one twin computation starts from and what it gives,
// as stored in every snapshot row (inputs_json, outputs_json) and sent to the pages.
// The writers give compact JSON in declaration order; absent optional members of the
// four input parts are left out, while inside the TSP profile and the salary-history
// entries an absent text is written null; a non-finite number is null. twin_inputs_value
// is the same record as a JSON value, the form whose canonical digest keys snapshot
// reuse. Readers take the object form or an array of exactly all members, skip unknown
// members and refuse a repeated one; nothing is range-checked.
//
// The self-only FEHB enrollment is written "self_" (the hash relies on that spelling)
// and read as "self_" or "self", the spelling of the premium table and the calendar.
//
// Plain value types; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "services/health_plans/fehb_premiums.hpp"
#include "services/tsp_profile/profile.hpp"
#include "services/tsp_profile/salary_history.hpp"
#include "services/twin/component.hpp"

namespace tobrink::services::twin {

using health_plans::FehbEnrollment;
using tsp_profile::SalaryHistoryEntry;
using tsp_profile::TspProfileDto;

inline constexpr int64_t kDefaultLifeExpectancyAge = 87;
inline constexpr double kDefaultDiscountRateRealAnnual = 0.03;

struct TwinUserInputs {
  int64_t id = 0;
  std::optional<std::string> dob;
  std::optional<int64_t> planned_retirement_age;
  int64_t life_expectancy_age = kDefaultLifeExpectancyAge;
  double discount_rate_real_annual = kDefaultDiscountRateRealAnnual;
  double sick_leave_hours = 0;
  double military_service_years_bought = 0;
  std::optional<std::string> fers_category;
  std::optional<std::string> fers_start_date;
  // Special-provision service counts from the retirement inputs (absent: all civilian
  // service covered, no frontline air-traffic-control service).
  std::optional<int64_t> covered_service_months;
  std::optional<int64_t> atc_frontline_months;
  // The survivor benefit elected on the retirement page; absent for none, so the
  // inputs of a user without one read and hash as before.
  std::optional<std::string> survivor_election;
  // The retirement page's system choice and Foreign Service box, which the pension
  // resolves its system from as the page does; absent (and false) by default.
  std::optional<std::string> system_override;
  std::optional<bool> foreign_service;
  // Civilian service without retirement deductions and its deposit, as the retirement
  // page enters them; absent for none.
  std::optional<int64_t> non_deduction_months_before_1982;
  std::optional<int64_t> non_deduction_months_from_1982;
  std::optional<bool> non_deduction_deposit_paid;
  std::optional<int64_t> non_deduction_deposit_owed;
  // Military service entered without its deposit (CSRS counts it for an early hire).
  std::optional<int64_t> undeposited_military_months;
  // The retirement page's typed count of civilian months, which it values in place of
  // the months from the start date.
  std::optional<int64_t> creditable_months;
  friend bool operator==(const TwinUserInputs&, const TwinUserInputs&) = default;
};

struct TwinTspInputs {
  std::optional<TspProfileDto> profile;
  std::optional<int64_t> current_balance_cents;
  std::optional<std::string> balance_as_of;
  std::optional<std::vector<int64_t>> salary_schedule_cents;
  // False for a member whose system pays no agency contributions (CSRS, CSRS Offset).
  bool agency_contributions = true;
  friend bool operator==(const TwinTspInputs&, const TwinTspInputs&) = default;
};

struct TwinSocialSecurityInputs {
  std::optional<int64_t> pia_fra_monthly_cents;
  std::optional<std::string> pia_as_of;
  std::optional<int64_t> claim_age;
  // The statement's monthly figure at 62, which the CSRS Offset is taken from as on the
  // retirement page; absent without a statement.
  std::optional<int64_t> at_62_monthly_cents;
  friend bool operator==(const TwinSocialSecurityInputs&, const TwinSocialSecurityInputs&) = default;
};

struct TwinFehbInputs {
  std::optional<std::string> current_plan_code;
  std::optional<FehbEnrollment> current_enrollment_code;
  std::optional<int64_t> current_biweekly_premium_cents;
  std::optional<bool> five_year_rule_eligible_at_retirement;
  std::optional<std::string> enrollment_start;
  friend bool operator==(const TwinFehbInputs&, const TwinFehbInputs&) = default;
};

struct TwinInputs {
  TwinUserInputs user;
  TwinTspInputs tsp;
  TwinSocialSecurityInputs social_security;
  TwinFehbInputs fehb;
  std::vector<SalaryHistoryEntry> salary_history;
  std::string as_of;
  friend bool operator==(const TwinInputs&, const TwinInputs&) = default;
};

struct TwinOutputs {
  int64_t total_pv_cents = 0;
  ComponentMap components;
  bool partial = false;
  std::string computed_at;
  friend bool operator==(const TwinOutputs&, const TwinOutputs&) = default;
};

json::Value to_json(const TwinUserInputs& v);
json::Value to_json(const TwinTspInputs& v);
json::Value to_json(const TwinSocialSecurityInputs& v);
json::Value to_json(const TwinFehbInputs& v);
json::Value to_json(const TwinOutputs& v);

// The hashed value form and the stored text of the inputs.
json::Value twin_inputs_value(const TwinInputs& inputs);
std::string write_twin_inputs_json(const TwinInputs& inputs);
std::string write_twin_outputs_json(const TwinOutputs& outputs);

json::Status from_json(json::Input in, TwinUserInputs& out);
json::Status from_json(json::Input in, TwinTspInputs& out);
json::Status from_json(json::Input in, TwinSocialSecurityInputs& out);
json::Status from_json(json::Input in, TwinFehbInputs& out);
json::Status from_json(json::Input in, TwinInputs& out);
json::Status from_json(json::Input in, TwinOutputs& out);

json::Result<TwinInputs> read_twin_inputs(std::string_view text);
json::Result<TwinOutputs> read_twin_outputs(std::string_view text);

// The readers of the records the inputs embed: a salary-history entry (object, or an
// array of exactly 7 values), a TSP profile (object, or 17 to 19 values, the last two
// defaulting to "gs_derived" and 0) and the enrollment code.
json::Status read_salary_history_entry(json::Input in, SalaryHistoryEntry& out);
json::Status read_salary_history(json::Input in, std::vector<SalaryHistoryEntry>& out);
json::Status read_tsp_profile(json::Input in, TspProfileDto& out);
json::Status read_fehb_enrollment(json::Input in, FehbEnrollment& out);
std::string_view fehb_enrollment_text(FehbEnrollment enrollment);

}  // namespace tobrink::services::twin
