/*
 * Checks rule validation and the JSON form of rules without a database. Most tests build one
 * RuleCandidate from JSON text, pass it to validate_rule and compare the complete list of
 * messages, so wording, order and number all count; an empty list means the rule is valid. The
 * RuleModel tests cover the step before that, where text is decoded or refused, and the writers
 * that turn a condition or action back into text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "services/rules/rule_regex.hpp"
#include "services/rules/validate.hpp"

using namespace tobrink;
using namespace tobrink::services::rules;

namespace {

// Decoding is strict and its result is dereferenced unchecked, so both texts must decode. States
// that JSON cannot produce, such as a missing condition, are set on the returned candidate
// afterwards.
RuleCandidate candidate(const std::string& condition_json, const std::string& action_json = R"({"set_user_category":"Groceries"})") {
  RuleCandidate c;
  c.name = "Rule";
  c.condition = *json::from_text<RuleCondition>(condition_json);
  c.action = *json::from_text<RuleAction>(action_json);
  return c;
}

// The value is raw JSON, so a string needs its own quotes: one("date", ">=", "5") gives
// {"all_of":[{"field":"date","op":">=","value":5}]}. An empty value leaves the key out, which is
// not the same text as passing "null".
std::string one(const std::string& field, const std::string& op, const std::string& value = "") {
  std::string p = R"({"field":")" + field + R"(","op":")" + op + "\"";
  if (!value.empty()) p += R"(,"value":)" + value;
  return R"({"all_of":[)" + p + "}]}";
}

struct PredicateCase {
  const char* field;
  const char* op;
  const char* value;  // "" for none
  std::vector<std::string> messages;
};

}  // namespace

TEST(ValidateRule, PredicateTable) {
  // Messages accumulate within a predicate: contains_ci with [1] on amount_cents breaks both the
  // value rule and the field rule, and reports them in that order. Dates are checked for being a
  // string, not for their format, so "yesterday" passes. Elements of "in" are not checked, and
  // mixed endpoints pass for "between" on a string field but not on a numeric one. A null value
  // counts as no value for is_null, while false and 0 count as one.
  const PredicateCase cases[] = {
      {"merchant_name", "equals", "\"x\"", {}},
      {"amount_cents", "equals", "12.5", {}},
      {"merchant_name", "equals", "", {"condition[0].op=equals requires a string or number value"}},
      {"merchant_name", "equals", "true", {"condition[0].op=equals requires a string or number value"}},
      {"merchant_name", "contains_ci", "5", {}},
      {"amount_cents", "contains_ci", "[1]",
       {"condition[0].op=contains_ci requires a string or number value",
        "condition[0].op=contains_ci not valid on numeric field amount_cents"}},
      {"amount_cents", "starts_with_ci", "\"1\"", {"condition[0].op=starts_with_ci not valid on numeric field amount_cents"}},
      {"merchant_name", "regex", "\"^acme\"", {}},
      {"amount_cents", "regex", "\"\\\\d+\"", {}},
      {"merchant_name", "regex", "\"(\"", {"condition[0].op=regex value is not a valid regular expression"}},
      {"merchant_name", "regex", "5", {"condition[0].op=regex requires a string pattern"}},
      {"merchant_name", "in", "[]", {"condition[0].op=in requires a non-empty array value"}},
      {"merchant_name", "in", "[1,{}]", {}},
      {"merchant_name", ">", "\"a\"", {"condition[0].op=> not valid on unordered string field merchant_name"}},
      {"account_id", "<=", "", {"condition[0].op=<= not valid on unordered string field account_id"}},
      {"amount_cents", ">", "\"5\"", {"condition[0].op=> on numeric field requires a number value"}},
      {"amount_cents", "<", "5", {}},
      {"date", ">=", "\"2026-01-01\"", {}},
      {"date", ">=", "\"yesterday\"", {}},
      {"date", ">=", "20260101", {"condition[0].op=>= on date field requires an ISO date string"}},
      {"amount_cents", "between", "[100,\"200\"]", {"condition[0].op=between on numeric field requires number endpoints"}},
      {"merchant_name", "between", "[\"a\",5]", {}},
      {"date", "between", "[\"a\",\"b\",\"c\"]", {"condition[0].op=between requires a 2-element tuple value"}},
      {"raw_description", "is_null", "null", {}},
      {"raw_description", "is_null", "false", {"condition[0].op=is_null must not carry a value"}},
      {"date", "is_not_null", "0", {"condition[0].op=is_not_null must not carry a value"}},
  };
  for (const auto& c : cases) {
    const auto got = validate_rule(candidate(one(c.field, c.op, c.value)));
    EXPECT_EQ(got, c.messages) << c.field << " " << c.op << " " << c.value;
  }
}

TEST(ValidateRule, RegexLimits) {
  // One byte over the limit of 4096; the same letter repeated exactly 4096 times is accepted
  // below. The length is checked on its own and has its own message, unlike the nesting and
  // program size limits, which report an invalid expression.
  const std::string long_pattern(kMaxPatternBytes + 1, 'a');
  EXPECT_EQ(validate_rule(candidate(one("merchant_name", "regex", "\"" + long_pattern + "\""))),
            std::vector<std::string>{"condition[0].op=regex value is longer than 4096 bytes"});
  EXPECT_TRUE(validate_rule(candidate(one("merchant_name", "regex", "\"" + std::string(kMaxPatternBytes, 'a') + "\""))).empty());

  // Nesting: 250 groups deep is accepted, 251 is not.
  auto nested = [](int depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); };
  // 250 groups make only 501 bytes of pattern, so the length limit plays no part in this result or
  // the next.
  EXPECT_TRUE(validate_rule(candidate(one("merchant_name", "regex", "\"" + nested(250) + "\""))).empty());
  EXPECT_EQ(validate_rule(candidate(one("merchant_name", "regex", "\"" + nested(251) + "\""))),
            std::vector<std::string>{"condition[0].op=regex value is not a valid regular expression"});
  // Parentheses inside a class or escaped do not nest.
  EXPECT_TRUE(validate_rule(candidate(one("merchant_name", "regex", "\"[" + std::string(300, '(') + "]\""))).empty());

  // A program beyond 10 MiB fails like a syntax error.
  EXPECT_EQ(validate_rule(candidate(one("merchant_name", "regex", R"re("\\pL{1000}")re"))),
            std::vector<std::string>{"condition[0].op=regex value is not a valid regular expression"});
}

// Messages come in a fixed order: name, priority, then condition. A failure in one does not keep
// the later ones from being reported.
TEST(ValidateRule, RuleLevelMessagesInOrder) {
  RuleCandidate c = candidate(one("merchant_name", "in", "[]"));
  c.name = "   ";
  c.priority = -5;
  EXPECT_EQ(join_messages(validate_rule(c)),
            "name must be a non-empty string; priority must be a non-negative integer; "
            "condition[0].op=in requires a non-empty array value");

  c = candidate(one("merchant_name", "equals", "\"x\""));
  // Zero is the lowest priority accepted. The padded name passes because only a name made up
  // entirely of whitespace counts as empty.
  c.priority = 0;
  c.name = "  Coffee  ";
  EXPECT_TRUE(validate_rule(c).empty());

  // An empty predicate list stops before the action is looked at.
  c = candidate(R"({"all_of":[]})", "{}");
  // The action "{}" would add a message of its own if it were reached, so a single message proves
  // the early stop.
  EXPECT_EQ(validate_rule(c), std::vector<std::string>{"condition.all_of must be a non-empty array of predicates"});
  c = candidate(R"({"any_of":[]})", "{}");
  EXPECT_EQ(validate_rule(c), std::vector<std::string>{"condition.any_of must be a non-empty array of predicates"});

  c = candidate(one("merchant_name", "equals", "\"x\""));
  // Cleared by hand because a decoded condition is always present. The name is still reported
  // alongside it.
  c.condition.reset();
  c.name = "";
  EXPECT_EQ(validate_rule(c), (std::vector<std::string>{"name must be a non-empty string",
                                                        "condition must be an object with all_of or any_of"}));
  c = candidate(one("merchant_name", "equals", "\"x\""));
  c.action.reset();
  EXPECT_EQ(validate_rule(c), std::vector<std::string>{"action must be an object"});
}

TEST(ValidateRule, ActionTable) {
  // 500 characters but 1000 bytes, so the limit is shown to count characters: this note passes,
  // and one more letter makes 501 and fails.
  const std::string note500 = [] {
    std::string s;
    for (int i = 0; i < 500; ++i) s += "\xc3\xa9";  // é, two bytes
    return s;
  }();
  // mark_excluded set to false counts as no action at all, whereas an empty note is enough to
  // count as one. A user category may be any text that is not blank.
  const struct {
    std::string action;
    std::vector<std::string> messages;
  } cases[] = {
      {R"({"mark_excluded":false})",
       {"action must specify at least one of set_user_category, set_tax_category, mark_excluded, add_note"}},
      {"{}", {"action must specify at least one of set_user_category, set_tax_category, mark_excluded, add_note"}},
      {R"({"add_note":""})", {}},
      {R"({"mark_excluded":true})", {}},
      {R"({"set_user_category":" "})", {"action.set_user_category must be a non-empty string"}},
      {R"({"set_user_category":"Anything at all"})", {}},
      {R"({"set_tax_category":"   "})", {"action.set_tax_category \"   \" is not a known tax category ID"}},
      {R"({"set_tax_category":"made_up"})", {}},
      {R"({"add_note":")" + note500 + "\"}", {}},
      {R"({"add_note":")" + note500 + "x\"}", {"action.add_note max length is 500 characters"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validate_rule(candidate(one("merchant_name", "equals", "\"x\""), c.action)), c.messages) << c.action;
}

// A condition needs exactly one of all_of and any_of. Operators are matched by symbol and case, so
// "gt" and "Equals" are refused. An empty list alone still decodes, since validate_rule is what
// rejects it.
TEST(RuleModel, DecodingIsStrict) {
  const struct {
    const char* text;
    bool ok;
  } conditions[] = {
      {R"({"all_of":[{"field":"merchant_name","op":"equals","value":"x"}]})", true},
      {R"({"any_of":[{"field":"date","op":"is_null","value":null}]})", true},
      {R"({"all_of":[],"any_of":[]})", false},
      {R"({"none_of":[]})", false},
      {R"({})", false},
      {R"([])", false},
      {R"({"all_of":[{"field":"merchant_name","op":"gt","value":1}]})", false},
      {R"({"all_of":[{"field":"merchant_name","op":"Equals","value":1}]})", false},
      {R"({"all_of":[{"field":"Merchant_name","op":"equals","value":1}]})", false},
      {R"({"all_of":[{"op":"equals","value":1}]})", false},
  };
  for (const auto& c : conditions) EXPECT_EQ(json::from_text<RuleCondition>(c.text).has_value(), c.ok) << c.text;
  EXPECT_FALSE(json::from_text<RuleAction>(R"({"mark_excluded":"yes"})"));
  EXPECT_FALSE(json::from_text<CreateRuleInput>(R"({"name":"n","action":{}})"));
  // Unknown keys are ignored, and an update may leave out any field, unlike the create input
  // above, which fails without a condition.
  EXPECT_TRUE(json::from_text<UpdateRuleInput>(R"({"enabled":false,"other":1})"));
}

// Input key order is normalised to field, op, value, and a null value is dropped. 10.0 must stay
// 10.0, because the store compares rules by their text. In actions, false is written out and only
// absent keys are left out.
TEST(RuleModel, WritersKeepKeyOrderAndLeaveOutAbsentKeys) {
  auto c = json::from_text<RuleCondition>(
      R"({"any_of":[{"value":10.0,"op":">","field":"amount_cents"},{"op":"is_null","field":"date","value":null}]})");
  ASSERT_TRUE(c);
  EXPECT_EQ(condition_to_text(*c),
            R"({"any_of":[{"field":"amount_cents","op":">","value":10.0},{"field":"date","op":"is_null"}]})");
  auto a = json::from_text<RuleAction>(R"({"add_note":"n","mark_excluded":false,"set_user_category":"X"})");
  ASSERT_TRUE(a);
  EXPECT_EQ(action_to_text(*a), R"({"set_user_category":"X","mark_excluded":false,"add_note":"n"})");
  EXPECT_EQ(action_to_text(RuleAction{}), "{}");
  // Two spellings of one operator: the JSON form uses the symbol from op_name, and the word form
  // is not accepted when decoding.
  EXPECT_EQ(op_key_name(RuleOp::gte), "gte");
  EXPECT_EQ(op_name(RuleOp::gte), ">=");
}
