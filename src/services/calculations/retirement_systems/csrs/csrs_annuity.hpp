// The CSRS basic annuity: eligibility at 62+5, 60+20 or 55+30 (sick leave not
// counted); 1.5 % of the High-3 for the first 5 years, 1.75 % for the next 5 and 2.0 %
// beyond; the 80 % cap on regular service only, with unused sick leave added on top at
// the rates of the tiers that follow the last month of service (to an immediate annuity,
// not a deferred one); the pre-55 reduction of DSR and VERA retirements; and the CSRS
// survivor reduction.
//
// Ineligibility is a result (eligible false with a reason). Pure; safe on any thread.
#pragma once
#include <cstdint>

#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {
struct AnnuityBasis;
struct AnnuityRules;
struct Reduction;
}  // namespace tobrink::services::calculations::retirement_systems::shared

namespace tobrink::services::calculations::retirement_systems::csrs {

// Errors, in order: High-3 errors; negative service counts; unreadable birth or
// separation date (field "employee.birthDate").
CalcResult<AnnuityResult> compute_csrs(const RetirementInput& input);

// prepare_annuity with the CSRS service credit of deposits not made: non-deduction
// service from October 1982 without a deposit counts toward eligibility only (5 U.S.C.
// § 8332(b), § 8333; 5 CFR 831.303), before it in full (§ 8339(i)); for an employee first hired before 1982-10-01, military service
// without a deposit counts in full until 62 and toward eligibility after (§ 8332(c), (j)).
CalcResult<shared::AnnuityBasis> prepare_csrs_annuity(const RetirementInput& input);

// Whether the annuity is deferred (§ 8338): 5 years of service and no immediate path
// open under the general rules, whose sick leave csrs_rules_leaving_out_deferred_sick_leave
// leaves out.
bool is_deferred(const shared::AnnuityBasis& basis);

// The CSRS rules for the annuity pipeline (shared/annuity_pipeline.hpp), which the
// CSRS Offset and special-provisions engines extend.
shared::AnnuityRules csrs_rules(const shared::AnnuityBasis& basis);

// csrs_rules with a deferred annuity's sick leave first left out of `basis`, the service
// step saying so under `system`'s rule.
shared::AnnuityRules csrs_rules_leaving_out_deferred_sick_leave(shared::AnnuityBasis& basis, RetirementSystem system);

// A tenth of the deposit due for non-deduction service before October 1982 that was not
// paid, taken from the running annual annuity (none without such service).
shared::Reduction unpaid_deposit_reduction(const shared::AnnuityBasis& basis, Money running_annual);

inline constexpr money::Rate kCsrsCap = 800'000;

}  // namespace tobrink::services::calculations::retirement_systems::csrs
