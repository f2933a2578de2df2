// The CSRS annuity of special-provision employees (law enforcement, firefighters, air
// traffic controllers, couriers, CBP officers): at 50 with 20 years of covered service,
// 2.5 % of the High-3 for the first 20 years and 2.0 % after, capped at 80 % before
// unused sick leave is credited at a single rate, with no pre-55 reduction; short of
// that, the regular CSRS annuity (its immediate paths and formula, the pre-55 reduction
// of a DSR or VERA retirement, no sick leave when deferred); the survivor reduction of
// regular CSRS; and a warning with the mandatory separation age and date.
//
// Ineligibility is a result (eligible false with a reason). Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>

#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::csrs_special {

// Errors, in order: a category without a CSRS special-provision analog (field
// "employee.category"); High-3 errors; negative service counts; unreadable birth or
// separation date (field "employee.birthDate"). A CSRS Offset member (`offset`) has the
// offset of csrs_offset::apply_csrs_offset taken after the survivor reduction.
CalcResult<AnnuityResult> compute_csrs_special(const RetirementInput& input,
                                               std::optional<uint32_t> covered_service_months, bool offset = false);

}  // namespace tobrink::services::calculations::retirement_systems::csrs_special
