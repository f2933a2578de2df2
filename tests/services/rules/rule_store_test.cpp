/*
 * Exercises creating, reading, listing, updating and deleting categorisation rules against a real
 * in-memory database. The fixture gives a test its own migrated schema and local user, input()
 * builds a valid rule that varies by merchant, and at() pins the clock so timestamps compare
 * exactly. Results are checked on the returned values and, where the stored form or row count
 * matters, by SQL on the same connection.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/rules/rule_store.hpp"
#include "services/rules/rules_db.hpp"

using namespace tobrink;
using namespace tobrink::services::rules;
namespace tr = tobrink::testing::rules;

namespace {

// The merchant is pasted into the JSON unescaped and the decoded result is dereferenced unchecked,
// so it must not hold quotes or backslashes. Leaving out the priority makes create_rule pick one.
CreateRuleInput input(const std::string& name, const std::string& merchant, std::optional<int64_t> priority = std::nullopt,
                      const std::string& category = "Groceries") {
  CreateRuleInput in;
  in.name = name;
  in.priority = priority;
  in.condition = *json::from_text<RuleCondition>(R"({"all_of":[{"field":"merchant_name","op":"equals","value":")" +
                                                 merchant + "\"}]}");
  in.action.set_user_category = category;
  return in;
}

class RuleStore : public ::testing::Test {
 protected:
  RuleStore() : conn(tr::schema_db()) { user = tr::Seeder(conn).local_user(); }
  // The pinned time lives outside the fixture and would leak into later tests if it were not
  // cleared here.
  ~RuleStore() override { core::set_fixed_now(std::nullopt); }

  // Counts from midnight UTC on 1 March 2026, so at(5) reads back as 2026-03-01T00:00:05.000Z.
  void at(int second) {
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::seconds(second)));
  }

  db::Connection conn;
  int64_t user = 0;
};

}  // namespace

TEST_F(RuleStore, CreateStoresTheRuleAndReadsItBack) {
  at(5);
  auto rule = create_rule(conn, user, input("  Coffee  ", "Starbucks"));
  ASSERT_TRUE(rule) << error_text(rule.error());
  EXPECT_EQ(rule->id.size(), 41u);
  EXPECT_TRUE(rule->id.starts_with("rule_"));
  EXPECT_EQ(rule->name, "  Coffee  ");
  EXPECT_EQ(rule->priority, 0);
  EXPECT_TRUE(rule->enabled);
  EXPECT_EQ(rule->created_at, "2026-03-01T00:00:05.000Z");
  EXPECT_EQ(rule->updated_at, rule->created_at);
  EXPECT_FALSE(rule->last_applied_at);
  // Pins the serialised shape: key order, camelCase outside the condition and action but
  // snake_case inside them, and an explicit null for a rule not yet applied.
  EXPECT_EQ(json::dump(json::to_value(*rule)),
            R"({"id":")" + rule->id + R"(","userId":1,"name":"  Coffee  ","priority":0,"enabled":true,)"
            R"("condition":{"all_of":[{"field":"merchant_name","op":"equals","value":"Starbucks"}]},)"
            R"("action":{"set_user_category":"Groceries"},"createdAt":"2026-03-01T00:00:05.000Z",)"
            R"("updatedAt":"2026-03-01T00:00:05.000Z","lastAppliedAt":null})");
  auto stored = tr::count(conn, "SELECT COUNT(*) FROM categorization_rules WHERE condition_json = "
                                "'{\"all_of\":[{\"field\":\"merchant_name\",\"op\":\"equals\",\"value\":\"Starbucks\"}]}' "
                                "AND action_json = '{\"set_user_category\":\"Groceries\"}'");
  EXPECT_EQ(stored, 1);
}

// A rule without a priority gets 0 in an empty table and otherwise the highest plus 10: 0, 10, 20,
// then 55 leads to 65. The merchants differ because an equal rule would return the earlier one.
TEST_F(RuleStore, DefaultPrioritiesFollowTheHighest) {
  for (int i = 0; i < 3; ++i) {
    auto r = create_rule(conn, user, input("r", "m" + std::to_string(i)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->priority, 10 * i);
  }
  ASSERT_TRUE(create_rule(conn, user, input("r", "x", 55)));
  EXPECT_EQ(create_rule(conn, user, input("r", "y"))->priority, 65);

  // Only 5 below the int64 maximum, so the step of 10 no longer fits and creation is refused
  // rather than wrapping round.
  ASSERT_TRUE(create_rule(conn, user, input("r", "top", std::numeric_limits<int64_t>::max() - 5)));
  auto refused = create_rule(conn, user, input("r", "z"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, core::Code::invalid_rule);
}

// Equality covers the condition and action only. Name, priority and enabled differ in the second
// input, yet the first rule comes back unchanged.
TEST_F(RuleStore, AnEqualRuleIsAnsweredInsteadOfAddingOne) {
  auto first = create_rule(conn, user, input("First", "Acme", 3));
  ASSERT_TRUE(first);
  auto again = input("Second", "Acme", 9);
  again.enabled = false;
  auto second = create_rule(conn, user, again);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->name, "First");
  EXPECT_EQ(second->priority, 3);
  EXPECT_TRUE(second->enabled);
  EXPECT_EQ(tr::count(conn, "SELECT COUNT(*) FROM categorization_rules"), 1);

  // 10 and 10.0 are different texts, so different rules.
  CreateRuleInput a = input("n", "x"), b = input("n", "x");
  a.condition = *json::from_text<RuleCondition>(R"({"all_of":[{"field":"amount_cents","op":">","value":10}]})");
  b.condition = *json::from_text<RuleCondition>(R"({"all_of":[{"field":"amount_cents","op":">","value":10.0}]})");
  EXPECT_NE(create_rule(conn, user, a)->id, create_rule(conn, user, b)->id);

  // Validation comes first, even when an equal rule exists.
  auto blank = input(" ", "Acme", 3);
  auto refused = create_rule(conn, user, blank);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "invalid rule: name must be a non-empty string");
}

TEST_F(RuleStore, ListOrdersByPriorityThenCreation) {
  at(1);
  auto late = create_rule(conn, user, input("b", "b", 5));
  at(2);
  auto later = create_rule(conn, user, input("c", "c", 5));
  at(3);
  auto early = create_rule(conn, user, input("a", "a", 1));
  auto other = tr::Seeder(conn).other_user();
  // Priority 0 would sort this rule first if the user filter were lost, so both the size and the
  // order checks would fail.
  ASSERT_TRUE(create_rule(conn, other, input("theirs", "t", 0)));
  auto rules = list_rules(conn, user);
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->size(), 3u);
  EXPECT_EQ((*rules)[0].id, early->id);
  EXPECT_EQ((*rules)[1].id, late->id);
  EXPECT_EQ((*rules)[2].id, later->id);
  // An unknown id is a success holding nothing: the outer result reports the query, the inner
  // value whether a rule was found. update_rule treats the same case as an error.
  auto none = get_rule(conn, user, "rule_missing");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(RuleStore, UpdateMergesAndValidatesTheWhole) {
  at(1);
  auto rule = create_rule(conn, user, input("n", "Acme", 4));
  ASSERT_TRUE(rule);
  at(2);
  UpdateRuleInput off;
  off.enabled = false;
  auto updated = update_rule(conn, user, rule->id, off);
  ASSERT_TRUE(updated);
  EXPECT_FALSE(updated->enabled);
  EXPECT_EQ(updated->name, "n");
  EXPECT_EQ(updated->priority, 4);
  EXPECT_EQ(updated->created_at, "2026-03-01T00:00:01.000Z");
  EXPECT_EQ(updated->updated_at, "2026-03-01T00:00:02.000Z");

  // An action is replaced whole, not merged key by key, so the category set by input() disappears.
  UpdateRuleInput replace;
  replace.action = *json::from_text<RuleAction>(R"({"mark_excluded":true})");
  updated = update_rule(conn, user, rule->id, replace);
  ASSERT_TRUE(updated);
  EXPECT_FALSE(updated->action.set_user_category);
  EXPECT_EQ(updated->action.mark_excluded, true);

  UpdateRuleInput bad;
  bad.priority = -1;
  auto refused = update_rule(conn, user, rule->id, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "priority must be a non-negative integer");
  EXPECT_EQ((*get_rule(conn, user, rule->id))->priority, 4);

  auto missing = update_rule(conn, user, "rule_nope", off);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, core::Code::not_found);
}

TEST_F(RuleStore, DamagedJsonFailsTheListButNotTheOtherRules) {
  auto good = create_rule(conn, user, input("good", "g"));
  auto bad = create_rule(conn, user, input("bad", "b"));
  ASSERT_TRUE(good && bad);
  // Written by SQL because create_rule takes an already decoded action. The text is still valid
  // JSON, but a number where the category string belongs fails to decode.
  ASSERT_TRUE(conn.execute("UPDATE categorization_rules SET action_json = '{\"set_user_category\":5}' WHERE id = ?1",
                           {bad->id}));
  auto list = list_rules(conn, user);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().code, core::Code::database);
  EXPECT_TRUE(get_rule(conn, user, good->id));
  EXPECT_FALSE(get_rule(conn, user, bad->id));
  // Deletion does not need to decode the rule, so a damaged row can still be removed. It returns
  // the number of rows deleted: 1, then 0.
  EXPECT_EQ(*delete_rule(conn, user, bad->id), 1);
  EXPECT_EQ(*delete_rule(conn, user, bad->id), 0);
  EXPECT_TRUE(list_rules(conn, user));
}
