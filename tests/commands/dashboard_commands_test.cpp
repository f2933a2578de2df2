/*
 * Drives the dashboard commands by name with JSON arguments and compares their replies, mostly as
 * exact text, so field order and null handling are pinned too. Tests on the fixture seed rows with
 * raw SQL, run a command, then read the result from the reply or from the stored row. Time comes
 * from a fixed clock that starts at 09:00 UTC on 10 March 2026, which the timestamps and the
 * overdue bill depend on. The last test works without the fixture because it needs a handle with
 * no open database.
 */
#include <gtest/gtest.h>

#include "commands/dashboard_fixture.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
using tobrink::testing::dashboard::at;
using tobrink::testing::dashboard::Dashboard;

namespace {

TEST_F(Dashboard, TouchAnswersThePreviousVisit) {
  auto get = call("dashboard_briefing_state_get");
  ASSERT_TRUE(get.ok);
  EXPECT_EQ(get.text(), R"({"lastViewAt":null,"dismissedIds":[]})");
  EXPECT_EQ(settings_rows(), 0);  // reading creates no row

  // Touch replies with the visit stored before it and then stores the current time, so the first
  // reply is null.
  auto first = call("dashboard_briefing_state_touch");
  ASSERT_TRUE(first.ok) << first.error();
  EXPECT_EQ(first.text(), "null");
  // Moving the clock a day separates old from new: the second touch answers 10 March while the
  // following get shows 11 March. With an unmoved clock both would read the same.
  core::set_fixed_now(at(2026, 3, 11, 9));
  auto second = call("dashboard_briefing_state_touch");
  EXPECT_EQ(second.text(), R"("2026-03-10T09:00:00.000Z")");
  EXPECT_EQ(call("dashboard_briefing_state_get").text(),
            R"({"lastViewAt":"2026-03-11T09:00:00.000Z","dismissedIds":[]})");
}

TEST_F(Dashboard, DismissedIds) {
  // Elements that are not strings are skipped one by one, so 1 and null drop out while "a" and "b"
  // keep their order.
  sql("INSERT INTO user_settings (user_id, dismissed_attention_ids_json) VALUES (1, '[\"a\",1,null,\"b\"]')");
  EXPECT_EQ(call("dashboard_briefing_state_get").text(), R"({"lastViewAt":null,"dismissedIds":["a","b"]})");

  // An object, a bare string, and a valid array with text after it. Each reads as an empty list
  // and not as an error, so a damaged column can't block the page.
  struct Case {
    const char* stored;
  } unreadable[] = {{"{\"a\":1}"}, {"\"a\""}, {"[\"a\"] x"}};
  for (const auto& c : unreadable) {
    with_db([&](db::Connection& conn) {
      ledger::check(conn.execute("UPDATE user_settings SET dismissed_attention_ids_json = ?1", {c.stored}), "set");
      return 0;
    });
    EXPECT_EQ(call("dashboard_briefing_state_get").text(), R"({"lastViewAt":null,"dismissedIds":[]})") << c.stored;
  }

  // Set replaces the unreadable text left by the last case and drops repeats, keeping the first:
  // x, y, x becomes x, y.
  ASSERT_TRUE(call("dashboard_briefing_state_set_dismissed", R"({"ids":["x","y","x"]})").ok);
  EXPECT_EQ(stored_ids(), R"(["x","y"])");
  ASSERT_TRUE(call("dashboard_briefing_state_set_dismissed", R"({"ids":[]})").ok);
  EXPECT_EQ(stored_ids(), "[]");

  // The repeat is seeded by SQL because set would have removed it. It shows whether add rewrote
  // the column: adding "a" leaves both copies, while adding "b" writes the list again without the
  // repeat.
  sql("UPDATE user_settings SET dismissed_attention_ids_json = '[\"a\",\"a\"]'");
  ASSERT_TRUE(call("dashboard_briefing_state_add_dismissed", R"({"id":"a"})").ok);
  EXPECT_EQ(stored_ids(), R"(["a","a"])");  // already there: nothing written
  ASSERT_TRUE(call("dashboard_briefing_state_add_dismissed", R"({"id":"b"})").ok);
  EXPECT_EQ(stored_ids(), R"(["a","b"])");

  // Remove follows the same pattern: an id that isn't in the list leaves the text alone, and one
  // that is loses all its copies, so a, b, a becomes b.
  sql("UPDATE user_settings SET dismissed_attention_ids_json = '[\"a\",\"b\",\"a\"]'");
  ASSERT_TRUE(call("dashboard_briefing_state_remove_dismissed", R"({"id":"z"})").ok);
  EXPECT_EQ(stored_ids(), R"(["a","b","a"])");
  ASSERT_TRUE(call("dashboard_briefing_state_remove_dismissed", R"({"id":"a"})").ok);
  EXPECT_EQ(stored_ids(), R"(["b"])");

  EXPECT_FALSE(call("dashboard_briefing_state_add_dismissed", R"({"id":5})").ok);
}

TEST_F(Dashboard, WhatChangedSince) {
  // The point used below is 10:00:00 on 5 March. Item i1 was linked one second after it and i2 an
  // hour before, so one of them counts.
  sql("INSERT INTO plaid_items (user_id, item_id, access_token, status, linked_at) VALUES "
      "(1, 'i1', '', 'active', '2026-03-05T10:00:01Z'), (1, 'i2', '', 'active', '2026-03-05T09:00:00Z')");
  sql("INSERT INTO accounts (id, user_id, plaid_item_id, name, type) VALUES ('acc', 1, 1, 'Checking', 'depository')");
  // Transactions count by `date`, which has no time of day: t1 on the day of the point is left out
  // and t2 on the next day is counted. The 'x' in `first_seen_at` sorts after any digit, so
  // counting by that column would give 2.
  sql("INSERT INTO transactions_raw (id, user_id, account_id, date, amount_cents, raw_description, first_seen_at, last_synced_at) VALUES "
      "('t1', 1, 'acc', '2026-03-05', 100, 'a', 'x', 'x'), ('t2', 1, 'acc', '2026-03-06', 100, 'b', 'x', 'x')");
  // `total` is 0 in each row, so a nonzero difference can come only from `total_cents`.
  sql("INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, total_cents, breakdown) VALUES "
      "(1, '2026-03-01T00:00:00.000Z', 0, 0, 0, 100000, '[]'), (1, '2026-03-05T10:00:00Z', 0, 0, 0, 150000, '[]'), "
      "(1, '2026-03-09T00:00:00.000Z', 0, 0, 0, 130000, '[]')");

  // Without a point nothing is compared, and the counts stay 0 although matching rows exist.
  auto none = call("dashboard_what_changed");
  ASSERT_TRUE(none.ok) << none.error();
  EXPECT_EQ(none.text(),
            R"({"sinceIso":null,"netWorthDeltaCents":0,"newTransactionsCount":0,"institutionsReconnectedCount":0,"billsFlippedOverdueCount":0,"hasAnythingMaterial":false})");

  // The snapshot stored without milliseconds sorts after the point ("Z" > "."), so the
  // one of 1 March is the point's total.
  auto since = call("dashboard_what_changed", R"({"sinceIso":"2026-03-05T10:00:00.000Z"})");
  // The latest total minus the one at the point: 130000 - 100000 = 30000. Taking the 5 March
  // snapshot as the base would give -20000.
  EXPECT_EQ(since.text(),
            R"({"sinceIso":"2026-03-05T10:00:00.000Z","netWorthDeltaCents":30000,"newTransactionsCount":1,"institutionsReconnectedCount":1,"billsFlippedOverdueCount":0,"hasAnythingMaterial":true})");

  // No snapshot is as old as this point, so the difference is 0 and not the full 130000.
  auto early = call("dashboard_what_changed", R"({"sinceIso":"2026-02-01T00:00:00.000Z"})");
  EXPECT_NE(early.text().find(R"("netWorthDeltaCents":0,)"), std::string::npos) << early.text();

  // An empty `sinceIso` is not treated like a missing one: both transactions and both items count.
  auto empty = call("dashboard_what_changed", R"({"sinceIso":""})");
  EXPECT_NE(empty.text().find(R"("newTransactionsCount":2,"institutionsReconnectedCount":2,)"), std::string::npos)
      << empty.text();
}

TEST_F(Dashboard, OnlyEnabledBillsCountAsOverdue) {
  // The two bills share cadence, amount and last match, more than five months back, and differ in
  // `enabled`, so the count of 1 comes from that flag. No other change is seeded, so the overdue
  // bill alone makes the result material.
  sql("INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, expected_amount_cents, enabled, "
      "source, last_matched_date, created_at, updated_at) VALUES "
      "('b1', 1, 'Gym', 'gym', 'monthly', 1000, 1, 'manual', '2025-10-01', 'x', 'x'), "
      "('b2', 1, 'Old', 'old', 'monthly', 1000, 0, 'manual', '2025-10-01', 'x', 'x')");
  auto w = call("dashboard_what_changed", R"({"sinceIso":"2026-03-10T00:00:00.000Z"})");
  ASSERT_TRUE(w.ok) << w.error();
  EXPECT_NE(w.text().find(R"("billsFlippedOverdueCount":1,"hasAnythingMaterial":true)"), std::string::npos) << w.text();
}

TEST_F(Dashboard, EvaluateAttentionRules) {
  // Sections absent from the snapshot are accepted and raise no attention items.
  EXPECT_EQ(call("dashboard_evaluate_attention_rules", R"({"args":{"snapshot":{}}})").text(), "[]");
  // A bill that can't be read rejects the whole snapshot instead of being skipped. Just the start
  // of the message is compared, leaving the detail after the colon free to change.
  auto bad = call("dashboard_evaluate_attention_rules",
                  R"({"args":{"snapshot":{"recurringBills":{"items":[{"id":"1","description":"x","status":"overdue","averageAmountCents":1}]}}}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.error().starts_with("invalid args `args` for command `dashboard_evaluate_attention_rules`: "))
      << bad.error();
}

TEST_F(Dashboard, BriefingOfAUserWithNoData) {
  auto b = call("dashboard_assemble_briefing");
  ASSERT_TRUE(b.ok) << b.error();
  // The full text is compared, including `federal`: its parts report "data-missing" with null
  // results but still carry defaults such as 0.05 and `maxYears` 6.
  EXPECT_EQ(b.text(),
            R"({"emptyState":"zero-data","greeting":{"displayName":null,"email":"local@example.invalid","lastSyncedAt":null,"anyNeedsAttention":false,"degradedInstitutionName":null},"netWorth":null,"federal":{"tsp":{"status":"data-missing","balanceCents":null,"contributionPct":0.05,"projectionAt62Cents":null,"matchFullAt":0.05},"fers":{"status":"data-missing","annualProjectionCents":null,"mraDateIso":null,"yearsToMra":null,"basis":"mra_estimate","annuityStartIso":null},"pslf":{"status":"data-missing","qualifyingPayments":null,"forgivenessProjectedIso":null},"slrp":{"status":"data-missing","currentYear":null,"maxYears":6,"receivedCents":0,"gapYearCount":0}},"attention":[],"next7Days":[],"whatChanged":{"sinceIso":null,"netWorthDeltaCents":0,"newTransactionsCount":0,"institutionsReconnectedCount":0,"billsFlippedOverdueCount":0,"hasAnythingMaterial":false},"goals":{"items":[]},"ai":{"lastRunIso":null,"body":null},"accountHealth":{"degradedInstitutions":[]},"syncStatus":{"totalItems":0,"activeItems":0,"needsAttentionItems":0,"disconnectedItems":0,"lastSyncedAt":null,"importedAccounts":0,"syncFailedItems":0},"briefingState":{"lastViewAt":null,"dismissedIds":[]}})");
}

TEST_F(Dashboard, BriefingFailsWholeOnADatabaseErrorAndFreesTheLock) {
  // One missing table is enough to fail the briefing; no partial reply with an empty `ai` section
  // is given. The caller sees a general code, not the database's message.
  sql("DROP TABLE ai_interactions");
  auto b = call("dashboard_assemble_briefing");
  EXPECT_EQ(b.error(), "internal_error");
  EXPECT_TRUE(call("dashboard_briefing_state_get").ok);  // the lock is free again
}

TEST(DashboardClosed, AnswersDbNotOpen) {
  tobrink::testing::IpcHarness h;
  // The handle is registered but holds no connection, so the commands find it and must report the
  // closed database themselves. `dashboard_what_changed` does so even without `sinceIso`, where an
  // open database would give zeros.
  auto handle = std::make_shared<db::DbHandle>();
  h.app.manage(handle);
  EXPECT_EQ(h.call("dashboard_briefing_state_get", "{}").error(), "db_not_open");
  EXPECT_EQ(h.call("dashboard_what_changed", "{}").error(), "db_not_open");
}

}  // namespace
