#include "services/dashboard/sections.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/dates/ymd.hpp"
#include "services/transactions/ledger_db.hpp"

using namespace tobrink;
using namespace tobrink::services::dashboard;
using namespace std::chrono;
namespace ledger = tobrink::testing::ledger;

namespace {

// A ledger with one user and one checking account ('c') to hold transactions.
db::Connection checking_ledger() {
  auto conn = ledger::open_ledger_db();
  ledger::add_user(conn, "local@example.invalid");
  ledger::check(conn.execute("INSERT INTO plaid_items (user_id, item_id, access_token, status) VALUES (1, 'i', '', 'active')"), "item");
  ledger::check(conn.execute("INSERT INTO accounts (id, user_id, plaid_item_id, name, type) VALUES ('c', 1, 1, 'Checking', 'depository')"), "acc");
  return conn;
}

}  // namespace

TEST(BriefingSections, BillDayHeldToTheMonthsLastDay) {
  struct Case {
    const char* today;
    int64_t day;
    const char* expected;
  } cases[] = {
      {"2026-01-28", 31, "2026-01-31"}, {"2026-02-01", 31, "2026-02-28"}, {"2026-01-28", 3, "2026-02-03"},
      {"2026-12-30", 2, "2027-01-02"},  {"2026-02-10", 0, "2026-03-01"},  {"2024-02-29", 30, "2024-02-29"},
  };
  for (const auto& c : cases) {
    auto today = *core::dates::parse_ymd_calendar(c.today);
    EXPECT_EQ(core::dates::format_ymd(next_bill_day(today, c.day)), c.expected) << c.today << " " << c.day;
  }
}

TEST(BriefingSections, HoldingsAndCategories) {
  auto conn = ledger::open_ledger_db();
  ledger::add_user(conn, "local@example.invalid");
  ledger::check(conn.execute("INSERT INTO plaid_items (user_id, item_id, access_token, status) VALUES (1, 'i', '', 'active')"), "item");
  ledger::check(conn.execute("INSERT INTO accounts (id, user_id, plaid_item_id, name, type) VALUES ('a', 1, 1, 'Brokerage', 'investment')"), "acc");
  EXPECT_FALSE(*top_holdings(conn, 1));
  ledger::check(conn.execute("INSERT INTO account_holdings (account_id, security_id, quantity, last_synced_at, ticker_symbol, security_name, "
                             "institution_value_cents) VALUES "
                             "('a', 's1', 1, 'x', 'VTI', 'A', 10000), ('a', 's2', 1, 'x', 'VTI', 'B', 20000), "
                             "('a', 's3', 1, 'x', NULL, 'Total Bond', 5000), ('a', 's4', 1, 'x', '', 'Named', 100), "
                             "('a', 's5', 1, 'x', NULL, NULL, 50), ('a', 's6', 1, 'x', 'X', NULL, 0)"),
                "holdings");
  auto h = top_holdings(conn, 1);
  ASSERT_TRUE(h && *h) << (h ? "" : h.error().detail);
  EXPECT_EQ((*h)->total_cents, 35150);
  ASSERT_EQ((*h)->top.size(), 4u);
  EXPECT_EQ((*h)->top[0].ticker_symbol, "VTI");
  EXPECT_EQ((*h)->top[0].security_name, "A");
  EXPECT_EQ((*h)->top[0].institution_value_cents, 30000);
  EXPECT_EQ((*h)->top[1].security_name, "Total Bond");
  EXPECT_EQ((*h)->top[2].ticker_symbol, "");  // the empty ticker is its own key
  EXPECT_FALSE((*h)->top[3].ticker_symbol);
  EXPECT_FALSE((*h)->top[3].security_name);

  ledger::check(conn.execute("INSERT INTO transactions_raw (id, user_id, account_id, date, amount_cents, plaid_category, "
                             "raw_description, first_seen_at, last_synced_at) VALUES "
                             "('t1', 1, 'a', '2026-01-05', 500, 'FOOD', 'x', 'x', 'x'), "
                             "('t2', 1, 'a', '2025-07-01', 1000, 'FOOD', 'x', 'x', 'x'), "
                             "('t3', 1, 'a', '2025-06-30', 9000, 'FOOD', 'x', 'x', 'x'), "
                             "('t4', 1, 'a', '2026-01-02', 500, 'other ', 'x', 'x', 'x'), "
                             "('t5', 1, 'a', '2025-08-02', 500, 'OTHER_OTHER', 'x', 'x', 'x'), "
                             "('t6', 1, 'a', '2026-01-03', 700, 'Travel', 'x', 'x', 'x')"),
                "txns");
  auto jan = category_spending_snapshot(conn, 1, core::TimePoint(sys_days(year(2026) / 1 / 20)));
  ASSERT_TRUE(jan && *jan);
  ASSERT_EQ((*jan)->size(), 1u);  // Travel has no trailing spending
  EXPECT_EQ((**jan)[0].category, "FOOD");
  EXPECT_EQ((**jan)[0].month_to_date_cents, 500);
  EXPECT_EQ((**jan)[0].trailing_6mo_average_cents, 166);  // 1,000 / 6; June 2025 is outside the window
  EXPECT_FALSE(*category_spending_snapshot(conn, 1, core::TimePoint(sys_days(year(2026) / 7 / 20))));
}

