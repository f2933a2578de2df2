// The annuity of one retirement under the system the resolver chose: the engine of that
// system, or of its special-provision category where the system has one. The retirement
// page's computation and the twin's pension both go through it, so they value the same
// system. Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>

#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/system_resolver.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems {

struct EngineExtras {
  std::optional<uint32_t> covered_service_months;
  std::optional<uint32_t> atc_frontline_months;
  std::optional<uint32_t> foreign_service_years;
  bool disability_determined = false;
};

// The FSRDS (or FSRDS Offset) note, which reads only the creditable months; a negative
// count is refused.
CalcResult<AnnuityResult> fsrds_outcome(const RetirementInput& input, bool offset);

CalcResult<AnnuityResult> compute_for_system(const RetirementInput& input, const ResolvedSystem& resolved,
                                             const EngineExtras& extras);

}  // namespace tobrink::services::calculations::retirement_systems
