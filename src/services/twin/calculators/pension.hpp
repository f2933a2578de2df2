// The twin's pension component: the FERS basic annuity of an immediate voluntary
// retirement at the planned age, valued in today's dollars as one payment a year from
// the first year of retirement through life expectancy. Special-provision categories
// are refused; an engine that finds the person not yet eligible makes the component
// unavailable, as any engine error does. Pure; safe on any thread.
#pragma once
#include <string_view>

#include "services/twin/component.hpp"
#include "services/twin/records.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kPensionMethodology = "pension_fers@1.0";
// The trace step carrying the net annual annuity; drift detection finds it by the
// first ten characters ("Net annual").
inline constexpr std::string_view kPensionNetAnnualStep = "Net annual FERS annuity at retirement.";

ComponentResult compute_pension_component(const TwinInputs& inputs);

}  // namespace tobrink::services::twin