TEST(BriefingSections, YoungHistoryAveragedOverItsMonths) {
  auto conn = checking_ledger();
  // A flat premium since October, and January's on the 5th.
  ledger::check(conn.execute("INSERT INTO transactions_raw (id, user_id, account_id, date, amount_cents, plaid_category, "
                             "raw_description, first_seen_at, last_synced_at) VALUES "
                             "('i1', 1, 'c', '2025-10-05', 12836, 'Insurance', 'x', 'x', 'x'), "
                             "('i2', 1, 'c', '2025-11-05', 12836, 'Insurance', 'x', 'x', 'x'), "
                             "('i3', 1, 'c', '2025-12-05', 12836, 'Insurance', 'x', 'x', 'x'), "
                             "('i4', 1, 'c', '2026-01-05', 12836, 'Insurance', 'x', 'x', 'x')"),
                "txns");
  auto jan = category_spending_snapshot(conn, 1, core::TimePoint(sys_days(year(2026) / 1 / 20)));
  ASSERT_TRUE(jan && *jan);
  ASSERT_EQ((*jan)->size(), 1u);
  EXPECT_EQ((**jan)[0].trailing_6mo_average_cents, 12836);
  EXPECT_EQ((**jan)[0].trailing_months, 3);
  AttentionSnapshot snap;
  snap.category_spending = CategorySpendingSnapshot{**jan};
  for (const auto& item : evaluate_attention_rules(snap, core::TimePoint(sys_days(year(2026) / 1 / 20)), {}))
    EXPECT_NE(item.rule_id, "category_spend_spike") << item.body;
}

// An export that starts on the 18th holds no bill of that month paid on the 8th: the
// bill is averaged from its own first month, and a flat one raises no alert.
TEST(BriefingSections, YoungHistoryAveragesEachCategoryFromItsFirstMonth) {
  auto conn = checking_ledger();
  ledger::check(conn.execute("INSERT INTO transactions_raw (id, user_id, account_id, date, amount_cents, plaid_category, "
                             "raw_description, first_seen_at, last_synced_at) VALUES "
                             "('g0', 1, 'c', '2026-09-18', 6000, 'Groceries', 'x', 'x', 'x'), "
                             "('g1', 1, 'c', '2026-10-18', 6000, 'Groceries', 'x', 'x', 'x'), "
                             "('g2', 1, 'c', '2026-11-18', 6000, 'Groceries', 'x', 'x', 'x'), "
                             "('g3', 1, 'c', '2026-12-02', 6000, 'Groceries', 'x', 'x', 'x'), "
                             "('u1', 1, 'c', '2026-10-08', 10957, 'Utilities', 'x', 'x', 'x'), "
                             "('u2', 1, 'c', '2026-11-08', 10179, 'Utilities', 'x', 'x', 'x'), "
                             "('u3', 1, 'c', '2026-12-08', 12429, 'Utilities', 'x', 'x', 'x')"),
                "txns");
  const auto now = core::TimePoint(sys_days(year(2026) / 12 / 16));
  auto dec = category_spending_snapshot(conn, 1, now);
  ASSERT_TRUE(dec && *dec);
  ASSERT_EQ((*dec)->size(), 2u);
  EXPECT_EQ((**dec)[0].category, "Groceries");
  EXPECT_EQ((**dec)[0].trailing_months, 3);
  EXPECT_EQ((**dec)[0].trailing_6mo_average_cents, 6000);
  EXPECT_EQ((**dec)[1].category, "Utilities");
  EXPECT_EQ((**dec)[1].trailing_months, 2);
  EXPECT_EQ((**dec)[1].trailing_6mo_average_cents, (10957 + 10179) / 2);
  AttentionSnapshot snap;
  snap.category_spending = CategorySpendingSnapshot{**dec};
  for (const auto& item : evaluate_attention_rules(snap, now, {})) EXPECT_NE(item.rule_id, "category_spend_spike") << item.body;
}
