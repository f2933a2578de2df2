// How an annuity is raised for prices once paid, by system and category: the one rule the
// twin's present value and the cash-flow forecast both read. Pure; safe on any thread.
#pragma once
#include "services/calculations/retirement_systems/retirement_types.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems {

// The full rise (CSRS and CSRS Offset, 5 U.S.C. § 8340; FSRDS, 22 U.S.C. § 4066); the FERS
// raise (§ 8462(b)) only from 62 (§ 8462(c)); the FERS raise from retirement (FERS special
// categories, FSPS).
enum class PensionCola { full_prices, capped_from_62, capped_from_retirement };
PensionCola pension_cola(RetirementSystem system, bool special_category);

// Whether a FERS special-category member retires under the special provisions: at 50 with
// 20 covered years or at any age with 25 (§ 8412(d)/(e)). Only those are raised from
// retirement (§ 8462(c)(1)); one retiring under the general paths (MRA+10, 60/20, 62/5)
// waits for 62 like any FERS annuitant.
bool retired_under_special_provisions(SpecialCategory category, const EligibilityResult& eligibility);

// The § 8462(b) raise for a price rise, both as fractions: all of it up to 2 %, 2 % up
// to 3 %, above that the rise less 1 point; none when prices do not rise.
double capped_cola(double price_rise);

}  // namespace tobrink::services::calculations::retirement_systems
