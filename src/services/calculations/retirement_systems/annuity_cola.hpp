// How an annuity is raised for prices once paid, by system and category: the one rule the
// twin's present value and the cash-flow forecast both read. Pure; safe on any thread.
#pragma once
#include "services/calculations/retirement_systems/retirement_types.hpp"

namespace tobrink::services::calculations::retirement_systems {

// The full rise (CSRS and CSRS Offset, 5 U.S.C. § 8340; FSRDS, 22 U.S.C. § 4066); the FERS
// raise (§ 8462(b)) only from 62 (§ 8462(c)); the FERS raise from retirement (FERS special
// categories, FSPS).
enum class PensionCola { full_prices, capped_from_62, capped_from_retirement };
PensionCola pension_cola(RetirementSystem system, bool special_category);

// The § 8462(b) raise for a price rise, both as fractions: all of it up to 2 %, 2 % up
// to 3 %, above that the rise less 1 point; none when prices do not rise.
double capped_cola(double price_rise);

}  // namespace tobrink::services::calculations::retirement_systems
