/*
 * Turns rules, their parts and the create and update inputs into JSON and back. The field lists
 * for predicates and actions are generic lambdas handed to both json::read_fields and
 * json::write_fields, so one list fixes the keys for both directions. A condition has no such
 * list, because its single key is itself the choice between all_of and any_of. The store fills its
 * columns through condition_to_text and action_to_text and reads them back through the from_json
 * overloads.
 */
#include "services/rules/rule_model.hpp"

#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::rules {

namespace {

constexpr std::string_view kAllOf = "all_of";
constexpr std::string_view kAnyOf = "any_of";
constexpr std::string_view kConditionKeys[] = {kAllOf, kAnyOf};
// A condition is one of two keys and nothing else.
constexpr std::string_view kSingleKeyMap = "map with a single key";

// Indexed by the numeric value of RuleOp, so the order must follow the enum exactly: RuleOp::gte
// has value 8 and finds "gte" here, while op_name gives ">=" for it.
constexpr std::string_view kOpKeyNames[] = {"equals", "equals_ci", "contains_ci", "starts_with_ci", "regex",
                                            "in",     "gt",        "lt",          "gte",            "lte",
                                            "between", "is_null",  "is_not_null"};

}  // namespace

std::string_view field_name(RuleField field) { return json::enum_text(kRuleFieldTexts, field); }
std::string_view op_name(RuleOp op) { return json::enum_text(kRuleOpTexts, op); }
std::string_view op_key_name(RuleOp op) { return kOpKeyNames[static_cast<std::size_t>(op)]; }

// Whatever is not all_of is written as any_of, so a third kind would need its own case here.
std::string_view condition_key(RuleCondition::Kind kind) { return kind == RuleCondition::Kind::all_of ? kAllOf : kAnyOf; }

constexpr auto rule_predicate_fields = [](auto& x, auto& f) {
  f.required("field", x.field);
  f.required("op", x.op);
  f.sparse("value", x.value);
};

json::Status from_json(json::Input in, RulePredicate& out) {
  return json::read_fields(in, out, "RulePredicate", rule_predicate_fields);
}

json::Status from_json(json::Input in, RuleCondition& out) {
  if (!in->is_object()) return std::unexpected(json::invalid_type(in.value(), kSingleKeyMap));
  const auto& members = in->as_object();
  // Must come before front(), which is undefined on an empty object; it also refuses an object
  // holding both keys.
  if (members.size() != 1) return std::unexpected(json::invalid_value(in.value(), kSingleKeyMap));
  const auto& [key, value] = members.front();
  if (key == kAllOf) out.kind = RuleCondition::Kind::all_of;
  else if (key == kAnyOf) out.kind = RuleCondition::Kind::any_of;
  else return std::unexpected(json::unknown_variant(key, kConditionKeys));
  return json::read(in.at(value), out.predicates);
}

// The order of these lines is the key order of the stored action text.
constexpr auto rule_action_fields = [](auto& x, auto& f) {
  f.sparse("set_user_category", x.set_user_category);
  f.sparse("set_tax_category", x.set_tax_category);
  f.sparse("mark_excluded", x.mark_excluded);
  f.sparse("add_note", x.add_note);
};

json::Status from_json(json::Input in, RuleAction& out) {
  return json::read_fields(in, out, "RuleAction", rule_action_fields);
}

// Defaults are not filled in here: store_rule turns a missing enabled into true and picks a
// missing priority.
constexpr auto create_rule_input_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.optional("priority", x.priority);
  f.optional("enabled", x.enabled);
  f.required("condition", x.condition);
  f.required("action", x.action);
};

json::Status from_json(json::Input in, CreateRuleInput& out) {
  return json::read_fields(in, out, "CreateRuleInput", create_rule_input_fields);
}

// A missing key leaves the stored value alone in update_rule; a given condition or action replaces
// the old one whole.
constexpr auto update_rule_input_fields = [](auto& x, auto& f) {
  f.optional("name", x.name);
  f.optional("priority", x.priority);
  f.optional("enabled", x.enabled);
  f.optional("condition", x.condition);
  f.optional("action", x.action);
};

json::Status from_json(json::Input in, UpdateRuleInput& out) {
  return json::read_fields(in, out, "UpdateRuleInput", update_rule_input_fields);
}

json::Value to_json(const RulePredicate& p) { return json::write_fields(p, rule_predicate_fields); }

json::Value to_json(const RuleCondition& c) {
  return json::ObjectWriter{}.field(condition_key(c.kind), c.predicates).done();
}

json::Value to_json(const RuleAction& a) { return json::write_fields(a, rule_action_fields); }

constexpr auto categorization_rule_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("userId", x.user_id);
  f.required("name", x.name);
  f.required("priority", x.priority);
  f.required("enabled", x.enabled);
  f.required("condition", x.condition);
  f.required("action", x.action);
  f.required("createdAt", x.created_at);
  f.required("updatedAt", x.updated_at);
  f.optional("lastAppliedAt", x.last_applied_at);
};

json::Value to_json(const CategorizationRule& r) { return json::write_fields(r, categorization_rule_fields); }

// The store compares this text with SQL equality, so predicates A, B and B, A count as different
// conditions, and a changed writer would no longer match rows stored earlier.
std::string condition_to_text(const RuleCondition& c) { return json::dump(to_json(c)); }
std::string action_to_text(const RuleAction& a) { return json::dump(to_json(a)); }

}  // namespace tobrink::services::rules
