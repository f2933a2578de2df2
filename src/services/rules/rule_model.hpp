// The records of a categorisation rule: a condition (all_of / any_of over field
// predicates) and an action on the transaction's overlay, with their JSON forms.
// The same writers serve the command replies and the stored condition_json /
// action_json columns; they are deterministic (fixed key order, compact), so equal
// rules give equal texts. Plain values; safe on any thread.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"

namespace tobrink::services::rules {

// The transaction column a predicate looks at.
enum class RuleField { merchant_name, raw_description, amount_cents, plaid_category, plaid_subcategory, account_id, date };

enum class RuleOp {
  equals, equals_ci, contains_ci, starts_with_ci, regex, in,
  gt, lt, gte, lte, between, is_null, is_not_null
};

inline constexpr json::EnumText<RuleField> kRuleFieldTexts[] = {
    {RuleField::merchant_name, "merchant_name"},         {RuleField::raw_description, "raw_description"},
    {RuleField::amount_cents, "amount_cents"},           {RuleField::plaid_category, "plaid_category"},
    {RuleField::plaid_subcategory, "plaid_subcategory"}, {RuleField::account_id, "account_id"},
    {RuleField::date, "date"}};
constexpr std::span<const json::EnumText<RuleField>> json_enum_texts(RuleField) { return kRuleFieldTexts; }

inline constexpr json::EnumText<RuleOp> kRuleOpTexts[] = {
    {RuleOp::equals, "equals"},   {RuleOp::equals_ci, "equals_ci"}, {RuleOp::contains_ci, "contains_ci"},
    {RuleOp::starts_with_ci, "starts_with_ci"}, {RuleOp::regex, "regex"}, {RuleOp::in, "in"},
    {RuleOp::gt, ">"},            {RuleOp::lt, "<"},                {RuleOp::gte, ">="},
    {RuleOp::lte, "<="},          {RuleOp::between, "between"},     {RuleOp::is_null, "is_null"},
    {RuleOp::is_not_null, "is_not_null"}};
constexpr std::span<const json::EnumText<RuleOp>> json_enum_texts(RuleOp) { return kRuleOpTexts; }

std::string_view field_name(RuleField field);
std::string_view op_name(RuleOp op);
// The operator's name in rule signatures (gt, lt, gte, lte for the comparisons);
// never accepted in rule JSON.
std::string_view op_key_name(RuleOp op);

struct RulePredicate {
  RuleField field = RuleField::merchant_name;
  RuleOp op = RuleOp::equals;
  std::optional<json::Value> value;  // JSON null reads as none
};

struct RuleCondition {
  enum class Kind { all_of, any_of };
  Kind kind = Kind::all_of;
  std::vector<RulePredicate> predicates;
};

std::string_view condition_key(RuleCondition::Kind kind);

struct RuleAction {
  std::optional<std::string> set_user_category;
  std::optional<std::string> set_tax_category;
  std::optional<bool> mark_excluded;
  std::optional<std::string> add_note;
};

struct CategorizationRule {
  std::string id;
  int64_t user_id = 0;
  std::string name;
  int64_t priority = 0;
  bool enabled = true;
  RuleCondition condition;
  RuleAction action;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> last_applied_at;
};

struct CreateRuleInput {
  std::string name;
  std::optional<int64_t> priority;
  std::optional<bool> enabled;  // none: true
  RuleCondition condition;
  RuleAction action;
};

struct UpdateRuleInput {
  std::optional<std::string> name;
  std::optional<int64_t> priority;
  std::optional<bool> enabled;
  std::optional<RuleCondition> condition;
  std::optional<RuleAction> action;
};

json::Status from_json(json::Input in, RulePredicate& out);
json::Status from_json(json::Input in, RuleCondition& out);
json::Status from_json(json::Input in, RuleAction& out);
json::Status from_json(json::Input in, CreateRuleInput& out);
json::Status from_json(json::Input in, UpdateRuleInput& out);

json::Value to_json(const RulePredicate& p);
json::Value to_json(const RuleCondition& c);
json::Value to_json(const RuleAction& a);
json::Value to_json(const CategorizationRule& r);

// The compact texts stored in condition_json and action_json.
std::string condition_to_text(const RuleCondition& c);
std::string action_to_text(const RuleAction& a);

}  // namespace tobrink::services::rules
