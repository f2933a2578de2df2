// What the civilian retirement commands share: their log target and the reply of an
// annuity computation.
#pragma once
#include "commands/common.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::commands {

inline constexpr const char* kRetirementTarget = "tobrink_lib::commands::retirement";
inline constexpr const char* kRuleMissingLogMessage = "retirement compute: rule missing or not implemented";

// The result's JSON object, or the error's wire text. A missing rule is our fault, not
// the page's: it is logged at error level with its detail and answers "internal_error".
shell::ipc::CommandResult annuity_reply(
    services::calculations::retirement_systems::CalcResult<services::calculations::retirement_systems::AnnuityResult>
        outcome);

}  // namespace tobrink::commands
