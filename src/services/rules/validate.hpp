// The one check every rule passes before it is written (create and update). It
// collects every problem, in a fixed order, as messages the user interface shows;
// stored rules are trusted and never validated again when read. Pure; safe on any
// thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/rules/rule_model.hpp"

namespace tobrink::services::rules {

inline constexpr std::size_t kMaxNoteChars = 500;
// A category (and a tax category id) may be as long as a category name.
inline constexpr std::size_t kMaxCategoryChars = 60;

// What validate_rule examines; each part is optional.
struct RuleCandidate {
  std::optional<std::string> name;
  std::optional<int64_t> priority;
  std::optional<RuleCondition> condition;
  std::optional<RuleAction> action;
};

// The problems found, empty when the candidate is valid.
std::vector<std::string> validate_rule(const RuleCandidate& candidate);

// The messages joined with "; ".
std::string join_messages(const std::vector<std::string>& messages);

}  // namespace tobrink::services::rules
