// The Foreign Service Pension System annuity (FSPS, FSPS_RAE and FSPS_FRAE compute
// alike): eligibility by disability, 65+5, 50+20, 25 years of Foreign Service at any
// age, MRA+10 (reduced by 5/12 % a month under 62, waived with 20 years counting sick
// leave) or a deferred annuity at 62 with 5 years; 1.7 % of the High-3 for the first 20
// years and 1.0 % after (a flat 1.0 % for the deferred annuity); the FERS survivor
// reduction; and the mandatory-retirement warning. The MRA+10 reduction is a reduction
// entry, so net = gross − sum(reductions) as in every engine.
//
// Ineligibility is a result (eligible false with a reason). Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>

#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::fsps {

// Errors, in order: a system outside the FSPS tiers (field "systemId"); High-3 errors;
// negative service counts; unreadable dates or an MRA that cannot be derived (field
// "employee.birthDate").
CalcResult<AnnuityResult> compute_fsps(const RetirementInput& input, std::optional<uint32_t> foreign_service_years,
                                       bool disability_determined, RetirementSystem system);

// money_mul_rate(high3, rate_bps × 100) × months ÷ 12 half to even; 0 for no months.
Money fsps_tier_amount(Money high3, uint32_t rate_bps, uint32_t months);

}  // namespace tobrink::services::calculations::retirement_systems::fsps
