/*
 * Checks the commands that record and read net worth snapshots, using a ledger database with two
 * users and three linked items in different states. The clock starts one second before midnight
 * UTC, so a small step forward reaches the next date. Tests add accounts or insert snapshot rows
 * directly, call a command and compare the reply, and in some cases the stored rows. They cover
 * which accounts count, the one-row-per-date rule, older rows, list limits and a closed database.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/transactions/ledger_ipc.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;

namespace {

using namespace std::chrono;

core::TimePoint moment(int y, unsigned m, unsigned d, int h, int min, int s) {
  return core::TimePoint(sys_days(year(y) / m / d)) + hours(h) + minutes(min) + seconds(s);
}

class NetWorth : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    core::set_fixed_now(moment(2026, 3, 15, 23, 59, 59));
    open();
    // The accounts refer to these items by insertion order: 1 is active, 2 awaits reauthorisation
    // and 3 is disconnected. Item 1 has no institution, which the breakdown shows as "Bank".
    with_db([](db::Connection& c) {
      ledger::add_user(c, "local@example.invalid");
      ledger::add_user(c, "other@example.invalid");
      ledger::check(c.execute("INSERT INTO plaid_items (user_id, item_id, access_token, status, institution) VALUES "
                              "(1, 'live', '', 'active', NULL), (1, 'reauth', '', 'pending_reauth', 'CU'), "
                              "(1, 'gone', '', 'disconnected', 'Old')"),
                    "items");
      return 0;
    });
  }
  void TearDown() override { core::set_fixed_now(std::nullopt); }

  // The account belongs to user 1. An empty balance is stored as NULL, and included = 0 keeps the
  // account out of the totals.
  void account(const char* id, int64_t item, const char* type, std::optional<int64_t> current,
               std::optional<int64_t> available, int included = 1) {
    with_db([&](db::Connection& c) {
      ledger::check(c.execute("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, current_balance_cents, "
                              "available_balance_cents, included_in_aggregations) VALUES (?1, 1, ?2, 'A', ?3, ?4, ?5, ?6)",
                              {id, item, type, current, available, included}),
                    "account");
      return 0;
    });
  }
  // Counts the rows of all users, so an unexpected write for the other user would show too.
  int64_t rows() {
    return with_db([](db::Connection& c) { return ledger::query_i64(c, "SELECT COUNT(*) FROM net_worth_snapshots"); });
  }
};

}  // namespace

// The two accounts are left out for different reasons, one by its flag and one by its disconnected
// item. With nothing to count, no row of zeros is written.
TEST_F(NetWorth, EnsureTodaysSkipsWithoutCountedAccounts) {
  account("out", 1, "depository", 5000, std::nullopt, 0);
  account("old", 3, "depository", 5000, std::nullopt);
  auto r = call("net_worth_ensure_todays");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"({"status":"skipped_no_accounts"})");
  EXPECT_EQ(rows(), 0);
}

// An item awaiting reauthorisation still counts. The type match is case-sensitive, so "Depository"
// lands among the liabilities: 12345 - (50000 + 100) = -37755 cents. The card contributes its
// current balance of 500.00, not the 100.00 available.
TEST_F(NetWorth, EnsureTodaysWritesOneRowPerUtcDate) {
  account("dep", 1, "depository", 12345, std::nullopt);
  account("card", 2, "credit", 50000, 10000);
  account("odd", 1, "Depository", 100, std::nullopt);

  auto first = call("net_worth_ensure_todays");
  ASSERT_TRUE(first.ok) << first.error();
  EXPECT_EQ(first.text(), R"({"status":"created","snapshotId":1,"total":-377.55})");
  // The columns are joined into one string so that a single comparison covers the whole row.
  const auto stored = with_db([](db::Connection& c) {
    return c.query_row("SELECT captured_at, total_cents, assets_cents, liabilities_cents, breakdown FROM "
                       "net_worth_snapshots",
                       {}, [](const db::Row& r) {
                         return *r.get_text(0) + "|" + std::to_string(*r.get_i64(1)) + "|" +
                                std::to_string(*r.get_i64(2)) + "|" + std::to_string(*r.get_i64(3)) + "|" +
                                *r.get_text(4);
                       });
  });
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored,
            "2026-03-15T23:59:59Z|-37755|12345|50100|"
            R"([{"name":"A","institution":"Bank","type":"depository","balance":123.45,"isAsset":true},)"
            R"({"name":"A","institution":"CU","type":"credit","balance":500.0,"isAsset":false},)"
            R"({"name":"A","institution":"Bank","type":"Depository","balance":1.0,"isAsset":false}])");

  // Balances change; the day's row is not refreshed.
  with_db([](db::Connection& c) { return c.execute("UPDATE accounts SET current_balance_cents = 1"); });
  // The reply repeats the stored total, although the accounts now hold one cent each.
  auto again = call("net_worth_ensure_todays");
  EXPECT_EQ(again.text(), R"({"status":"already_recorded","snapshotId":1,"total":-377.55})");
  EXPECT_EQ(rows(), 1);

  // A few seconds later it is another UTC date.
  core::set_fixed_now(moment(2026, 3, 16, 0, 0, 5));
  auto next_day = call("net_worth_ensure_todays");
  EXPECT_EQ(next_day.value.find("status")->as_string(), "created");
  EXPECT_EQ(rows(), 2);
}

// This row fills total and leaves total_cents unset, and its timestamp has a space and no Z, yet
// it still counts as today's. On reading, 1234.567 is rounded to 1234.57 and the unreadable
// breakdown becomes an empty list.
TEST_F(NetWorth, AlreadyRecordedReadsALegacyRowByTheReadingRule) {
  with_db([](db::Connection& c) {
    return c.execute("INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, breakdown) "
                     "VALUES (1, '2026-03-15 08:00:00', 1234.567, 0, 0, 'not json')");
  });
  // This account alone would total 1.00, so the reply shows that the existing row wins.
  account("dep", 1, "depository", 100, std::nullopt);
  EXPECT_EQ(call("net_worth_ensure_todays").text(), R"({"status":"already_recorded","snapshotId":1,"total":1234.57})");
  auto latest = call("net_worth_latest");
  ASSERT_TRUE(latest.ok) << latest.error();
  EXPECT_EQ(latest.text(), R"({"id":1,"userId":1,"capturedAt":"2026-03-15 08:00:00","total":1234.57,"assets":0.0,)"
                           R"("liabilities":0.0,"breakdown":[]})");
}

TEST_F(NetWorth, ListLimits) {
  with_db([](db::Connection& c) {
    auto st = c.prepare("INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, breakdown) "
                        "VALUES (?1, ?2, 0, 0, 0, '[]')");
    // Adding 10000 keeps each suffix at five digits, so text order matches insertion order and
    // 15099 is the newest.
    for (int i = 0; i < 5100; ++i) ledger::check(st->execute({1, "2026-01-01T00:00:" + std::to_string(10000 + i)}), "row");
    // Dated after all the others, this row would head the list if rows of another user were let
    // in.
    ledger::check(st->execute({2, "2099-01-01T00:00:00Z"}), "other user");
    return 0;
  });
  // A missing or null limit means 365 and a large one is cut to 5000, which the 5100 stored rows
  // can reveal. Zero is honoured as an empty list.
  const struct {
    const char* payload;
    std::size_t rows;
  } cases[] = {{"{}", 365}, {R"({"limit":null})", 365}, {R"({"limit":10000})", 5000}, {R"({"limit":0})", 0}, {R"({"limit":3})", 3}};
  for (const auto& c : cases) {
    auto r = call("net_worth_list", c.payload);
    ASSERT_TRUE(r.ok) << c.payload << " " << r.error();
    EXPECT_EQ(r.value.size(), c.rows) << c.payload;
  }
  auto three = call("net_worth_list", R"({"limit":3})");
  EXPECT_EQ(three.value.as_array()[0].find("capturedAt")->as_string(), "2026-01-01T00:00:15099");
  // A negative limit, or 4294967296, one past the largest unsigned 32-bit value, is refused and
  // not clamped.
  EXPECT_NE(call("net_worth_list", R"({"limit":-1})").error(), "");
  EXPECT_NE(call("net_worth_list", R"({"limit":4294967296})").error(), "");
}

// With no rows, latest gives null while list gives an empty array.
TEST_F(NetWorth, LatestIsNullWithoutRowsAndDbNotOpenWhenClosed) {
  EXPECT_EQ(call("net_worth_latest").text(), "null");
  EXPECT_EQ(call("net_worth_list").text(), "[]");
  { **db::lock_db_handle(*handle) = std::nullopt; }
  // Once the handle is emptied, all three commands must report the closed database.
  for (const char* c : {"net_worth_ensure_todays", "net_worth_list", "net_worth_latest"})
    EXPECT_EQ(call(c).error(), "db_not_open") << c;
}
