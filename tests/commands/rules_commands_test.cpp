/*
 * Sends JSON payloads to the rules commands through call() and compares the whole reply or error
 * text, so the wording of each message is part of what is tested. Rules are made by the create
 * command itself. States that no command can produce, such as a damaged row or a refusing trigger,
 * are written straight into the database through with_db. Where a reply says just internal_error,
 * a log::CaptureSink opened before the call shows what was logged.
 */
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/rules/rules_db.hpp"

using namespace tobrink;
namespace tr = tobrink::testing::rules;

namespace {

class RulesCommands : public tr::RulesIpc {
 protected:
  // Takes the rule as JSON text and splices it in as the value of input. A refused rule is
  // recorded as a non-fatal failure and gives an empty id, so the test carries on.
  std::string create(const std::string& input) {
    auto r = call("rules_create", R"({"input":)" + input + "}");
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value.find("id")->as_string() : "";
  }
};

constexpr const char* kAcmeRule =
    R"({"name":"Acme","condition":{"all_of":[{"field":"merchant_name","op":"equals_ci","value":"acme"}]},)"
    R"("action":{"set_user_category":"Shopping"}})";

}  // namespace

// Each payload has to decode, because undecodable arguments get their own error before the command
// body runs and would hide db_not_open.
TEST_F(RulesCommands, AnswerDbNotOpenWhenClosed) {
  close_db();
  for (const auto& [name, payload] : std::vector<std::pair<std::string, std::string>>{
           {"rules_list", "{}"},
           {"rules_get", R"({"ruleId":"x"})"},
           {"rules_create", std::string(R"({"input":)") + kAcmeRule + "}"},
           {"rules_update", R"({"ruleId":"x","input":{}})"},
           {"rules_delete", R"({"ruleId":"x"})"},
           {"rules_preview_matches", R"({"args":{"condition":{"all_of":[]}}})"},
           {"rules_apply_all_retroactive", "{}"}}) {
    auto r = call(name, payload);
    EXPECT_EQ(r.error(), "db_not_open") << name;
  }
}

TEST_F(RulesCommands, CreateListGetUpdateDelete) {
  EXPECT_EQ(call("rules_list").text(), "[]");
  const std::string id = create(kAcmeRule);
  auto listed = call("rules_list");
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(call("rules_get", R"({"ruleId":")" + id + "\"}").value, listed.value.as_array()[0]);
  EXPECT_EQ(call("rules_get", R"({"ruleId":"rule_none"})").error(), "not_found");

  // A partial input is enough for an update; the fields left out need not be sent again.
  auto updated = call("rules_update", R"({"ruleId":")" + id + R"(","input":{"enabled":false}})");
  ASSERT_TRUE(updated.ok) << updated.error();
  EXPECT_EQ(updated.value.find("enabled")->as_bool(), false);
  EXPECT_EQ(call("rules_update", R"({"ruleId":"rule_none","input":{"enabled":false}})").error(), "not_found");

  // Delete answers with the number of rows removed, so a repeated delete gives 0, whereas get and
  // update answer not_found for an unknown id.
  EXPECT_EQ(call("rules_delete", R"({"ruleId":")" + id + "\"}").text(), "1");
  EXPECT_EQ(call("rules_delete", R"({"ruleId":")" + id + "\"}").text(), "0");
}

TEST_F(RulesCommands, InvalidRulesAreRefusedWithAllMessages) {
  log::CaptureSink sink;
  // Three faults at once: a blank name, a negative priority and an empty array for op in. They
  // come back in one message, joined by semicolons, with the condition named by its zero-based
  // index.
  auto r = call("rules_create",
                R"({"input":{"name":" ","priority":-5,"condition":{"all_of":[{"field":"merchant_name","op":"in","value":[]}]},)"
                R"("action":{"set_user_category":"X"}}})");
  EXPECT_EQ(r.error(),
            "invalid_rule: name must be a non-empty string; priority must be a non-negative integer; "
            "condition[0].op=in requires a non-empty array value");
  auto events = sink.find("rules_create: invalid input", "tobrink_lib::commands::rules");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Warn);

  const std::string id = create(kAcmeRule);
  // The action sent replaces the stored one as a whole. If the two were merged, the stored
  // set_user_category would satisfy the check. A mark_excluded of false does not count as an
  // action.
  r = call("rules_update", R"({"ruleId":")" + id + R"(","input":{"action":{"mark_excluded":false}}})");
  EXPECT_EQ(r.error(),
            "invalid_rule: action must specify at least one of set_user_category, set_tax_category, mark_excluded, add_note");
  EXPECT_EQ(sink.find("rules_update: invalid input").size(), 1u);
}

TEST_F(RulesCommands, UndecodableArgumentsAreRejectedBeforeTheBody) {
  // The operator gt on merchant_name already fails decoding, so the reply names the argument and
  // does not start with invalid_rule. The empty action, a validation matter, is not reached.
  auto r = call("rules_create", R"({"input":{"name":"n","condition":{"all_of":[{"field":"merchant_name","op":"gt","value":1}]},"action":{}}})");
  EXPECT_TRUE(r.error().starts_with("invalid args `input` for command `rules_create`: ")) << r.error();
  r = call("rules_get", "{}");
  EXPECT_TRUE(r.error().starts_with("invalid args `ruleId` for command `rules_get`")) << r.error();
}

