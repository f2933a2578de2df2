// The CSRS Offset annuity: the CSRS annuity less, from age 62, the part of the Social
// Security benefit earned by the offset service: the smaller of the difference of the
// benefits with and without that service (method 1) and the benefit with it × the
// rounded years of offset service ÷ 40 (method 2; service after 1983 under both
// CSRS and Social Security: given, from a post-1983 hire date, or else estimated from
// the creditable service with a warning), monthly, taken twelve times a year. No
// offset before 62, none without Social Security eligibility, and none (with a
// warning) when a benefit figure is missing.
//
// The net steps of the breakdown come last and show the amounts after the offset.
// Pure; safe on any thread.
#pragma once
#include <cstdint>

#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::csrs_offset {

// The errors of compute_csrs, then a negative Social Security benefit or offset
// service count (field "socialSecurity.<key>").
CalcResult<AnnuityResult> compute_csrs_offset(const RetirementInput& input);

struct OffsetFigures {
  Money method1 = 0;  // monthly
  Money method2 = 0;  // monthly
  Money applied = 0;  // monthly
  bool method2_applied = false;
};

// The two methods for monthly benefits with and without the offset service.
OffsetFigures offset_figures(Money with, Money without, int64_t offset_service_years);

inline constexpr const char* kMethod2Overflow = "CSRS Offset Method 2: cents × years overflow";

}  // namespace tobrink::services::calculations::retirement_systems::csrs_offset
