/*
 * Sends a retirement to the engine of its resolved system and hands back that engine's result or
 * error unchanged. The system picks the branch; under FERS and CSRS the special category then
 * decides between the special and the regular engine. The extras are passed on only to engines
 * that take them.
 */
#include "services/calculations/retirement_systems/dispatch.hpp"

#include <string>

#include "services/calculations/retirement_systems/csrs/csrs_annuity.hpp"
#include "services/calculations/retirement_systems/csrs_offset/csrs_offset_annuity.hpp"
#include "services/calculations/retirement_systems/csrs_special/csrs_special_annuity.hpp"
#include "services/calculations/retirement_systems/fers/fers_annuity.hpp"
#include "services/calculations/retirement_systems/fers_special/fers_special_annuity.hpp"
#include "services/calculations/retirement_systems/fsps/fsps_annuity.hpp"
#include "services/calculations/retirement_systems/fsrds/notes.hpp"
#include "services/calculations/service_credit.hpp"

namespace tobrink::services::calculations::retirement_systems {

CalcResult<AnnuityResult> fsrds_outcome(const RetirementInput& input, bool offset) {
  auto totals = compute_service_totals(input.service_credit);
  // The note takes only the civilian months, yet an error anywhere in the service totals stops it.
  if (!totals) return std::unexpected(std::move(totals.error()));
  return offset ? fsrds::fsrds_offset_note(totals->civilian_months, input.retirement_type)
                : fsrds::fsrds_note(totals->civilian_months, input.retirement_type);
}

CalcResult<AnnuityResult> compute_for_system(const RetirementInput& input, const ResolvedSystem& resolved,
                                             const EngineExtras& extras) {
  using S = RetirementSystem;
  using C = SpecialCategory;
  switch (resolved.system) {
    case S::fsps: case S::fsps_rae: case S::fsps_frae:
      // One engine serves all three systems, so it is told which one applies.
      return fsps::compute_fsps(input, extras.foreign_service_years, extras.disability_determined, resolved.system);
    case S::fsrds:
      return fsrds_outcome(input, false);
    case S::fsrds_offset:
      return fsrds_outcome(input, true);
    case S::fers: case S::fers_rae: case S::fers_frae:
      // FERS sends each category but regular to the special engine. The CSRS branch asks for an
      // analog first, because some categories exist under FERS alone.
      if (resolved.category != C::regular)
        return fers_special::compute_fers_special(input, extras.covered_service_months, extras.atc_frontline_months);
      return fers::compute_fers(input, resolved.system);
    case S::csrs: case S::csrs_offset:
      // A category without an analog goes on to the regular engines below and so avoids the error
      // in compute_csrs_special. The flag lets that engine apply the offset itself.
      if (has_csrs_special_analog(resolved.category))
        return csrs_special::compute_csrs_special(input, extras.covered_service_months, resolved.system == S::csrs_offset);
      if (resolved.system == S::csrs) return csrs::compute_csrs(input);
      return csrs_offset::compute_csrs_offset(input);
  }
  // A system that no case lists ends here as an error value.
  return std::unexpected(core::Status::of(core::Code::missing_rule, "regular dispatch with unexpected system " +
                                                                        std::string(display_name(resolved.system))));
}

}  // namespace tobrink::services::calculations::retirement_systems
