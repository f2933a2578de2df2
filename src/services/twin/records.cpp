#include "services/twin/records.hpp"

#include "core/json/fields.hpp"
#include "core/json/json.hpp"
#include "services/twin/canonical_json.hpp"

namespace tobrink::services::twin {

namespace {

using tsp_profile::SalarySource;

// The four-letter spelling other parts of the program use for self only.
inline constexpr json::EnumText<FehbEnrollment> kSelfAlias[] = {{FehbEnrollment::self, "self"}};

}  // namespace

std::string_view fehb_enrollment_text(FehbEnrollment e) { return json::enum_text(health_plans::kFehbEnrollmentTwinTexts, e); }

json::Status read_fehb_enrollment(json::Input in, FehbEnrollment& out) {
  auto s = json::read_enum(in, health_plans::kFehbEnrollmentTwinTexts, out);
  if (s) return s;
  if (json::read_enum(in, kSelfAlias, out)) return {};
  return s;
}

namespace {

constexpr auto twin_user_inputs_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.sparse("dob", x.dob);
  f.sparse("plannedRetirementAge", x.planned_retirement_age);
  f.required("lifeExpectancyAge", x.life_expectancy_age);
  f.required("discountRateRealAnnual", x.discount_rate_real_annual);
  f.required("sickLeaveHours", x.sick_leave_hours);
  f.required("militaryServiceYearsBought", x.military_service_years_bought);
  f.sparse("fersCategory", x.fers_category);
  f.sparse("fersStartDate", x.fers_start_date);
  f.sparse("coveredServiceMonths", x.covered_service_months);
  f.sparse("atcFrontlineMonths", x.atc_frontline_months);
  // Added later: older array forms stop before these.
  f.defaulted_sparse("survivorElection", x.survivor_election);
  f.defaulted_sparse("systemOverride", x.system_override);
  f.defaulted_sparse("foreignService", x.foreign_service);
  f.defaulted_sparse("nonDeductionMonthsBefore1982", x.non_deduction_months_before_1982);
  f.defaulted_sparse("nonDeductionMonthsFrom1982", x.non_deduction_months_from_1982);
  f.defaulted_sparse("nonDeductionDepositPaid", x.non_deduction_deposit_paid);
  f.defaulted_sparse("nonDeductionDepositOwed", x.non_deduction_deposit_owed);
  f.defaulted_sparse("undepositedMilitaryMonths", x.undeposited_military_months);
  f.defaulted_sparse("creditableMonths", x.creditable_months);
};

constexpr auto twin_tsp_inputs_fields = [](auto& x, auto& f) {
  f.sparse("profile", x.profile, read_tsp_profile);
  f.sparse("currentBalanceCents", x.current_balance_cents);
  f.sparse("balanceAsOf", x.balance_as_of);
  f.sparse("salaryScheduleCents", x.salary_schedule_cents);
  // Kept with the snapshot, so a scenario run on it pays a CSRS member no agency money.
  // Older snapshots lack it and read as before.
  f.defaulted("agencyContributions", x.agency_contributions);
};

constexpr auto twin_social_security_inputs_fields = [](auto& x, auto& f) {
  f.sparse("piaFraMonthlyCents", x.pia_fra_monthly_cents);
  f.sparse("piaAsOf", x.pia_as_of);
  f.sparse("claimAge", x.claim_age);
  // Added later: older array forms stop before it.
  f.defaulted_sparse("at62MonthlyCents", x.at_62_monthly_cents);
};

constexpr auto twin_fehb_inputs_fields = [](auto& x, auto& f) {
  f.sparse("currentPlanCode", x.current_plan_code);
  f.sparse("currentEnrollmentCode", x.current_enrollment_code, read_fehb_enrollment, fehb_enrollment_text);
  f.sparse("currentBiweeklyPremiumCents", x.current_biweekly_premium_cents);
  f.sparse("fiveYearRuleEligibleAtRetirement", x.five_year_rule_eligible_at_retirement);
  f.sparse("enrollmentStart", x.enrollment_start);
};

constexpr auto twin_inputs_fields = [](auto& x, auto& f) {
  f.required("user", x.user);
  f.required("tsp", x.tsp);
  f.required("socialSecurity", x.social_security);
  f.required("fehb", x.fehb);
  f.required("salaryHistory", x.salary_history);
  f.required("asOf", x.as_of);
};

constexpr auto twin_outputs_fields = [](auto& x, auto& f) {
  f.required("totalPvCents", x.total_pv_cents);
  f.required("components", x.components, read_component_map, component_map_value);
  f.required("partial", x.partial);
  f.required("computedAt", x.computed_at);
};

constexpr auto kArrayToo = json::ObjectReader::Form::object_or_array;

}  // namespace

json::Value to_json(const TwinUserInputs& v) { return json::write_fields(v, twin_user_inputs_fields); }
json::Value to_json(const TwinTspInputs& v) { return json::write_fields(v, twin_tsp_inputs_fields); }
json::Value to_json(const TwinSocialSecurityInputs& v) {
  return json::write_fields(v, twin_social_security_inputs_fields);
}
json::Value to_json(const TwinFehbInputs& v) { return json::write_fields(v, twin_fehb_inputs_fields); }
json::Value twin_inputs_value(const TwinInputs& v) { return json::write_fields(v, twin_inputs_fields); }
json::Value to_json(const TwinOutputs& v) { return json::write_fields(v, twin_outputs_fields); }

std::string write_twin_inputs_json(const TwinInputs& inputs) { return dump_twin_json(twin_inputs_value(inputs)); }
std::string write_twin_outputs_json(const TwinOutputs& outputs) { return dump_twin_json(to_json(outputs)); }

json::Status read_salary_history_entry(json::Input in, SalaryHistoryEntry& out) { return tsp_profile::from_json(in, out); }

json::Status read_salary_history(json::Input in, std::vector<SalaryHistoryEntry>& out) { return json::read(in, out); }

json::Status read_tsp_profile(json::Input in, TspProfileDto& out) {
  return services::tsp_profile::from_json(in, out, kArrayToo);
}

json::Status from_json(json::Input in, TwinUserInputs& out) {
  return json::read_fields(in, out, "TwinUserInputs", twin_user_inputs_fields, kArrayToo);
}
json::Status from_json(json::Input in, TwinTspInputs& out) {
  return json::read_fields(in, out, "TwinTspInputs", twin_tsp_inputs_fields, kArrayToo);
}
json::Status from_json(json::Input in, TwinSocialSecurityInputs& out) {
  return json::read_fields(in, out, "TwinSocialSecurityInputs", twin_social_security_inputs_fields, kArrayToo);
}
json::Status from_json(json::Input in, TwinFehbInputs& out) {
  return json::read_fields(in, out, "TwinFehbInputs", twin_fehb_inputs_fields, kArrayToo);
}
json::Status from_json(json::Input in, TwinInputs& out) {
  return json::read_fields(in, out, "TwinInputs", twin_inputs_fields, kArrayToo);
}
json::Status from_json(json::Input in, TwinOutputs& out) {
  return json::read_fields(in, out, "TwinOutputs", twin_outputs_fields, kArrayToo);
}

json::Result<TwinInputs> read_twin_inputs(std::string_view text) { return json::from_text<TwinInputs>(text); }
json::Result<TwinOutputs> read_twin_outputs(std::string_view text) { return json::from_text<TwinOutputs>(text); }

}  // namespace tobrink::services::twin
