// The records every military retired-pay computation answers in: the grade, component
// and monthly-pay inputs shared by all engines, the breakdown row (MilitaryCalcStep) with
// its DoD/DFAS citation, warnings with their fixed codes, the four engine results, the
// system resolution, the two reserve replies, and the Status an engine fails with.
// to_json writes each with its keys in their fixed order: optional members left out,
// money as integers of cents, a step's `inputs` sorted by key bytes, non-finite floats
// as null. Also the number texts that steps and messages print.
//
// Plain value types and pure functions; safe on any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "services/money/money.hpp"

namespace tobrink::services::calculations::military {

using money::Money;

enum class MilitaryGrade {
  e1, e2, e3, e4, e5, e6, e7, e8, e9,
  w1, w2, w3, w4, w5,
  o1, o2, o3, o4, o5, o6, o7, o8, o9, o10,
  o1e, o2e, o3e,
};
inline constexpr json::EnumText<MilitaryGrade> kMilitaryGradeTexts[] = {
    {MilitaryGrade::e1, "E-1"},   {MilitaryGrade::e2, "E-2"},   {MilitaryGrade::e3, "E-3"},
    {MilitaryGrade::e4, "E-4"},   {MilitaryGrade::e5, "E-5"},   {MilitaryGrade::e6, "E-6"},
    {MilitaryGrade::e7, "E-7"},   {MilitaryGrade::e8, "E-8"},   {MilitaryGrade::e9, "E-9"},
    {MilitaryGrade::w1, "W-1"},   {MilitaryGrade::w2, "W-2"},   {MilitaryGrade::w3, "W-3"},
    {MilitaryGrade::w4, "W-4"},   {MilitaryGrade::w5, "W-5"},   {MilitaryGrade::o1, "O-1"},
    {MilitaryGrade::o2, "O-2"},   {MilitaryGrade::o3, "O-3"},   {MilitaryGrade::o4, "O-4"},
    {MilitaryGrade::o5, "O-5"},   {MilitaryGrade::o6, "O-6"},   {MilitaryGrade::o7, "O-7"},
    {MilitaryGrade::o8, "O-8"},   {MilitaryGrade::o9, "O-9"},   {MilitaryGrade::o10, "O-10"},
    {MilitaryGrade::o1e, "O-1E"}, {MilitaryGrade::o2e, "O-2E"}, {MilitaryGrade::o3e, "O-3E"},
};
constexpr std::span<const json::EnumText<MilitaryGrade>> json_enum_texts(MilitaryGrade) { return kMilitaryGradeTexts; }
std::string_view grade_text(MilitaryGrade g);

enum class ServiceComponent { active, reserve, guard };
inline constexpr json::EnumText<ServiceComponent> kServiceComponentTexts[] = {
    {ServiceComponent::active, "active"}, {ServiceComponent::reserve, "reserve"}, {ServiceComponent::guard, "guard"}};
constexpr std::span<const json::EnumText<ServiceComponent>> json_enum_texts(ServiceComponent) {
  return kServiceComponentTexts;
}

// One month of pay history; `month` is carried, never interpreted.
struct BasicPayMonth {
  std::string month;
  Money monthly_basic_pay = 0;  // cents
};
json::Status from_json(json::Input in, BasicPayMonth& out);

enum class MilitarySystem { final_pay, high_36, redux, brs, reserve };
inline constexpr json::EnumText<MilitarySystem> kMilitarySystemTexts[] = {
    {MilitarySystem::final_pay, "MILITARY_FINAL_PAY"}, {MilitarySystem::high_36, "MILITARY_HIGH_36"},
    {MilitarySystem::redux, "MILITARY_REDUX"},         {MilitarySystem::brs, "MILITARY_BRS"},
    {MilitarySystem::reserve, "MILITARY_RESERVE"}};
constexpr std::span<const json::EnumText<MilitarySystem>> json_enum_texts(MilitarySystem) { return kMilitarySystemTexts; }

enum class ColaTreatment { full_cpi, cpi_minus1 };
inline constexpr json::EnumText<ColaTreatment> kColaTreatmentTexts[] = {{ColaTreatment::full_cpi, "full_cpi"},
                                                                        {ColaTreatment::cpi_minus1, "cpi_minus1"}};
constexpr std::span<const json::EnumText<ColaTreatment>> json_enum_texts(ColaTreatment) { return kColaTreatmentTexts; }

// Where a member stands toward the one continuation-pay offer, made from 8 to 12 years of
// service (37 U.S.C. § 356): before it, within it, or past 12 years.
enum class ContinuationPayWindow { not_yet, open, closed };
inline constexpr json::EnumText<ContinuationPayWindow> kContinuationPayWindowTexts[] = {
    {ContinuationPayWindow::not_yet, "not_yet"},
    {ContinuationPayWindow::open, "open"},
    {ContinuationPayWindow::closed, "closed"}};
constexpr std::span<const json::EnumText<ContinuationPayWindow>> json_enum_texts(ContinuationPayWindow) {
  return kContinuationPayWindowTexts;
}

// The window, and when the service is counted from dates the days 8 and 12 years of
// service are completed ("YYYY-MM-DD").
struct ContinuationPayOffer {
  ContinuationPayWindow window = ContinuationPayWindow::open;
  std::optional<std::string> from;
  std::optional<std::string> until;
};
json::Value to_json(const ContinuationPayOffer& o);

enum class MilitaryStepKind {
  pay_base, multiplier, redux_reduction, monthly_gross, annual_gross, cola_applied, brs_multiplier,
  brs_tsp_auto_contribution, brs_tsp_match, brs_continuation_pay, reserve_points_ratio, reserve_cap_applied,
  reduced_age_reduction, monthly_rounding,
};
inline constexpr json::EnumText<MilitaryStepKind> kMilitaryStepKindTexts[] = {
    {MilitaryStepKind::pay_base, "pay_base"},
    {MilitaryStepKind::multiplier, "multiplier"},
    {MilitaryStepKind::redux_reduction, "redux_reduction"},
    {MilitaryStepKind::monthly_gross, "monthly_gross"},
    {MilitaryStepKind::annual_gross, "annual_gross"},
    {MilitaryStepKind::cola_applied, "cola_applied"},
    {MilitaryStepKind::brs_multiplier, "brs_multiplier"},
    {MilitaryStepKind::brs_tsp_auto_contribution, "brs_tsp_auto_contribution"},
    {MilitaryStepKind::brs_tsp_match, "brs_tsp_match"},
    {MilitaryStepKind::brs_continuation_pay, "brs_continuation_pay"},
    {MilitaryStepKind::reserve_points_ratio, "reserve_points_ratio"},
    {MilitaryStepKind::reserve_cap_applied, "reserve_cap_applied"},
    {MilitaryStepKind::reduced_age_reduction, "reduced_age_reduction"},
    {MilitaryStepKind::monthly_rounding, "monthly_rounding"},
};
constexpr std::span<const json::EnumText<MilitaryStepKind>> json_enum_texts(MilitaryStepKind) {
  return kMilitaryStepKindTexts;
}

enum class MilitaryWarningCode {
  redux_not_elected_defaulting_to_high36,
  brs_opt_in_ineligible_yos_exceeded,
  brs_opt_in_ineligible_diems_too_new,
  brs_opt_in_window_expired,
  reserve_inactive_points_cap_applied,
  reserve_total_points_cap_applied,
  reserve_qualifying_years_insufficient,
  reserve_frozen_benefit_pay_base_approximation,
  reduced_age_floor_reached,
  redux_age62_recomputation_pending,
  pay_table_approximation_from_grade_yos,
  pay_table_pending_primary_source_verification,
  cola_treatment_differs_redux_vs_standard,
  mandatory_separation_age_informational,
  disability_retirement_not_modeled,
  sbp_not_modeled,
  continuation_pay_informational_only,
  mixed_component_career_not_modeled,
  // Service beyond 30 years keeps adding to the multiplier (10 U.S.C. § 1409(b)(3)(B)).
  multiplier_beyond_30_yos,
};
inline constexpr json::EnumText<MilitaryWarningCode> kMilitaryWarningCodeTexts[] = {
    {MilitaryWarningCode::redux_not_elected_defaulting_to_high36, "redux_not_elected_defaulting_to_high36"},
    {MilitaryWarningCode::brs_opt_in_ineligible_yos_exceeded, "brs_opt_in_ineligible_yos_exceeded"},
    {MilitaryWarningCode::brs_opt_in_ineligible_diems_too_new, "brs_opt_in_ineligible_diems_too_new"},
    {MilitaryWarningCode::brs_opt_in_window_expired, "brs_opt_in_window_expired"},
    {MilitaryWarningCode::reserve_inactive_points_cap_applied, "reserve_inactive_points_cap_applied"},
    {MilitaryWarningCode::reserve_total_points_cap_applied, "reserve_total_points_cap_applied"},
    {MilitaryWarningCode::reserve_qualifying_years_insufficient, "reserve_qualifying_years_insufficient"},
    {MilitaryWarningCode::reserve_frozen_benefit_pay_base_approximation, "reserve_frozen_benefit_pay_base_approximation"},
    {MilitaryWarningCode::reduced_age_floor_reached, "reduced_age_floor_reached"},
    {MilitaryWarningCode::redux_age62_recomputation_pending, "redux_age62_recomputation_pending"},
    {MilitaryWarningCode::pay_table_approximation_from_grade_yos, "pay_table_approximation_from_grade_yos"},
    {MilitaryWarningCode::pay_table_pending_primary_source_verification, "pay_table_pending_primary_source_verification"},
    {MilitaryWarningCode::cola_treatment_differs_redux_vs_standard, "cola_treatment_differs_redux_vs_standard"},
    {MilitaryWarningCode::mandatory_separation_age_informational, "mandatory_separation_age_informational"},
    {MilitaryWarningCode::disability_retirement_not_modeled, "disability_retirement_not_modeled"},
    {MilitaryWarningCode::sbp_not_modeled, "sbp_not_modeled"},
    {MilitaryWarningCode::continuation_pay_informational_only, "continuation_pay_informational_only"},
    {MilitaryWarningCode::mixed_component_career_not_modeled, "mixed_component_career_not_modeled"},
    {MilitaryWarningCode::multiplier_beyond_30_yos, "multiplier_beyond_30_yos"},
};
constexpr std::span<const json::EnumText<MilitaryWarningCode>> json_enum_texts(MilitaryWarningCode) {
  return kMilitaryWarningCodeTexts;
}

struct MilitaryCitation {
  std::optional<std::string> statute;
  std::string url;
  std::optional<std::string> dodfmr;
  std::optional<std::string> dodfmr_url;
  std::optional<std::string> dfas;
  std::optional<std::string> dfas_url;
  std::optional<std::string> agency;
};
json::Value to_json(const MilitaryCitation& c);
// A citation with only `statute` and `url`.
MilitaryCitation statute_citation(std::string_view statute, std::string_view url);

struct MilitaryCalcStep {
  MilitaryStepKind kind = MilitaryStepKind::pay_base;
  std::string label;
  std::map<std::string, std::string> inputs;  // written in key byte order
  std::string formula;
  std::optional<Money> result_money;
  std::optional<double> result_number;
  std::optional<std::string> result_string;
  MilitaryCitation citation;
  std::optional<std::string> notes;
};
json::Value to_json(const MilitaryCalcStep& s);

struct MilitaryWarning {
  MilitaryWarningCode code = MilitaryWarningCode::redux_not_elected_defaulting_to_high36;
  std::string message;
  std::optional<MilitaryCitation> citation;  // left out when none
};
json::Value to_json(const MilitaryWarning& w);

// The nine keys every active-duty result opens with.
struct MilitaryResultHead {
  MilitarySystem system_id = MilitarySystem::final_pay;
  std::string diems;
  MilitaryGrade grade = MilitaryGrade::e1;
  double years_of_service = 0;
  Money pay_base = 0;
  double multiplier = 0;
  Money monthly_gross_retired_pay = 0;
  Money annual_gross_retired_pay = 0;
  ColaTreatment cola_treatment = ColaTreatment::full_cpi;
};

struct MilitaryRetirementResult {
  MilitaryResultHead head;
  std::vector<MilitaryCalcStep> breakdown;
  std::vector<MilitaryWarning> warnings;
};
json::Value to_json(const MilitaryRetirementResult& r);

struct ReduxRetirementResult {
  MilitaryResultHead head;
  Money pre_age62_monthly_gross = 0;
  Money post_age62_monthly_gross = 0;
  double reduction_percentage_points = 0;
  std::optional<int32_t> age62_recomputation_year;
  std::vector<MilitaryCalcStep> breakdown;
  std::vector<MilitaryWarning> warnings;
};
json::Value to_json(const ReduxRetirementResult& r);

struct BrsRetirementResult {
  MilitaryResultHead head;
  Money tsp_auto_contribution_annual = 0;
  Money tsp_match_annual = 0;
  Money tsp_total_agency_annual = 0;
  bool tsp_matching_eligible = false;
  std::optional<Money> continuation_pay_available_at_12_yos;  // none once the offer window has closed
  ContinuationPayOffer continuation_pay_offer;
  std::optional<bool> continuation_pay_taken;
  std::vector<MilitaryCalcStep> breakdown;
  std::vector<MilitaryWarning> warnings;
};
json::Value to_json(const BrsRetirementResult& r);

struct ReserveRetirementResult {
  MilitarySystem system_id = MilitarySystem::reserve;
  std::string diems;
  MilitaryGrade grade = MilitaryGrade::e1;
  int64_t total_retirement_points = 0;
  double points_equivalent_years = 0;
  int64_t qualifying_years = 0;
  Money pay_base = 0;
  double multiplier = 0;
  Money monthly_gross_retired_pay = 0;
  Money annual_gross_retired_pay = 0;
  ColaTreatment cola_treatment = ColaTreatment::full_cpi;
  double retired_pay_eligibility_age = 60;
  int64_t retired_pay_eligibility_age_unreduced = 60;
  std::vector<MilitaryCalcStep> breakdown;
  std::vector<MilitaryWarning> warnings;
};
json::Value to_json(const ReserveRetirementResult& r);

struct MilitarySystemResolution {
  MilitarySystem system_id = MilitarySystem::final_pay;
  std::string reason;
  MilitaryCitation citation;
  std::vector<MilitaryWarning> warnings;
};
json::Value to_json(const MilitarySystemResolution& r);

struct AnnualPointsBreakdown {
  int64_t active_duty_days = 0;
  int64_t inactive_duty_points_raw = 0;
  int64_t inactive_duty_points_capped = 0;
  int64_t membership_points = 0;
  int64_t correspondence_points = 0;
};
struct AnnualPointsResult {
  int64_t total_points = 0;
  int64_t inactive_cap = 0;
  int64_t total_cap = 0;
  bool inactive_cap_applied = false;
  bool total_cap_applied = false;
  std::vector<MilitaryWarning> warnings;
  AnnualPointsBreakdown breakdown;
};
json::Value to_json(const AnnualPointsResult& r);

struct ReducedAgeBreakdown {
  int64_t aggregate_unit = 90;
  int64_t months_per_aggregate = 3;
  int64_t base_age = 60;
  int64_t floor = 50;
};
struct ReducedAgeResult {
  double reduced_age = 60;
  int64_t months_reduced = 0;
  int64_t qualifying_aggregates = 0;
  bool floor_reached = false;
  ReducedAgeBreakdown breakdown;
  std::vector<MilitaryWarning> warnings;
};
json::Value to_json(const ReducedAgeResult& r);

// A military engine fails with a Status: invalid_input with "[field:]message" as its
// detail, missing_rule, pending_dod_data with "grade:band", or ineligible.
core::Status refuse_input(std::optional<std::string> field, std::string message);
core::Status missing_rule(std::string message);
core::Status pending_dod_data(std::string_view grade, std::string_view band);
core::Status ineligible(std::string message);
template <typename T>
using MilitaryOutcome = core::Result<T>;

// ---- number texts of steps and messages ----
// Shortest decimal that reads back to the same double, no ".0" on whole values (20, 20.5, -1).
std::string shortest(double x);
// Exactly `decimals` digits after the point (0.5000).
std::string fixed(double x, int decimals);
// Cents as dollars, cents / 100 as a double printed shortest (6245.7, 5000).
std::string dollars(Money cents);

// A breakdown row with its kind, label, formula, inputs and citation; no result yet.
MilitaryCalcStep step(MilitaryStepKind kind, std::string label, std::string formula,
                      std::map<std::string, std::string> inputs, MilitaryCitation citation);
// The monthly retired pay as paid: the monthly figure to the cent (`unrounded`, the row
// before it) rounded down to the whole dollar. From the cents, not from the pay base
// times a multiplier held to millionths, which can fall a hair under an exact dollar
// (2 % × 4,200/360 × $6,000 is $1,400, not $1,399).
MilitaryCalcStep whole_dollar_monthly_step(std::string label, Money unrounded, MilitaryCitation citation);
// x × 1,000,000 rounded half away from zero, saturating at the 128-bit bounds.
money::Rate to_rate(double fraction);
// amount × n exactly; beyond 128 bits stops the process ("Money * int overflow").
Money mul_whole(Money amount, int64_t n);

}  // namespace tobrink::services::calculations::military
