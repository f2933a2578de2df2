// The basic FERS annuity: eligibility by the age-and-service combinations (62+5,
// 60+20, MRA+30, MRA+10 reduced; for DSR/VERA early-outs also 50+20 and any age+25),
// 1.0 % of the High-3 per year of service (1.1 % at 62 or older with 20 years counting
// sick leave), the permanent MRA+10 reduction of 5/12 % per month under 62, and the
// survivor reduction (FERS rules). FERS, FERS_RAE and FERS_FRAE compute alike.
//
// The age is measured at the separation date, which is also the High-3 as-of date;
// the input's asOfDate plays no part. The MRA is reached on its calendar date (years
// and months). An immediate MRA+10 annuity is reduced by the full months from its
// commencing date, the first of the month after the separation, to the 62nd birthday;
// a postponed one by the months its start
// (`annuityStartDate`) lies before 62, and not at all from 60 with 20 years of service;
// without a start date the earliest unreduced start is assumed, with a warning.
// Ineligibility is a result (eligible false with a reason); the figures are still
// computed.
//
// Pure function of its input; safe on any thread.
#pragma once
#include <string_view>

#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {
struct AnnuityBasis;
struct AnnuityRules;
struct MinimumRetirementAge;
}  // namespace tobrink::services::calculations::retirement_systems::shared

namespace tobrink::services::calculations::retirement_systems::fers {

// Errors, in order of checking: a system outside the FERS family (field "systemId");
// High-3 errors; negative service counts; an age or MRA that cannot be derived from
// the dates (field "employee.birthDate"); an unreadable or too early annuity start of
// a postponed retirement (field "annuityStartDate").
CalcResult<AnnuityResult> compute_fers(const RetirementInput& input, RetirementSystem system);

// The FERS rules for the annuity pipeline (shared/annuity_pipeline.hpp), which the
// special-provisions engine takes short of its own paths. Leaves the sick leave out of
// a deferred annuity's basis. Errors: an unreadable or too early annuity start of a
// postponed retirement (field "annuityStartDate").
CalcResult<shared::AnnuityRules> fers_rules(const RetirementInput& input, shared::AnnuityBasis& basis,
                                            const shared::MinimumRetirementAge& mra, RetirementSystem system);

// Whether the annuity is deferred (§ 8413): a deferred annuity chosen before 62, or 5
// years of service and no immediate path of § 8412 or § 8414(b) open at the separation.
bool is_deferred(const shared::AnnuityBasis& basis, const shared::MinimumRetirementAge& mra);

Citation mra_plus10_citation();

inline constexpr std::string_view kMraPlus10PermanentMessage =
    "MRA+10 reductions are permanent — they do not unwind at age 62. Postponed retirement under § 8412(g) avoids the "
    "reduction.";
inline constexpr std::string_view kEarlyOutSupplementMessage =
    "Early-out retirees (DSR/VERA) qualify for the FERS Annuity Supplement only when they reach MRA. Compute the "
    "supplement separately via services::calculations::annuity_supplement.";

}  // namespace tobrink::services::calculations::retirement_systems::fers
