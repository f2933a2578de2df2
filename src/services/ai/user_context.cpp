#include "services/ai/user_context.hpp"

#include "core/json/write.hpp"

namespace tobrink::ai {

namespace {

// Each record's keys in their order, once for reading and writing alike.
template <typename A, typename F>
void tsp_allocation_fields(A& a, F&& f) {
  f("G", a.g);
  f("F", a.f);
  f("C", a.c);
  f("S", a.s);
  f("I", a.i);
  f("L", a.l);
}

template <typename P, typename F>
void pslf_fields(P& p, F&& f) {
  f("servicer", p.servicer);
  f("loanBalance", p.loan_balance);
  f("monthlyPayment", p.monthly_payment);
  f("idrPlan", p.idr_plan);
  f("employmentStart", p.employment_start);
  f("qualifyingPayments", p.qualifying_payments);
  f("slrpYears", p.slrp_years);
}

template <typename P, typename F>
void pacing_fields(P& p, F&& f) {
  f("projectedAnnualContribution", p.projected_annual_contribution);
  f("electiveDeferralLimit", p.elective_deferral_limit);
  f("willHitLimitEarly", p.will_hit_limit_early);
  f("estimatedLastContributionPayPeriod", p.estimated_last_contribution_pay_period);
  f("payPeriodsWithoutMatch", p.pay_periods_without_match);
  f("missedMatchDollars", p.missed_match_dollars);
  f("recommendedContributionPercent", p.recommended_contribution_percent);
}

template <typename G, typename F>
void match_gap_fields(G& g, F&& f) {
  f("hasGap", g.has_gap);
  f("currentCapturePercent", g.current_capture_percent);
  f("additionalMatchDollars", g.additional_match_dollars);
}

template <typename C, typename F>
void context_fields(C& c, F&& f) {
  f("displayName", c.display_name);
  f("annualSalary", c.annual_salary);
  f("gsGrade", c.gs_grade);
  f("gsStep", c.gs_step);
  f("localityPay", c.locality_pay);
  f("tspContribution", c.tsp_contribution);
  f("tspTraditional", c.tsp_traditional);
  f("tspRoth", c.tsp_roth);
  f("tspAllocation", c.tsp_allocation);
  f("fersStartDate", c.fers_start_date);
  f("hasStudentLoans", c.has_student_loans);
  f("pslfEligible", c.pslf_eligible);
  f("monthlyTakeHome", c.monthly_take_home);
  f("notes", c.notes);
  f("fersTier", c.fers_tier);
  f("birthDate", c.birth_date);
  f("sickLeaveHours", c.sick_leave_hours);
  f("fehbEnrollmentStart", c.fehb_enrollment_start);
  f("militaryServiceYears", c.military_service_years);
  f("militaryServiceAvgBasePay", c.military_service_avg_base_pay);
  f("msbCompleted", c.msb_completed);
  f("ssPiaEstimateAt62", c.ss_pia_estimate_at_62);
  f("filingStatus", c.filing_status);
  f("pslf", c.pslf);
  f("tspPacing", c.tsp_pacing);
  f("fersCategory", c.fers_category);
  f("atcFrontlineYears", c.atc_frontline_years);
  f("coveredServiceYears", c.covered_service_years);
  f("retirementType", c.retirement_type);
  f("retirementSystem", c.retirement_system);
  f("foreignServiceYearsOfService", c.foreign_service_years_of_service);
  f("priorCreditableCivilianServiceYears", c.prior_creditable_civilian_service_years);
  f("isPostalEmployee", c.is_postal_employee);
  f("militaryDiems", c.military_diems);
  f("militaryGrade", c.military_grade);
  f("militaryComponent", c.military_component);
  f("militaryYearsOfService", c.military_years_of_service);
  f("militaryRetirementPoints", c.military_retirement_points);
  f("militaryQualifyingYears", c.military_qualifying_years);
  f("militaryActiveDutyDaysPost2008", c.military_active_duty_days_post_2008);
  f("militaryReduxCbsElected", c.military_redux_cbs_elected);
  f("militaryBrsOptInElected", c.military_brs_opt_in_elected);
  f("militaryYosAt2017EndOfYear", c.military_yos_at_2017_end_of_year);
  f("militaryPointsAt2017EndOfYear", c.military_points_at_2017_end_of_year);
  f("militaryTspEmployeePercent", c.military_tsp_employee_percent);
  f("tspCurrentBalance", c.tsp_current_balance);
  f("tspAllocationSummary", c.tsp_allocation_summary);
  f("tspRothFraction", c.tsp_roth_fraction);
  f("tspYtdEmployeeContribution", c.tsp_ytd_employee_contribution);
  f("tspYtdAgencyContribution", c.tsp_ytd_agency_contribution);
  f("tspEmployeeContributionPercent", c.tsp_employee_contribution_percent);
  f("tspPriorYearFicaWages", c.tsp_prior_year_fica_wages);
  f("tspForwardReturnAssumption", c.tsp_forward_return_assumption);
  f("tspProjectedBalanceAtRetirement", c.tsp_projected_balance_at_retirement);
  f("tspProjectedFirstRmdDate", c.tsp_projected_first_rmd_date);
  f("tspRmdAge", c.tsp_rmd_age);
  f("tspMatchGap", c.tsp_match_gap);
  f("tspRothCatchupMandateApplies", c.tsp_roth_catchup_mandate_applies);
}

// Absent members, trailing ones of the array form included, keep their default; null
// is none for the optional members and refused for the others.
struct Reader {
  json::ObjectReader& r;
  template <typename T>
  void operator()(const char* key, T& member) const {
    r.defaulted(key, member);
  }
};

struct Writer {
  json::ObjectWriter& w;
  template <typename T>
  void operator()(const char* key, const T& member) const { w.field(key, member); }
};

template <typename T, typename Fields>
json::Status read_record(json::Input in, T& out, const char* name, Fields fields) {
  json::ObjectReader r(in, name, json::ObjectReader::Form::object_or_array);
  fields(out, Reader{r});
  return r.finish();
}

template <typename T, typename Fields>
json::Value write_record(const T& in, Fields fields) {
  json::ObjectWriter w;
  fields(in, Writer{w});
  return w.done();
}

}  // namespace

std::string_view ai_mode_text(AiMode mode) { return json::enum_text(kAiModeTexts, mode); }

json::Status from_json(json::Input in, TspAllocation& out) {
  return read_record(in, out, "TspAllocation", [](auto& x, auto&& f) { tsp_allocation_fields(x, f); });
}
json::Status from_json(json::Input in, PslfContext& out) {
  return read_record(in, out, "PslfContext", [](auto& x, auto&& f) { pslf_fields(x, f); });
}
json::Status from_json(json::Input in, TspPacingContext& out) {
  return read_record(in, out, "TspPacingContext", [](auto& x, auto&& f) { pacing_fields(x, f); });
}
json::Status from_json(json::Input in, TspMatchGap& out) {
  return read_record(in, out, "TspMatchGap", [](auto& x, auto&& f) { match_gap_fields(x, f); });
}
json::Status from_json(json::Input in, UserContext& out) {
  UserContext read;
  auto s = read_record(in, read, "UserContext", [](auto& x, auto&& f) { context_fields(x, f); });
  if (s) out = std::move(read);  // nothing is partly filled
  return s;
}

json::Value to_json(const TspAllocation& a) {
  return write_record(a, [](auto& x, auto&& f) { tsp_allocation_fields(x, f); });
}
json::Value to_json(const PslfContext& p) {
  return write_record(p, [](auto& x, auto&& f) { pslf_fields(x, f); });
}
json::Value to_json(const TspPacingContext& p) {
  return write_record(p, [](auto& x, auto&& f) { pacing_fields(x, f); });
}
json::Value to_json(const TspMatchGap& g) {
  return write_record(g, [](auto& x, auto&& f) { match_gap_fields(x, f); });
}
json::Value to_json(const UserContext& c) {
  return write_record(c, [](auto& x, auto&& f) { context_fields(x, f); });
}

}  // namespace tobrink::ai
