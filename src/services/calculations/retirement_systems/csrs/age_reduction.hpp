// The CSRS reduction for discontinued-service and early-out retirements before 55:
// 1/6 of 1 % per full month under 55 (2 % a year), uncapped. Shared by the regular
// and the special-provision CSRS engines. Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "services/calculations/retirement_systems/shared/annuity_pipeline.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::csrs {

struct AgeReduction {
  Money reduction = 0;
  Money reduced_annual = 0;
  std::optional<ReductionEntry> entry;  // exactly when under 55
  double fraction = 0;
  uint32_t months_under_55 = 0;
  std::vector<CalcStep> steps;  // none, or the age-reduction step
};

AgeReduction csrs_age_reduction(Money gross, uint32_t months_under_55);

// The reduction the annuity pipeline takes before the survivor election.
shared::Reduction as_reduction(AgeReduction cut);

// Whether the retirement type takes the pre-55 reduction (DSR or VERA).
bool takes_age_reduction(SeparationType type);

Citation age_reduction_citation();

}  // namespace tobrink::services::calculations::retirement_systems::csrs
