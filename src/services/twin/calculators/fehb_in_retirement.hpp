// The twin's FEHB component: the government's share of the FEHB premium from
// retirement through life expectancy, 26 pay periods a year, in today's dollars, and
// counted only when the five-year enrollment rule is met. The share comes from the
// built-in premium table when it has one for the plan and enrollment, otherwise it is
// approximated as 72 % of a total premium derived from the user's own deduction.
// Pure; safe on any thread.
#pragma once
#include "services/twin/component.hpp"
#include "services/twin/records.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kFehbMethodology = "fehb_in_retirement_subsidy_pv@1.3";
inline constexpr const char* kFehbProvenanceRef = "https://www.law.cornell.edu/uscode/text/5/8906";

ComponentResult compute_fehb_component(const TwinInputs& inputs);

}  // namespace tobrink::services::twin
