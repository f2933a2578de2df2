// The Foreign Service Retirement and Disability System and its Social Security
// variant are not computed: they answer a deferral note, a zero-amount result marked
// not eligible, with one step and warnings that route the user to the Department of
// State's handbook. Never fails; pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>

#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::fsrds {

AnnuityResult fsrds_note(uint32_t creditable_months, std::optional<SeparationType> retirement_type);
AnnuityResult fsrds_offset_note(uint32_t creditable_months, std::optional<SeparationType> retirement_type);

Citation fsrds_citation();

}  // namespace tobrink::services::calculations::retirement_systems::fsrds
