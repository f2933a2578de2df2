// The CSRS Offset annuity: the CSRS annuity less, from age 62, the part of the Social
// Security benefit earned by the offset service: the smaller of the difference of the
// benefits with and without that service (method 1) and the benefit with it × the
// rounded years of offset service ÷ 40 (method 2; service after 1983 under both
// CSRS and Social Security: given, from a post-1983 hire date, or else estimated from
// the creditable service with a warning), monthly, taken twelve times a year. No
// offset before 62 and none without Social Security eligibility. With only the
// benefit at 62 with the offset service (what a statement
// gives), method 2 alone, with a warning; with neither, none (with a warning).
//
// The net steps of the breakdown come last and show the amounts after the offset.
// Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <string_view>

#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {
struct AnnuityRules;
}  // namespace tobrink::services::calculations::retirement_systems::shared

namespace tobrink::services::calculations::retirement_systems::csrs_offset {

inline constexpr int64_t kMaxOffsetYears = 40;
inline constexpr std::string_view kOffsetMethod2OnlyWarning =
    "CSRS Offset: SSA's figure of your benefit without the offset service was not given, so the offset is figured "
    "by the years of offset service ÷ 40. OPM takes the smaller of that and the part of your benefit the offset service earned; ask SSA for "
    "your benefit without the offset service to see whether that is lower.";

// The errors of compute_csrs, then a negative Social Security benefit or offset
// service count (field "socialSecurity.<key>").
CalcResult<AnnuityResult> compute_csrs_offset(const RetirementInput& input);

// Marks `rules` CSRS Offset and adds the offset after the survivor reduction: for the
// regular CSRS rules and for the special-provision ones of a CSRS Offset member alike.
// Errors: a negative Social Security benefit or offset service count.
CalcResult<void> apply_csrs_offset(const RetirementInput& input, shared::AnnuityRules& rules);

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
