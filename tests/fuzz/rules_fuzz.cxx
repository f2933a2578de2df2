// The rule model reader: the create and update payloads and the stored condition and
// action texts, from any bytes. What reads writes back to a text that reads to the
// same text; validation and matching answer for any rule that reads, valid or not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "fuzz_check.hpp"
#include "services/rules/matching.hpp"
#include "services/rules/rule_model.hpp"
#include "services/rules/validate.hpp"

namespace json = tobrink::json;
using namespace tobrink::services::rules;

namespace {

const RuleTxnRow kRows[] = {
    {.id = "t1",
     .merchant_name = "Caf\xC3\xA9 Bl\xC3\xBC" "e 42",
     .raw_description = "POS PURCHASE caf\xC3\xA9 bl\xC3\xBC" "e 42 #0931",
     .amount_cents = 1250,
     .plaid_category = "Food and Drink",
     .plaid_subcategory = "Coffee Shop",
     .account_id = "acct-1",
     .date = "2025-03-14"},
    {.id = "t2", .amount_cents = -9'223'372'036'854'775'807 - 1, .account_id = "", .date = "1970-01-01"},
    {.id = "t3", .raw_description = "", .amount_cents = 9'223'372'036'854'775'807, .plaid_category = "",
     .account_id = "acct-2", .date = "9999-12-31"},
};

void check_condition(const RuleCondition& condition) {
  const std::string text = condition_to_text(condition);
  auto again = json::from_text<RuleCondition>(text);
  FUZZ_CHECK(again);
  FUZZ_CHECK(condition_to_text(*again) == text);
  RegexCache cache;
  for (const auto& row : kRows) {
    const bool cached = condition_matches(condition, row, &cache);
    FUZZ_CHECK(condition_matches(condition, row) == cached);
  }
}

void check_action(const RuleAction& action) {
  const std::string text = action_to_text(action);
  auto again = json::from_text<RuleAction>(text);
  FUZZ_CHECK(again);
  FUZZ_CHECK(action_to_text(*again) == text);
}

void check_messages(const RuleCandidate& candidate) {
  for (const auto& m : validate_rule(candidate)) FUZZ_CHECK(!m.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto create = json::from_text<CreateRuleInput>(text)) {
    check_messages({create->name, create->priority, create->condition, create->action});
    check_condition(create->condition);
    check_action(create->action);
  }
  if (auto update = json::from_text<UpdateRuleInput>(text)) {
    check_messages({update->name, update->priority, update->condition, update->action});
    if (update->condition) check_condition(*update->condition);
    if (update->action) check_action(*update->action);
  }
  // The stored columns are read with the same readers.
  if (auto condition = json::from_text<RuleCondition>(text)) check_condition(*condition);
  if (auto action = json::from_text<RuleAction>(text)) check_action(*action);
  if (auto predicate = json::from_text<RulePredicate>(text)) {
    RegexCache cache;
    for (const auto& row : kRows) (void)predicate_matches(*predicate, row, &cache);
  }
  return 0;
}