TEST_F(RulesCommands, DamagedRuleFailsTheListOnly) {
  log::CaptureSink sink;
  const std::string good = create(kAcmeRule);
  const std::string bad = create(R"({"name":"b","condition":{"any_of":[{"field":"date","op":"is_not_null"}]},"action":{"mark_excluded":true}})");
  // Overwrites the stored action with text that is not JSON, which the create command would not
  // write.
  with_db([&](db::Connection& c) { return c.execute("UPDATE categorization_rules SET action_json = 'x' WHERE id = ?1", {bad}); });
  EXPECT_EQ(call("rules_list").error(), "internal_error");
  EXPECT_EQ(sink.find("rules_list: query failed").size(), 1u);
  // Reading one rule by id touches just that row, so the good rule is still served while the list
  // fails as a whole.
  EXPECT_TRUE(call("rules_get", R"({"ruleId":")" + good + "\"}").ok);
  EXPECT_EQ(call("rules_get", R"({"ruleId":")" + bad + "\"}").error(), "internal_error");
  // Deleting does not depend on a readable action. It has to come before the apply call below,
  // which then finds one rule and no transactions.
  EXPECT_EQ(call("rules_delete", R"({"ruleId":")" + bad + "\"}").text(), "1");
  EXPECT_EQ(call("rules_apply_all_retroactive").text(), R"({"rulesRun":1,"scanned":0,"matched":0,"applied":0})");
}

TEST_F(RulesCommands, PreviewReply) {
  with_db([](db::Connection& c) {
    tr::Seeder s(c);
    s.txn({.id = "a", .date = "2026-03-02", .merchant = "ACME"});
    s.txn({.id = "b", .date = "2026-03-01", .merchant = "Other"});
    return 0;
  });
  // With limit 1 the scan ends at the first match: scanned is 1 although two transactions are
  // stored, and limitHit is true. The amount of 1000 is the seeder's default.
  auto r = call("rules_preview_matches",
                R"({"args":{"condition":{"all_of":[{"field":"merchant_name","op":"equals_ci","value":"acme"}]},"limit":1}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(),
            R"({"scanned":1,"matched":1,"samples":[{"transactionId":"a","date":"2026-03-02","merchantName":"ACME",)"
            R"("rawDescription":null,"amountCents":1000}],"limitHit":true})");
}

TEST_F(RulesCommands, ApplyAllRunsEnabledRulesByPriority) {
  with_db([](db::Connection& c) {
    tr::Seeder s(c);
    s.txn({.id = "a", .merchant = "ACME"});
    s.txn({.id = "b", .merchant = "Other"});
    s.txn({.id = "u", .merchant = "acme"});
    // A category set by the user must survive: the acme rule matches u but does not apply to it.
    s.overlay({.txn = "u", .user_category = "Mine", .categorized_by = "user"});
    return 0;
  });
  EXPECT_EQ(call("rules_apply_all_retroactive").text(), R"({"rulesRun":0,"scanned":0,"matched":0,"applied":0})");
  // Created first but given the higher number, so creation order and priority order differ. Had
  // this rule run first, a would have received the tax category.
  create(R"({"name":"all","priority":2,"condition":{"all_of":[{"field":"date","op":"is_not_null"}]},"action":{"set_tax_category":"misc"}})");
  create(R"({"name":"acme","priority":1,"condition":{"all_of":[{"field":"merchant_name","op":"equals_ci","value":"acme"}]},)"
         R"("action":{"set_user_category":"Shopping"}})");
  // Priority 0 would put this rule ahead of the others and it matches every seeded transaction, so
  // the category Never would show up if disabled rules ran.
  create(R"({"name":"off","priority":0,"enabled":false,"condition":{"any_of":[{"field":"date","op":"is_not_null"}]},"action":{"set_user_category":"Never"}})");
  auto r = call("rules_apply_all_retroactive");
  ASSERT_TRUE(r.ok) << r.error();
  // acme: 3 scanned, 2 matched (a, u), 1 applied; all: 3 scanned, 3 matched, 1 applied (b).
  EXPECT_EQ(r.text(), R"({"rulesRun":2,"scanned":6,"matched":5,"applied":2})");
  with_db([](db::Connection& c) {
    EXPECT_EQ(tr::stored_overlay(c, "a").user_category, "Shopping");
    EXPECT_FALSE(tr::stored_overlay(c, "a").tax_category);
    EXPECT_EQ(tr::stored_overlay(c, "b").tax_category, "misc");
    EXPECT_EQ(tr::stored_overlay(c, "u").user_category, "Mine");
    // Both rules that ran are stamped with last_applied_at, which leaves the disabled one as the
    // single NULL.
    EXPECT_EQ(tr::count(c, "SELECT COUNT(*) FROM categorization_rules WHERE last_applied_at IS NULL"), 1);
    return 0;
  });
}

TEST_F(RulesCommands, ApplyAllFailureIsLoggedWithTheRule) {
  with_db([](db::Connection& c) {
    tr::Seeder(c).txn({.id = "a", .merchant = "ACME"});
    // The trigger aborts inserts into transaction_overlays, so the rule matches but its result
    // cannot be stored.
    return c.execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON transaction_overlays BEGIN SELECT RAISE(ABORT, 'refused'); END;")
        .has_value();
  });
  const std::string id = create(kAcmeRule);
  log::CaptureSink sink;
  EXPECT_EQ(call("rules_apply_all_retroactive").error(), "internal_error");
  auto events = sink.find("rules_apply_all_retroactive: apply", "tobrink_lib::commands::rules");
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].field("error"));
  // The log entry carries the rule's id in front of the database's own text, which the reply
  // withholds.
  EXPECT_EQ(*events[0].field("error"), "rule " + id + ": refused");
}
