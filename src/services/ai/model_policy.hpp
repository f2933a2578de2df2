// Which model family the assistant may ask for: Sonnet only, never Opus. Pure; any thread.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "core/status.hpp"

namespace tobrink::ai {

inline constexpr std::string_view kDefaultModel = "claude-sonnet-4-6";

// A refusal is model_forbidden, its detail saying why with the id as passed in (not
// lower-cased).
core::Result<void> check_model_policy(std::string_view model);

}  // namespace tobrink::ai
