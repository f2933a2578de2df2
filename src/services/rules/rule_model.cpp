#include "services/rules/rule_model.hpp"

#include "core/json/text.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::rules {

namespace {

constexpr std::string_view kAllOf = "all_of";
constexpr std::string_view kAnyOf = "any_of";
constexpr std::string_view kConditionKeys[] = {kAllOf, kAnyOf};
// A condition is one of two keys and nothing else.
constexpr std::string_view kSingleKeyMap = "map with a single key";

constexpr std::string_view kOpKeyNames[] = {"equals", "equals_ci", "contains_ci", "starts_with_ci", "regex",
                                            "in",     "gt",        "lt",          "gte",            "lte",
                                            "between", "is_null",  "is_not_null"};

}  // namespace

std::string_view field_name(RuleField field) { return json::enum_text(kRuleFieldTexts, field); }
std::string_view op_name(RuleOp op) { return json::enum_text(kRuleOpTexts, op); }
std::string_view op_key_name(RuleOp op) { return kOpKeyNames[static_cast<std::size_t>(op)]; }

std::string_view condition_key(RuleCondition::Kind kind) { return kind == RuleCondition::Kind::all_of ? kAllOf : kAnyOf; }

json::Status from_json(json::Input in, RulePredicate& out) {
  json::ObjectReader r(in, "RulePredicate");
  r.required("field", out.field);
  r.required("op", out.op);
  r.optional("value", out.value);
  return r.finish();
}

json::Status from_json(json::Input in, RuleCondition& out) {
  if (!in->is_object()) return std::unexpected(json::invalid_type(in.value(), kSingleKeyMap));
  const auto& members = in->as_object();
  if (members.size() != 1) return std::unexpected(json::invalid_value(in.value(), kSingleKeyMap));
  const auto& [key, value] = members.front();
  if (key == kAllOf) out.kind = RuleCondition::Kind::all_of;
  else if (key == kAnyOf) out.kind = RuleCondition::Kind::any_of;
  else return std::unexpected(json::unknown_variant(key, kConditionKeys));
  return json::read(in.at(value), out.predicates);
}

json::Status from_json(json::Input in, RuleAction& out) {
  json::ObjectReader r(in, "RuleAction");
  r.optional("set_user_category", out.set_user_category);
  r.optional("set_tax_category", out.set_tax_category);
  r.optional("mark_excluded", out.mark_excluded);
  r.optional("add_note", out.add_note);
  return r.finish();
}

json::Status from_json(json::Input in, CreateRuleInput& out) {
  json::ObjectReader r(in, "CreateRuleInput");
  r.required("name", out.name);
  r.optional("priority", out.priority);
  r.optional("enabled", out.enabled);
  r.required("condition", out.condition);
  r.required("action", out.action);
  return r.finish();
}

json::Status from_json(json::Input in, UpdateRuleInput& out) {
  json::ObjectReader r(in, "UpdateRuleInput");
  r.optional("name", out.name);
  r.optional("priority", out.priority);
  r.optional("enabled", out.enabled);
  r.optional("condition", out.condition);
  r.optional("action", out.action);
  return r.finish();
}

json::Value to_json(const RulePredicate& p) {
  return json::ObjectWriter{}.field("field", p.field).field("op", p.op).field_if_present("value", p.value).done();
}

json::Value to_json(const RuleCondition& c) {
  return json::ObjectWriter{}.field(condition_key(c.kind), c.predicates).done();
}

json::Value to_json(const RuleAction& a) {
  return json::ObjectWriter{}
      .field_if_present("set_user_category", a.set_user_category)
      .field_if_present("set_tax_category", a.set_tax_category)
      .field_if_present("mark_excluded", a.mark_excluded)
      .field_if_present("add_note", a.add_note)
      .done();
}

json::Value to_json(const CategorizationRule& r) {
  return json::ObjectWriter{}
      .field("id", r.id)
      .field("userId", r.user_id)
      .field("name", r.name)
      .field("priority", r.priority)
      .field("enabled", r.enabled)
      .field("condition", r.condition)
      .field("action", r.action)
      .field("createdAt", r.created_at)
      .field("updatedAt", r.updated_at)
      .field("lastAppliedAt", r.last_applied_at)
      .done();
}

std::string condition_to_text(const RuleCondition& c) { return json::dump(to_json(c)); }
std::string action_to_text(const RuleAction& a) { return json::dump(to_json(a)); }

}  // namespace tobrink::services::rules
