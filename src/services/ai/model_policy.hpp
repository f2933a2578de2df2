// Which model family the assistant may ask for: Sonnet only, never Opus. Pure; any thread.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace tobrink::ai {

inline constexpr std::string_view kDefaultModel = "claude-sonnet-4-6";

struct ModelPolicyError {
  enum class Kind { ForbidsOpus, RequiresSonnet };
  Kind kind;
  std::string model;  // as passed in, not lower-cased
  std::string message() const;
};

std::expected<void, ModelPolicyError> check_model_policy(std::string_view model);

}  // namespace tobrink::ai
