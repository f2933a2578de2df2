#include "services/ai/user_context.hpp"

#include "core/json/fields.hpp"

namespace tobrink::ai {

namespace {

constexpr auto kForm = json::ObjectReader::Form::object_or_array;

// Each record's keys in their order, read as an object or as an array of its fields.
// Every member may be absent, trailing ones of the array form included, and then keeps
// its default; null is none for the optional members and refused for the others.
constexpr auto tsp_allocation_fields = [](auto& a, auto& f) {
  f.defaulted("G", a.g);
  f.defaulted("F", a.f);
  f.defaulted("C", a.c);
  f.defaulted("S", a.s);
  f.defaulted("I", a.i);
  f.defaulted("L", a.l);
};

constexpr auto pslf_fields = [](auto& p, auto& f) {
  f.defaulted("servicer", p.servicer);
  f.defaulted("loanBalance", p.loan_balance);
  f.defaulted("monthlyPayment", p.monthly_payment);
  f.defaulted("idrPlan", p.idr_plan);
  f.defaulted("employmentStart", p.employment_start);
  f.defaulted("qualifyingPayments", p.qualifying_payments);
  f.defaulted("slrpYears", p.slrp_years);
};

constexpr auto pacing_fields = [](auto& p, auto& f) {
  f.defaulted("projectedAnnualContribution", p.projected_annual_contribution);
  f.defaulted("electiveDeferralLimit", p.elective_deferral_limit);
  f.defaulted("willHitLimitEarly", p.will_hit_limit_early);
  f.defaulted("estimatedLastContributionPayPeriod", p.estimated_last_contribution_pay_period);
  f.defaulted("payPeriodsWithoutMatch", p.pay_periods_without_match);
  f.defaulted("missedMatchDollars", p.missed_match_dollars);
  f.defaulted("recommendedContributionPercent", p.recommended_contribution_percent);
};

constexpr auto match_gap_fields = [](auto& g, auto& f) {
  f.defaulted("hasGap", g.has_gap);
  f.defaulted("currentCapturePercent", g.current_capture_percent);
  f.defaulted("additionalMatchDollars", g.additional_match_dollars);
};

constexpr auto context_fields = [](auto& c, auto& f) {
  f.defaulted("displayName", c.display_name);
  f.defaulted("annualSalary", c.annual_salary);
  f.defaulted("gsGrade", c.gs_grade);
  f.defaulted("gsStep", c.gs_step);
  f.defaulted("localityPay", c.locality_pay);
  f.defaulted("tspContribution", c.tsp_contribution);
  f.defaulted("tspTraditional", c.tsp_traditional);
  f.defaulted("tspRoth", c.tsp_roth);
  f.defaulted("tspAllocation", c.tsp_allocation);
  f.defaulted("fersStartDate", c.fers_start_date);
  f.defaulted("hasStudentLoans", c.has_student_loans);
  f.defaulted("pslfEligible", c.pslf_eligible);
  f.defaulted("monthlyTakeHome", c.monthly_take_home);
  f.defaulted("notes", c.notes);
  f.defaulted("fersTier", c.fers_tier);
  f.defaulted("birthDate", c.birth_date);
  f.defaulted("sickLeaveHours", c.sick_leave_hours);
  f.defaulted("fehbEnrollmentStart", c.fehb_enrollment_start);
  f.defaulted("militaryServiceYears", c.military_service_years);
  f.defaulted("militaryServiceAvgBasePay", c.military_service_avg_base_pay);
  f.defaulted("msbCompleted", c.msb_completed);
  f.defaulted("ssPiaEstimateAt62", c.ss_pia_estimate_at_62);
  f.defaulted("filingStatus", c.filing_status);
  f.defaulted("pslf", c.pslf);
  f.defaulted("tspPacing", c.tsp_pacing);
  f.defaulted("fersCategory", c.fers_category);
  f.defaulted("atcFrontlineYears", c.atc_frontline_years);
  f.defaulted("coveredServiceYears", c.covered_service_years);
  f.defaulted("retirementType", c.retirement_type);
  f.defaulted("retirementSystem", c.retirement_system);
  f.defaulted("foreignServiceYearsOfService", c.foreign_service_years_of_service);
  f.defaulted("priorCreditableCivilianServiceYears", c.prior_creditable_civilian_service_years);
  f.defaulted("isPostalEmployee", c.is_postal_employee);
  f.defaulted("militaryDiems", c.military_diems);
  f.defaulted("militaryGrade", c.military_grade);
  f.defaulted("militaryComponent", c.military_component);
  f.defaulted("militaryYearsOfService", c.military_years_of_service);
  f.defaulted("militaryRetirementPoints", c.military_retirement_points);
  f.defaulted("militaryQualifyingYears", c.military_qualifying_years);
  f.defaulted("militaryActiveDutyDaysPost2008", c.military_active_duty_days_post_2008);
  f.defaulted("militaryReduxCbsElected", c.military_redux_cbs_elected);
  f.defaulted("militaryBrsOptInElected", c.military_brs_opt_in_elected);
  f.defaulted("militaryYosAt2017EndOfYear", c.military_yos_at_2017_end_of_year);
  f.defaulted("militaryPointsAt2017EndOfYear", c.military_points_at_2017_end_of_year);
  f.defaulted("militaryTspEmployeePercent", c.military_tsp_employee_percent);
  f.defaulted("tspCurrentBalance", c.tsp_current_balance);
  f.defaulted("tspAllocationSummary", c.tsp_allocation_summary);
  f.defaulted("tspRothFraction", c.tsp_roth_fraction);
  f.defaulted("tspYtdEmployeeContribution", c.tsp_ytd_employee_contribution);
  f.defaulted("tspYtdAgencyContribution", c.tsp_ytd_agency_contribution);
  f.defaulted("tspEmployeeContributionPercent", c.tsp_employee_contribution_percent);
  f.defaulted("tspPriorYearFicaWages", c.tsp_prior_year_fica_wages);
  f.defaulted("tspForwardReturnAssumption", c.tsp_forward_return_assumption);
  f.defaulted("tspProjectedBalanceAtRetirement", c.tsp_projected_balance_at_retirement);
  f.defaulted("tspProjectedFirstRmdDate", c.tsp_projected_first_rmd_date);
  f.defaulted("tspRmdAge", c.tsp_rmd_age);
  f.defaulted("tspMatchGap", c.tsp_match_gap);
  f.defaulted("tspRothCatchupMandateApplies", c.tsp_roth_catchup_mandate_applies);
};

}  // namespace

std::string_view ai_mode_text(AiMode mode) { return json::enum_text(kAiModeTexts, mode); }

json::Status from_json(json::Input in, TspAllocation& out) {
  return json::read_fields(in, out, "TspAllocation", tsp_allocation_fields, kForm);
}
json::Status from_json(json::Input in, PslfContext& out) {
  return json::read_fields(in, out, "PslfContext", pslf_fields, kForm);
}
json::Status from_json(json::Input in, TspPacingContext& out) {
  return json::read_fields(in, out, "TspPacingContext", pacing_fields, kForm);
}
json::Status from_json(json::Input in, TspMatchGap& out) {
  return json::read_fields(in, out, "TspMatchGap", match_gap_fields, kForm);
}
json::Status from_json(json::Input in, UserContext& out) {
  UserContext read;
  auto s = json::read_fields(in, read, "UserContext", context_fields, kForm);
  if (s) out = std::move(read);  // nothing is partly filled
  return s;
}

json::Value to_json(const TspAllocation& a) { return json::write_fields(a, tsp_allocation_fields); }
json::Value to_json(const PslfContext& p) { return json::write_fields(p, pslf_fields); }
json::Value to_json(const TspPacingContext& p) { return json::write_fields(p, pacing_fields); }
json::Value to_json(const TspMatchGap& g) { return json::write_fields(g, match_gap_fields); }
json::Value to_json(const UserContext& c) { return json::write_fields(c, context_fields); }

}  // namespace tobrink::ai
