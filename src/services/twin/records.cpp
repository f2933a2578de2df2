#include "services/twin/records.hpp"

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

json::Value to_json(const TwinUserInputs& v) {
  return json::ObjectWriter{}
      .field("id", v.id)
      .field_if_present("dob", v.dob)
      .field_if_present("plannedRetirementAge", v.planned_retirement_age)
      .field("lifeExpectancyAge", v.life_expectancy_age)
      .field("discountRateRealAnnual", v.discount_rate_real_annual)
      .field("sickLeaveHours", v.sick_leave_hours)
      .field("militaryServiceYearsBought", v.military_service_years_bought)
      .field_if_present("fersCategory", v.fers_category)
      .field_if_present("fersStartDate", v.fers_start_date)
      .field_if_present("coveredServiceMonths", v.covered_service_months)
      .field_if_present("atcFrontlineMonths", v.atc_frontline_months)
      .field_if_present("survivorElection", v.survivor_election)
      .field_if_present("systemOverride", v.system_override)
      .field_if_present("foreignService", v.foreign_service)
      .done();
}

json::Value to_json(const TwinTspInputs& v) {
  return json::ObjectWriter{}
      .field_if_present("profile", v.profile)
      .field_if_present("currentBalanceCents", v.current_balance_cents)
      .field_if_present("balanceAsOf", v.balance_as_of)
      .field_if_present("salaryScheduleCents", v.salary_schedule_cents)
      .done();
}

json::Value to_json(const TwinSocialSecurityInputs& v) {
  return json::ObjectWriter{}
      .field_if_present("piaFraMonthlyCents", v.pia_fra_monthly_cents)
      .field_if_present("piaAsOf", v.pia_as_of)
      .field_if_present("claimAge", v.claim_age)
      .done();
}

json::Value to_json(const TwinFehbInputs& v) {
  std::optional<std::string_view> code;
  if (v.current_enrollment_code) code = fehb_enrollment_text(*v.current_enrollment_code);
  return json::ObjectWriter{}
      .field_if_present("currentPlanCode", v.current_plan_code)
      .field_if_present("currentEnrollmentCode", code)
      .field_if_present("currentBiweeklyPremiumCents", v.current_biweekly_premium_cents)
      .field_if_present("fiveYearRuleEligibleAtRetirement", v.five_year_rule_eligible_at_retirement)
      .field_if_present("enrollmentStart", v.enrollment_start)
      .done();
}

void write_salary_history_field(json::Value& object, const std::vector<SalaryHistoryEntry>& history) {
  object.push_member("salaryHistory", tsp_profile::serialize_salary_history_entries(history));
}

json::Value twin_inputs_value(const TwinInputs& v) {
  json::Value out = json::ObjectWriter{}
                        .field("user", v.user)
                        .field("tsp", v.tsp)
                        .field("socialSecurity", v.social_security)
                        .field("fehb", v.fehb)
                        .done();
  write_salary_history_field(out, v.salary_history);
  out.push_member("asOf", v.as_of);
  return out;
}

json::Value to_json(const TwinOutputs& v) {
  return json::ObjectWriter{}
      .field("totalPvCents", v.total_pv_cents)
      .field("components", component_map_value(v.components))
      .field("partial", v.partial)
      .field("computedAt", v.computed_at)
      .done();
}

std::string write_twin_inputs_json(const TwinInputs& inputs) { return dump_twin_json(twin_inputs_value(inputs)); }
std::string write_twin_outputs_json(const TwinOutputs& outputs) { return dump_twin_json(to_json(outputs)); }

json::Status read_salary_history_entry(json::Input in, SalaryHistoryEntry& out) {
  json::ObjectReader r(in, "SalaryHistoryEntry", json::ObjectReader::Form::object_or_array);
  r.required("id", out.id);
  r.required("startDate", out.start_date);
  r.required("endDate", out.end_date);
  r.required("annualSalaryCents", out.annual_salary_cents);
  r.required("source", out.source);
  r.optional("notes", out.notes);
  r.required("createdAt", out.created_at);
  return r.finish();
}

