// The FERS annuity of special-provision employees (law enforcement, firefighters, air
// traffic controllers, couriers, CBP officers, Capitol and Supreme Court Police and
// the other special categories): at 50 with 20 years of covered service or at any age
// with 25, 1.7 % of the High-3 for the first 20 covered years and 1.0 % after, 1.0 % on
// service not covered; a controller at 62 keeps 1.7 % on frontline service without the
// 20-year cap; short of those, the regular FERS annuity (its immediate paths, formula
// and MRA+10 reduction, no sick leave when deferred); the FERS survivor reduction; and
// always a warning with the category's mandatory separation age and date.
//
// Ineligibility is a result (eligible false with a reason). Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>

#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::fers_special {

// Errors: a category without special provisions (field "employee.category"); High-3
// errors; negative service counts; unreadable birth or separation date; short of the
// special paths, an MRA that cannot be derived from the birth date and the general
// engine's annuity-start errors (fers::fers_rules).
CalcResult<AnnuityResult> compute_fers_special(const RetirementInput& input,
                                               std::optional<uint32_t> covered_service_months,
                                               std::optional<uint32_t> atc_frontline_months);

}  // namespace tobrink::services::calculations::retirement_systems::fers_special
