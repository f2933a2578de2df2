#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/accounts/accounts.hpp"
#include "services/transactions/ledger_db.hpp"

using namespace tobrink;
using namespace tobrink::services::accounts;
namespace ledger = tobrink::testing::ledger;

namespace {

// The bank-link sync's account upsert: it never touches the inclusion switch.
constexpr const char* kSyncUpsert =
    "INSERT INTO accounts (id, user_id, plaid_item_id, name, official_name, type, subtype, mask, "
    "current_balance_cents, available_balance_cents, iso_currency_code, included_in_aggregations, last_synced_at, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 1, ?12, ?12) ON CONFLICT(id) DO UPDATE SET "
    "user_id = excluded.user_id, plaid_item_id = excluded.plaid_item_id, name = excluded.name, official_name = "
    "excluded.official_name, type = excluded.type, subtype = excluded.subtype, mask = excluded.mask, "
    "current_balance_cents = excluded.current_balance_cents, available_balance_cents = "
    "excluded.available_balance_cents, iso_currency_code = excluded.iso_currency_code, last_synced_at = "
    "excluded.last_synced_at";

class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger::add_user(conn, "local@example.invalid");
    ledger::add_user(conn, "other@example.invalid");
    item = ledger::add_item(conn, 1, "item-1");
    ledger::add_item(conn, 2, "item-2");
  }

  std::vector<std::string> listed_ids() {
    auto rows = list_user_accounts(conn, 1);
    EXPECT_TRUE(rows);
    std::vector<std::string> out;
    if (rows)
      for (const auto& a : *rows) out.push_back(a.id);
    return out;
  }

  db::Connection conn = ledger::open_ledger_db();
  int64_t item = 0;
};

}  // namespace

TEST_F(Accounts, ListIsOldestFirstTiesByIdAndOnlyTheUsers) {
  ledger::add_account(conn, {.id = "b", .created_at = "2026-01-02 10:00:00"});
  ledger::add_account(conn, {.id = "z", .created_at = "2026-01-01 09:00:00"});
  ledger::add_account(conn, {.id = "a", .included = false, .created_at = "2026-01-02 10:00:00"});
  ledger::add_account(conn, {.id = "theirs", .user = 2, .item = 2});
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"z", "a", "b"}));

  auto mine = get_user_account(conn, 1, "a");
  ASSERT_TRUE(mine);
  ASSERT_TRUE(*mine);
  EXPECT_FALSE((*mine)->included_in_aggregations);
  auto theirs = get_user_account(conn, 1, "theirs");
  ASSERT_TRUE(theirs);
  EXPECT_FALSE(*theirs);
}

TEST_F(Accounts, WireFormDropsUserAndCreationAndWritesNulls) {
  ledger::add_account(conn, {.id = "plain"});
  auto a = get_user_account(conn, 1, "plain");
  ASSERT_TRUE(a && *a);
  EXPECT_EQ(json::to_text(to_dto(**a)),
            R"({"id":"plain","plaidItemId":1,"name":"Checking","officialName":null,"type":"depository",)"
            R"("subtype":null,"mask":null,"currentBalanceCents":null,"availableBalanceCents":null,)"
            R"("isoCurrencyCode":"USD","includedInAggregations":true,"lastSyncedAt":null})");
}

TEST_F(Accounts, ARowOfTheWrongTypeFailsTheWholeList) {
  ledger::add_account(conn, {.id = "good"});
  ledger::add_account(conn, {.id = "bad"});
  ASSERT_TRUE(conn.execute("UPDATE accounts SET current_balance_cents = 'lots' WHERE id = 'bad'"));
  EXPECT_FALSE(list_user_accounts(conn, 1));
}

TEST_F(Accounts, InclusionSwitchSurvivesASyncRefresh) {
  const std::string when = "2026-01-05T00:00:00.000Z";
  auto sync = [&](int64_t balance) {
    return conn.execute(kSyncUpsert, {"bank-1", 1, item, "Card", nullptr, "credit", nullptr, "1234", balance, nullptr,
                                      "USD", when});
  };
  ASSERT_TRUE(sync(100));
  ASSERT_TRUE(set_account_included(conn, 1, "bank-1", false));
  ASSERT_TRUE(sync(250));
  auto a = get_user_account(conn, 1, "bank-1");
  ASSERT_TRUE(a && *a);
  EXPECT_FALSE((*a)->included_in_aggregations);
  EXPECT_EQ((*a)->current_balance_cents, 250);

  // Another user's account is out of reach.
  ledger::add_account(conn, {.id = "theirs", .user = 2, .item = 2});
  ASSERT_TRUE(set_account_included(conn, 1, "theirs", false));
  EXPECT_EQ(ledger::query_i64(conn, "SELECT included_in_aggregations FROM accounts WHERE id = 'theirs'"), 1);
}

TEST_F(Accounts, ItemSwitchCountsChangedRows) {
  ledger::add_account(conn, {.id = "a1"});
  ledger::add_account(conn, {.id = "a2"});
  const int64_t empty_item = ledger::add_item(conn, 1, "item-empty");
  struct Case {
    int64_t item;
    int64_t user;
    int64_t want;
  } cases[] = {{item, 1, 2}, {empty_item, 1, 0}, {9999, 1, 0}, {item, 2, 0}};
  for (const auto& c : cases) {
    auto n = set_item_included(conn, c.user, c.item, false);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, c.want) << c.item;
  }
  EXPECT_EQ(ledger::query_i64(conn, "SELECT SUM(included_in_aggregations) FROM accounts"), 0);
}

TEST_F(Accounts, SummaryCountsItemsThatAreNotDisconnected) {
  auto zeros = accounts_summary(conn, 1);
  ASSERT_TRUE(zeros);
  EXPECT_EQ(json::to_text(*zeros), R"({"accountCount":0,"activeInstitutionCount":1})");

  const int64_t reauth = ledger::add_item(conn, 1, "item-reauth", "pending_reauth");
  const int64_t gone = ledger::add_item(conn, 1, "item-gone", "disconnected");
  ledger::add_item(conn, 1, "manual-csv");  // pseudo-item of the importer, no accounts yet
  ledger::add_account(conn, {.id = "active", .item = item, .included = false});
  ledger::add_account(conn, {.id = "reauth", .item = reauth});
  ledger::add_account(conn, {.id = "gone", .item = gone});
  auto s = accounts_summary(conn, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->account_count, 2);
  EXPECT_EQ(s->active_institution_count, 3);
}
