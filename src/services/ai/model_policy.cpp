#include "services/ai/model_policy.hpp"

#include "core/text_case.hpp"

namespace tobrink::ai {

core::Result<void> check_model_policy(std::string_view model) {
  const std::string lower = core::unicode_lower(model);
  const std::string given(model);
  // Opus is tested first: an id naming both families is refused.
  if (lower.find("opus") != std::string::npos)
    return std::unexpected(core::Status::of(
        core::Code::model_forbidden,
        "model-policy: /api/analyze forbids Opus — got " + given + ". Sonnet is the only allowed family."));
  if (lower.find("sonnet") == std::string::npos)
    return std::unexpected(
        core::Status::of(core::Code::model_forbidden, "model-policy: /api/analyze requires Sonnet — got " + given + "."));
  return {};
}

}  // namespace tobrink::ai
