// The result every civilian annuity engine returns (AnnuityResult) and how it explains
// itself: ordered explanation steps (CalcStep) with statute citations, the reductions
// applied (ReductionEntry) and warnings (CalcWarning); and CalcResult, a result or the
// Status that ended the computation. to_json writes each record with its keys in their
// fixed order, money as bare integers of cents, a step's `inputs` sorted by key bytes, and optional
// members left out (`notes`, `usedCombination`, `reasonIfIneligible`) or written as
// null (a warning's `citation`) as the wire expects.
//
// Engines append entries in the order they explain them; callers that add their own
// (the general compute command adds the resolver's warnings) append after the engine's.
//
// Plain value types; safe on any thread.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "services/calculations/citation.hpp"
#include "services/calculations/retirement_systems/retirement_types.hpp"
#include "services/money/money.hpp"

namespace tobrink::services::calculations::retirement_systems {

using money::Money;

enum class StepKind {
  high3_computation,
  creditable_service_sum,
  sick_leave_conversion,
  yos_total,
  formula_tier,
  formula_enhanced,
  eighty_pct_cap_check,
  age_reduction,
  mra_plus10_reduction,
  csrs_offset_reduction,
  unpaid_deposit_reduction,
  survivor_reduction,
  net_annuity,
  monthly_annuity,
  monthly_rounding,
};
inline constexpr json::EnumText<StepKind> kStepKindTexts[] = {
    {StepKind::high3_computation, "high3_computation"},
    {StepKind::creditable_service_sum, "creditable_service_sum"},
    {StepKind::sick_leave_conversion, "sick_leave_conversion"},
    {StepKind::yos_total, "yos_total"},
    {StepKind::formula_tier, "formula_tier"},
    {StepKind::formula_enhanced, "formula_enhanced"},
    {StepKind::eighty_pct_cap_check, "eighty_pct_cap_check"},
    {StepKind::age_reduction, "age_reduction"},
    {StepKind::mra_plus10_reduction, "mra_plus10_reduction"},
    {StepKind::csrs_offset_reduction, "csrs_offset_reduction"},
    {StepKind::unpaid_deposit_reduction, "unpaid_deposit_reduction"},
    {StepKind::survivor_reduction, "survivor_reduction"},
    {StepKind::net_annuity, "net_annuity"},
    {StepKind::monthly_annuity, "monthly_annuity"},
    {StepKind::monthly_rounding, "monthly_rounding"},
};
constexpr std::span<const json::EnumText<StepKind>> json_enum_texts(StepKind) { return kStepKindTexts; }

enum class ReductionKind { age_pre55_csrs, mra_plus10_fers, survivor_csrs, survivor_fers, insurable_interest, csrs_offset_ss, unpaid_deposit_csrs };
inline constexpr json::EnumText<ReductionKind> kReductionKindTexts[] = {
    {ReductionKind::age_pre55_csrs, "age_pre55_csrs"},
    {ReductionKind::mra_plus10_fers, "mra_plus10_fers"},
    {ReductionKind::survivor_csrs, "survivor_csrs"},
    {ReductionKind::survivor_fers, "survivor_fers"},
    {ReductionKind::insurable_interest, "insurable_interest"},
    {ReductionKind::csrs_offset_ss, "csrs_offset_ss"},
    {ReductionKind::unpaid_deposit_csrs, "unpaid_deposit_csrs"},
};
constexpr std::span<const json::EnumText<ReductionKind>> json_enum_texts(ReductionKind) { return kReductionKindTexts; }

enum class WarningCode {
  csrs80pct_cap_reached,
  sick_leave_pushes_over_cap,
  mra_plus10_reduction_permanent,
  fers_cola_suspended_until62,
  ss_fairness_act_applies,
  ineligible_for_annuity_supplement,
  deposit_recommended,
  catch62_military_service,
  fsrds_offset_shell_only,
  fsps_mixed_career_not_modeled,
  fsrds_legacy_routes_to_state_gtm,
  high3_insufficient_history,
  system_resolver_note,
  mandatory_separation,
  offset_service_estimated,
  past_mandatory_separation,
  offset_by_years_only,
};
inline constexpr json::EnumText<WarningCode> kWarningCodeTexts[] = {
    {WarningCode::csrs80pct_cap_reached, "csrs80pct_cap_reached"},
    {WarningCode::sick_leave_pushes_over_cap, "sick_leave_pushes_over_cap"},
    {WarningCode::mra_plus10_reduction_permanent, "mra_plus10_reduction_permanent"},
    {WarningCode::fers_cola_suspended_until62, "fers_cola_suspended_until62"},
    {WarningCode::ss_fairness_act_applies, "ss_fairness_act_applies"},
    {WarningCode::ineligible_for_annuity_supplement, "ineligible_for_annuity_supplement"},
    {WarningCode::deposit_recommended, "deposit_recommended"},
    {WarningCode::catch62_military_service, "catch62_military_service"},
    {WarningCode::fsrds_offset_shell_only, "fsrds_offset_shell_only"},
    {WarningCode::fsps_mixed_career_not_modeled, "fsps_mixed_career_not_modeled"},
    {WarningCode::fsrds_legacy_routes_to_state_gtm, "fsrds_legacy_routes_to_state_gtm"},
    {WarningCode::high3_insufficient_history, "high3_insufficient_history"},
    {WarningCode::system_resolver_note, "system_resolver_note"},
    {WarningCode::mandatory_separation, "mandatory_separation"},
    {WarningCode::offset_service_estimated, "offset_service_estimated"},
    {WarningCode::past_mandatory_separation, "past_mandatory_separation"},
    {WarningCode::offset_by_years_only, "offset_by_years_only"},
};
constexpr std::span<const json::EnumText<WarningCode>> json_enum_texts(WarningCode) { return kWarningCodeTexts; }

// The minimums of the eligibility rule that was met; min_age none for rules keyed to
// the Minimum Retirement Age or to service alone.
struct UsedCombination {
  std::optional<uint32_t> min_age;
  uint32_t min_yos = 0;
};

struct EligibilityResult {
  bool eligible = false;
  std::optional<UsedCombination> used_combination;
  std::optional<std::string> reason_if_ineligible;
};

// Whether the annuity is paid from the separation. A deferred path (62 with 5 years) is
// eligible years before its annuity may begin, so the age at separation decides.
bool paid_from_separation(const EligibilityResult& e, std::string_view birth_date, std::string_view separation_date);

// One explanation step. `inputs` are already rendered as text (money as whole cents).
struct CalcStep {
  StepKind kind = StepKind::high3_computation;
  std::string label;
  std::map<std::string, std::string> inputs;  // written in key byte order
  std::string formula;
  Money result_annual = 0;
  Citation citation;
  std::optional<std::string> notes;
};

struct ReductionEntry {
  ReductionKind id = ReductionKind::age_pre55_csrs;
  Money amount_annual = 0;
  Citation citation;
  std::string description;
};

struct CalcWarning {
  WarningCode code = WarningCode::csrs80pct_cap_reached;
  std::string message;
  std::optional<Citation> citation;  // written as null when none
};

struct AnnuityResult {
  RetirementSystem system = RetirementSystem::fers;
  SeparationType retirement_type = SeparationType::voluntary_immediate;
  EligibilityResult eligibility;
  Money high3 = 0;
  uint32_t creditable_service_months = 0;
  uint32_t sick_leave_service_months = 0;
  uint32_t total_service_months = 0;
  Money gross_annual_annuity = 0;
  std::vector<ReductionEntry> reductions;
  Money net_annual_annuity = 0;
  Money net_monthly_annuity = 0;
  std::vector<CalcStep> breakdown;
  std::vector<CalcWarning> warnings;
};

// "The annuity is deferred: it is paid from …": under FERS unreduced from the minimum
// retirement age with 30 years of service, from 60 with 20, else from 62 (5 U.S.C. § 8413,
// § 8415); under CSRS and the Foreign Service from 62. Sick leave counts toward none.
std::string deferred_start_text(const AnnuityResult& annuity);
// The calendar year that deferred annuity begins, for a birth date "YYYY-MM-DD…": it
// begins the first day of the month after the one the age is reached in (5 U.S.C.
// § 8464(a)(1)(B)), the age reached on the birthday itself as whole_months_between counts
// it for paid_from_separation (born on 1 December, 60 on 1 December, paid from 1 January).
std::optional<int32_t> deferred_start_year(const AnnuityResult& annuity, std::string_view birth_date);

json::Value to_json(const UsedCombination& v);
json::Value to_json(const EligibilityResult& v);
json::Value to_json(const CalcStep& v);
json::Value to_json(const ReductionEntry& v);
json::Value to_json(const CalcWarning& v);
json::Value to_json(const AnnuityResult& v);

// An engine's result, or why it has none: invalid_input, insufficient_history (no paid
// day for the High-3) or missing_rule (a system no engine values, which the compute
// commands log and answer as an internal error). Ineligibility is a result.
template <typename T>
using CalcResult = core::Result<T>;

}  // namespace tobrink::services::calculations::retirement_systems