json::Status read_salary_history(json::Input in, std::vector<SalaryHistoryEntry>& out) {
  if (!in->is_array()) return std::unexpected(json::invalid_type(in.value(), "a sequence"));
  std::vector<SalaryHistoryEntry> entries;
  for (const json::Value& element : in->as_array()) {
    SalaryHistoryEntry e;
    if (auto s = read_salary_history_entry(in.at(element), e); !s) return s;
    entries.push_back(std::move(e));
  }
  out = std::move(entries);
  return {};
}

json::Status read_tsp_profile(json::Input in, TspProfileDto& out) {
  return services::tsp_profile::from_json(in, out, json::ObjectReader::Form::object_or_array);
}

json::Status from_json(json::Input in, TwinUserInputs& out) {
  json::ObjectReader r(in, "TwinUserInputs", json::ObjectReader::Form::object_or_array);
  r.required("id", out.id);
  r.optional("dob", out.dob);
  r.optional("plannedRetirementAge", out.planned_retirement_age);
  r.required("lifeExpectancyAge", out.life_expectancy_age);
  r.required("discountRateRealAnnual", out.discount_rate_real_annual);
  r.required("sickLeaveHours", out.sick_leave_hours);
  r.required("militaryServiceYearsBought", out.military_service_years_bought);
  r.optional("fersCategory", out.fers_category);
  r.optional("fersStartDate", out.fers_start_date);
  r.optional("coveredServiceMonths", out.covered_service_months);
  r.optional("atcFrontlineMonths", out.atc_frontline_months);
  r.defaulted("survivorElection", out.survivor_election);
  r.defaulted("systemOverride", out.system_override);
  r.defaulted("foreignService", out.foreign_service);
  return r.finish();
}

json::Status from_json(json::Input in, TwinTspInputs& out) {
  json::ObjectReader r(in, "TwinTspInputs", json::ObjectReader::Form::object_or_array);
  r.optional("profile", out.profile, read_tsp_profile);
  r.optional("currentBalanceCents", out.current_balance_cents);
  r.optional("balanceAsOf", out.balance_as_of);
  r.optional("salaryScheduleCents", out.salary_schedule_cents);
  return r.finish();
}

json::Status from_json(json::Input in, TwinSocialSecurityInputs& out) {
  json::ObjectReader r(in, "TwinSocialSecurityInputs", json::ObjectReader::Form::object_or_array);
  r.optional("piaFraMonthlyCents", out.pia_fra_monthly_cents);
  r.optional("piaAsOf", out.pia_as_of);
  r.optional("claimAge", out.claim_age);
  return r.finish();
}

json::Status from_json(json::Input in, TwinFehbInputs& out) {
  json::ObjectReader r(in, "TwinFehbInputs", json::ObjectReader::Form::object_or_array);
  r.optional("currentPlanCode", out.current_plan_code);
  r.optional("currentEnrollmentCode", out.current_enrollment_code, read_fehb_enrollment);
  r.optional("currentBiweeklyPremiumCents", out.current_biweekly_premium_cents);
  r.optional("fiveYearRuleEligibleAtRetirement", out.five_year_rule_eligible_at_retirement);
  r.optional("enrollmentStart", out.enrollment_start);
  return r.finish();
}

json::Status from_json(json::Input in, TwinInputs& out) {
  json::ObjectReader r(in, "TwinInputs", json::ObjectReader::Form::object_or_array);
  r.required("user", out.user);
  r.required("tsp", out.tsp);
  r.required("socialSecurity", out.social_security);
  r.required("fehb", out.fehb);
  r.required("salaryHistory", out.salary_history, read_salary_history);
  r.required("asOf", out.as_of);
  return r.finish();
}

json::Status from_json(json::Input in, TwinOutputs& out) {
  json::ObjectReader r(in, "TwinOutputs", json::ObjectReader::Form::object_or_array);
  r.required("totalPvCents", out.total_pv_cents);
  r.required("components", out.components, read_component_map);
  r.required("partial", out.partial);
  r.required("computedAt", out.computed_at);
  return r.finish();
}

json::Result<TwinInputs> read_twin_inputs(std::string_view text) { return json::from_text<TwinInputs>(text); }
json::Result<TwinOutputs> read_twin_outputs(std::string_view text) { return json::from_text<TwinOutputs>(text); }

}  // namespace tobrink::services::twin
