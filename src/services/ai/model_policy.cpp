#include "services/ai/model_policy.hpp"

#include "core/text_case.hpp"

namespace tobrink::ai {

std::string ModelPolicyError::message() const {
  if (kind == Kind::ForbidsOpus)
    return "model-policy: /api/analyze forbids Opus — got " + model + ". Sonnet is the only allowed family.";
  return "model-policy: /api/analyze requires Sonnet — got " + model + ".";
}

std::expected<void, ModelPolicyError> check_model_policy(std::string_view model) {
  const std::string lower = core::unicode_lower(model);
  // Opus is tested first: an id naming both families is refused.
  if (lower.find("opus") != std::string::npos)
    return std::unexpected(ModelPolicyError{ModelPolicyError::Kind::ForbidsOpus, std::string(model)});
  if (lower.find("sonnet") == std::string::npos)
    return std::unexpected(ModelPolicyError{ModelPolicyError::Kind::RequiresSonnet, std::string(model)});
  return {};
}

}  // namespace tobrink::ai
