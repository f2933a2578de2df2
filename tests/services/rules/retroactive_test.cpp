/*
 * Applies stored rules to transactions already in a database and reads back the overlays, counts
 * and timestamps they leave. The fixture opens a fresh schema, seeds accounts and a user, and
 * fixes the clock, so each stamp is a known text. A test seeds its rows, creates rules through the
 * store, runs one rule or a whole list, and then looks at the overlay per transaction. Between
 * them the tests cover precedence, the user's own edits, recent firings, previews and rollback.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/rules/firings.hpp"
#include "services/rules/retroactive.hpp"
#include "services/rules/rule_store.hpp"
#include "services/rules/rules_db.hpp"

using namespace tobrink;
using namespace tobrink::services::rules;
namespace tr = tobrink::testing::rules;

namespace {

class Retroactive : public ::testing::Test {
 protected:
  // The clock is fixed before any rule exists, so creation and firing times are both known.
  Retroactive() : conn(tr::schema_db()), seed(conn) {
    seed.standard_accounts();
    user = seed.local_user();
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1)));
  }
  // Releases the process-wide clock, which would otherwise stay at the last fixed day for the
  // tests that follow.
  ~Retroactive() override { core::set_fixed_now(std::nullopt); }

  // Goes through create_rule like a real rule, so the id is generated and has to be taken from the
  // returned rule. Both JSON texts must parse, since they are dereferenced unchecked.
  CategorizationRule rule(const std::string& condition, const std::string& action, int64_t priority,
                          bool enabled = true) {
    CreateRuleInput in;
    in.name = "r";
    in.priority = priority;
    in.enabled = enabled;
    in.condition = *json::from_text<RuleCondition>(condition);
    in.action = *json::from_text<RuleAction>(action);
    auto r = create_rule(conn, user, in);
    EXPECT_TRUE(r) << error_text(r.error());
    return *r;
  }

  // A failed run is recorded as a test failure and returned as zero counts, so the checks after it
  // can still run.
  RuleApplyStats apply(const CategorizationRule& r) {
    auto stats = apply_rule_retroactively(conn, user, r.id);
    EXPECT_TRUE(stats) << (stats ? "" : stats.error().message());
    return stats.value_or(RuleApplyStats{});
  }

  // Declaration order matters: members are built in this order, and seed is constructed from conn.
  db::Connection conn;
  tr::Seeder seed;
  int64_t user = 0;
};

// Ignores case and matches anywhere in the name, so "ACME Store", "Acme" and "acme" all qualify.
constexpr const char* kAcme = R"({"all_of":[{"field":"merchant_name","op":"contains_ci","value":"acme"}]})";

}  // namespace

TEST_F(Retroactive, WritesTheActionAndStampsTheRule) {
  seed.txn({.id = "t1", .merchant = "ACME Store"});
  seed.txn({.id = "t2", .merchant = "Other"});
  seed.txn({.id = "t3", .merchant = "acme", .removed = true});
  const auto r = rule(kAcme, R"({"set_user_category":"Shopping","set_tax_category":"charity","mark_excluded":true})", 1);
  const auto stats = apply(r);
  // The removed t3 is not even scanned, although its merchant would match.
  EXPECT_EQ(stats.scanned, 2u);
  EXPECT_EQ(stats.matched, 1u);
  EXPECT_EQ(stats.applied, 1u);
  const auto o = tr::stored_overlay(conn, "t1");
  EXPECT_EQ(o.user_category, "Shopping");
  EXPECT_EQ(o.tax_category, "charity");
  EXPECT_EQ(o.excluded, 1);
  EXPECT_EQ(o.categorized_by, "rule");
  EXPECT_EQ(o.rule_id, r.id);
  // A row that does not match gets no overlay at all, not an empty one.
  EXPECT_FALSE(tr::stored_overlay(conn, "t2").exists);
  EXPECT_FALSE(tr::stored_overlay(conn, "t3").exists);
  // The stamp is the fixed clock's time, in UTC with milliseconds.
  EXPECT_EQ((*get_rule(conn, user, r.id))->last_applied_at, "2026-03-01T00:00:00.000Z");
}

TEST_F(Retroactive, LowerPriorityNumberWinsAndUserRowsStayUntouched) {
  seed.txn({.id = "t1", .merchant = "Acme"});
  seed.txn({.id = "t2", .merchant = "Acme"});
  // categorized_by "user" is what protects this row, as the rule below would otherwise replace its
  // category.
  seed.overlay({.txn = "t2", .user_category = "Mine", .categorized_by = "user"});
  const auto first = rule(kAcme, R"({"set_user_category":"First"})", 1);
  // Its condition matches both rows through the amount, so only precedence can keep it from
  // writing.
  const auto second = rule(R"({"all_of":[{"field":"amount_cents","op":">","value":0}]})", R"({"set_user_category":"Second"})", 2);
  // Priority 0 would put this rule ahead of the other two if it were enabled.
  const auto disabled = rule(kAcme, R"({"set_user_category":"Never"})", 0, false);

  const auto s1 = apply(first);
  // matched counts rows that meet the condition, even those the rule may not write, so it can
  // exceed applied.
  EXPECT_EQ(s1.matched, 2u);
  EXPECT_EQ(s1.applied, 1u);  // t2 is the user's
  const auto s2 = apply(second);
  EXPECT_EQ(s2.matched, 2u);
  EXPECT_EQ(s2.applied, 0u);  // pre-empted on both; the disabled rule pre-empts nothing
  EXPECT_EQ(tr::stored_overlay(conn, "t1").user_category, "First");
  EXPECT_EQ(tr::stored_overlay(conn, "t2").user_category, "Mine");
  EXPECT_EQ(tr::stored_overlay(conn, "t2").categorized_by, "user");

  // Only a rule that claimed a row is stamped as fired: one pre-empted everywhere or
  // disabled (matching nothing) keeps its stamp.
  const auto s3 = apply(disabled);
  // A disabled rule still scans the rows but matches none of them.
  EXPECT_EQ(s3.scanned, 2u);
  EXPECT_EQ(s3.matched, 0u);
  for (const auto* r : {&first, &second, &disabled})
    EXPECT_EQ((*get_rule(conn, user, r->id))->last_applied_at.has_value(), r == &first) << r->name;
}

TEST_F(Retroactive, NotesAreAddedOnceAndKeepTheExistingOnes) {
  seed.txn({.id = "t1", .merchant = "Acme"});
  // This overlay has a category but no categorized_by, so it is open to rules, unlike one marked
  // as the user's.
  seed.overlay({.txn = "t1", .user_category = "Shopping", .note = "mine"});
  const auto r = rule(kAcme, R"({"add_note":"from rule"})", 1);
  apply(r);
  // The second run finds its line already in the note and adds nothing.
  apply(r);
  const auto o = tr::stored_overlay(conn, "t1");
  EXPECT_EQ(o.user_note, "mine\nfrom rule");
  // The rule sets no category, so the stored one stays, even though adding the note marks the row
  // as the rule's.
  EXPECT_EQ(o.user_category, "Shopping");
  EXPECT_EQ(o.categorized_by, "rule");

  EXPECT_EQ(note_with_rule_note(std::nullopt, "n"), "n");
  EXPECT_EQ(note_with_rule_note("n\nother", "n"), "n\nother");
  EXPECT_EQ(note_with_rule_note("a\nn\nb", "n"), "a\nn\nb");
  // Notes are compared by whole lines: "an" contains the letter n but no line equal to "n", so the
  // note is added.
  EXPECT_EQ(note_with_rule_note("an", "n"), "an\nn");
}

TEST_F(Retroactive, BlankNoteAndFalseExclusionDoNotClaimTheRow) {
  seed.txn({.id = "t1", .merchant = "Acme"});
  seed.overlay({.txn = "t1", .excluded = 1});
  const auto r = rule(kAcme, R"({"add_note":"  ","mark_excluded":false})", 1);
  // The row counts as applied although the action has nothing to write: the note is only blanks,
  // and a false mark_excluded sets nothing.
  EXPECT_EQ(apply(r).applied, 1u);
  const auto o = tr::stored_overlay(conn, "t1");
  // False does not clear an exclusion that is already there.
  EXPECT_EQ(o.excluded, 1);
  EXPECT_FALSE(o.categorized_by);
  EXPECT_FALSE(o.user_note);
  EXPECT_FALSE((*get_rule(conn, user, r.id))->last_applied_at) << "a row it does not claim is no firing";
}

// A run today over rows dated last year is a firing today: the count agrees with the
// rule's "last fired" stamp, and a row dated yesterday that the rule wrote long ago is
// no recent firing.
TEST_F(Retroactive, FiringsAreCountedByWhenTheRuleFired) {
  using std::chrono::days;
  // The same instant the fixture fixed, so the questions below are measured from the moment the
  // rule fires.
  const auto run_day = core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1));
  seed.txn({.id = "old-row", .date = "2025-06-01", .merchant = "Acme"});
  seed.txn({.id = "older-row", .date = "2024-11-20", .merchant = "Acme"});
  const auto r = rule(kAcme, R"({"set_user_category":"Shopping"})", 1);
  apply(r);
  const auto stamp = (*get_rule(conn, user, r.id))->last_applied_at;
  ASSERT_TRUE(stamp);

  struct Case {
    const char* when;
    core::TimePoint asked;
    std::vector<std::string> listed;
  };
  // The window is measured from the firing time to the time asked about: 29 days later both rows
  // are listed, 31 days later neither is. Rows from 2025 and 2024 would be missing from the first
  // case if their own dates counted.
  for (const Case& c : {Case{"a minute after the run", run_day + std::chrono::minutes(1), {"old-row", "older-row"}},
                        Case{"29 days after", run_day + days(29), {"old-row", "older-row"}},
                        Case{"31 days after", run_day + days(31), {}}}) {
    auto firings = recent_rule_firings(conn, user, c.asked);
    ASSERT_TRUE(firings) << c.when;
    std::vector<std::string> ids;
    for (const auto& f : *firings) {
      ids.push_back(f.transaction_id);
      EXPECT_EQ(f.rule_id, r.id) << c.when;
      EXPECT_EQ(f.fired_at, *stamp) << c.when;
      EXPECT_EQ(f.user_category, "Shopping") << c.when;
    }
    // Sorted so that only which rows are listed is checked, not their order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.listed) << c.when;
  }

  // Forty days on, a new row dated yesterday is run over again: only the rows of that run
  // count, each once, at the new time; a row the user took over is the user's, not a firing.
  core::set_fixed_now(run_day + days(40));
  seed.txn({.id = "new-row", .date = "2026-04-09", .merchant = "Acme"});
  // Imitates the user taking the row over: the category becomes theirs and the link to the rule is
  // cleared, so the next run must leave the row alone.
  ASSERT_TRUE(conn.execute("UPDATE transaction_overlays SET user_category = 'Mine', categorized_by = 'user', "
                           "categorized_by_rule_id = NULL WHERE transaction_id = 'older-row'"));
  apply(r);
  auto firings = recent_rule_firings(conn, user, run_day + days(40));
  ASSERT_TRUE(firings);
  std::vector<std::string> ids;
  for (const auto& f : *firings) ids.push_back(f.transaction_id);
  std::sort(ids.begin(), ids.end());
  // old-row was written again and is listed once, under the new time; its first firing is not kept
  // as a second entry.
  EXPECT_EQ(ids, (std::vector<std::string>{"new-row", "old-row"}));
  // 40 days after 2026-03-01 is 2026-04-10.
  EXPECT_EQ(firings->front().fired_at, "2026-04-10T00:00:00.000Z");
}

TEST_F(Retroactive, UnknownRuleIsNotFound) {
  auto stats = apply_rule_retroactively(conn, user, "rule_x");
  // An unknown id is an error, not a run with zero counts.
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error(), core::Status::not_found("rule rule_x not found"));
}

TEST_F(Retroactive, PreviewClampsAndSamplesNewestFirst) {
  // m0 to m5 share 2026-02-01, and m6 to m11 take 2026-02-02 to 2026-02-07. i - 4 stays a single
  // digit, so the "0" before it gives a valid date.
  for (int i = 0; i < 12; ++i)
    seed.txn({.id = "m" + std::to_string(i), .date = i < 6 ? "2026-02-01" : "2026-02-0" + std::to_string(i - 4),
              .merchant = "Acme"});
  // The newest live row does not match: it raises scanned to 13 but must not appear among the
  // samples.
  seed.txn({.id = "z", .date = "2026-03-01", .merchant = "Other"});
  seed.txn({.id = "gone", .date = "2026-03-02", .merchant = "Acme", .removed = true});
  RulesPreviewMatchesArgs args;
  args.condition = *json::from_text<RuleCondition>(kAcme);
  auto p = preview_matches(conn, user, args);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->scanned, 13);
  EXPECT_EQ(p->matched, 12);
  EXPECT_FALSE(p->limit_hit);
  // Samples stop at 10 while matched still reports all 12.
  ASSERT_EQ(p->samples.size(), 10u);
  EXPECT_EQ(p->samples[0].transaction_id, "m11");  // 2026-02-07
  EXPECT_EQ(p->samples[5].transaction_id, "m6");   // 2026-02-02
  EXPECT_EQ(p->samples[6].transaction_id, "m0");   // 2026-02-01, ids ascending
  EXPECT_EQ(p->samples[9].transaction_id, "m3");

  // Limits below 1 are raised to 1, so one row is scanned, and limit_hit tells that the scan
  // stopped at the limit.
  for (int64_t limit : {0, -4}) {
    args.limit = limit;
    p = preview_matches(conn, user, args);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->scanned, 1);
    EXPECT_TRUE(p->limit_hit);
  }
  args.limit = 100000;
  EXPECT_EQ(preview_matches(conn, user, args)->scanned, 13);

  // Back to the default limit, so only the dates narrow the scan.
  args.limit.reset();
  args.start_date = "2026-02-02";
  args.end_date = "2026-02-05";
  p = preview_matches(conn, user, args);
  ASSERT_TRUE(p);
  // Both ends count: m6 to m9, dated 2026-02-02 to 2026-02-05.
  EXPECT_EQ(p->scanned, 4);
  EXPECT_EQ(json::dump(json::to_value(p->samples[0])),
            R"({"transactionId":"m9","date":"2026-02-05","merchantName":"Acme","rawDescription":null,"amountCents":1000})");
}

TEST_F(Retroactive, EqualPrioritiesWriteInCreationOrderInOnePass) {
  seed.txn({.id = "t1", .merchant = "Acme"});
  // Only this row has the category the third rule asks for, so that rule matches once.
  seed.txn({.id = "t2", .merchant = "Acme", .category = "x"});
  // The clock moves a second between rules of equal priority, so their creation times differ and
  // fix the order they run in.
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::seconds(1)));
  const auto a = rule(kAcme, R"({"set_user_category":"A","add_note":"a","set_tax_category":"ta"})", 5);
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::seconds(2)));
  const auto b = rule(kAcme, R"({"set_user_category":"B","add_note":"b"})", 5);
  // Priority 9 comes after both others, and they already match t2, so this rule is pre-empted
  // there.
  const auto c = rule(R"({"all_of":[{"field":"plaid_category","op":"equals","value":"x"}]})",
                      R"({"mark_excluded":true})", 9);
  auto rules = list_rules(conn, user);
  ASSERT_TRUE(rules);
  // Takes the whole list in one call, and the counts come back in the order of the rules.
  auto stats = apply_rules_retroactively(conn, user, *rules);
  ASSERT_TRUE(stats) << stats.error();
  ASSERT_EQ(stats->size(), 3u);
  EXPECT_EQ((*stats)[0].rule_id, a.id);
  EXPECT_EQ((*stats)[1].rule_id, b.id);
  EXPECT_EQ((*stats)[2].matched, 1u);
  EXPECT_EQ((*stats)[2].applied, 0u);  // pre-empted on t2
  // Equal priorities do not pre-empt each other: both rules write, and the later one wins where
  // they overlap. So the category and rule id are b's, the notes are joined as "a\nb", and the tax
  // category stays a's because b sets none. The exclusion stays 0, as the third rule wrote
  // nothing.
  for (const char* id : {"t1", "t2"}) {
    const auto o = tr::stored_overlay(conn, id);
    EXPECT_EQ(o.user_category, "B") << id;
    EXPECT_EQ(o.tax_category, "ta") << id;
    EXPECT_EQ(o.user_note, "a\nb") << id;
    EXPECT_EQ(o.rule_id, b.id) << id;
    EXPECT_EQ(o.excluded, 0) << id;
  }
}

TEST_F(Retroactive, AFailedWriteLeavesTheRunUnwritten) {
  seed.txn({.id = "t1", .merchant = "Acme"});
  seed.txn({.id = "t2", .merchant = "Acme"});
  // The trigger refuses the overlay for t2 alone, so the run fails partway through its rows, while
  // nothing stands in the way of writing t1.
  ASSERT_TRUE(conn.execute_batch(
      "CREATE TRIGGER refuse_t2 BEFORE INSERT ON transaction_overlays WHEN NEW.transaction_id = 't2' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  const auto r = rule(kAcme, R"({"set_user_category":"A"})", 1);
  auto rules = list_rules(conn, user);
  auto stats = apply_rules_retroactively(conn, user, *rules);
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().code, core::Code::database);
  // The detail starts with the rule's id, which tells the caller of a run over many rules which
  // one failed.
  EXPECT_TRUE(stats.error().detail.starts_with("rule " + r.id + ": ")) << stats.error().detail;
  // The run is a single transaction, so neither the write to t1 nor the rule's stamp survives the
  // failure.
  EXPECT_FALSE(tr::stored_overlay(conn, "t1").exists);
  EXPECT_FALSE((*get_rule(conn, user, r.id))->last_applied_at);
  // Back in autocommit, meaning the transaction was closed; left open, it would take in whatever
  // the connection writes next.
  EXPECT_TRUE(conn.is_autocommit());
}
