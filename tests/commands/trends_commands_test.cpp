#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/transactions/ledger_ipc.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;

namespace {

class TrendsSummary : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    open();
    with_db([](db::Connection& c) {
      ledger::add_user(c, "local@example.invalid");
      ledger::add_user(c, "other@example.invalid");
      ledger::add_item(c, 1, "item-1");
      ledger::add_account(c, {.id = "acct-1", .user = 1, .item = 1});
      ledger::add_account(c, {.id = "acct-out", .user = 1, .item = 1, .included = false});
      return 0;
    });
  }
  void txn(ledger::TxnRow row) {
    with_db([&](db::Connection& c) {
      ledger::add_txn(c, row);
      return 0;
    });
  }
  void overlay(const char* id, const char* columns) {
    with_db([&](db::Connection& c) {
      const std::string sql = std::string("INSERT INTO transaction_overlays (transaction_id, updated_at, ") + columns +
                              ") VALUES (?1, 't', 1)";
      ledger::check(c.execute(sql, {id}), "overlay");
      return 0;
    });
  }
  json::Value summary(const std::string& args) {
    auto r = call("trends_summary", R"({"args":)" + args + "}");
    EXPECT_TRUE(r.ok) << r.error();
    return r.value;
  }
};

}  // namespace

TEST_F(TrendsSummary, EmptyWindow) {
  EXPECT_EQ(json::dump(summary(R"({"startDate":"2026-03-01","endDate":"2026-03-31"})")),
            R"({"totalSpend":0.0,"byCategory":[],"byMerchant":[],"byMonth":[],"byDay":[],"byDayOfWeek":[)"
            R"({"dow":0,"total":0.0,"count":0},{"dow":1,"total":0.0,"count":0},{"dow":2,"total":0.0,"count":0},)"
            R"({"dow":3,"total":0.0,"count":0},{"dow":4,"total":0.0,"count":0},{"dow":5,"total":0.0,"count":0},)"
            R"({"dow":6,"total":0.0,"count":0}],"txnCount":0,"windowTotalCount":0,"cumulativeSpendDollars":0.0,)"
            R"("startDate":"2026-03-01","endDate":"2026-03-31"})");
}

TEST_F(TrendsSummary, LeavesOutWhatTheLedgerLeavesOut) {
  txn({.id = "spend", .amount_cents = 1234, .date = "2026-03-01", .plaid_category = "Food", .merchant = "Cafe"});
  txn({.id = "inflow", .amount_cents = -50000, .date = "2026-03-02"});
  txn({.id = "removed", .amount_cents = 900, .date = "2026-03-03", .removed = true});
  txn({.id = "excluded", .amount_cents = 900, .date = "2026-03-03"});
  txn({.id = "transfer", .amount_cents = 900, .date = "2026-03-03"});
  txn({.id = "own-transfer", .amount_cents = 900, .date = "2026-03-03"});
  txn({.id = "own-transfer-2", .amount_cents = 900, .date = "2026-03-03"});
  txn({.id = "out", .account = "acct-out", .amount_cents = 900, .date = "2026-03-03"});
  txn({.id = "before", .amount_cents = 900, .date = "2026-02-28"});
  txn({.id = "theirs", .amount_cents = 900, .date = "2026-03-03", .user = 2});
  overlay("excluded", "excluded");
  overlay("transfer", "is_transfer");
  // Both legs of a move between two accounts of one bank carry the category, unpaired.
  with_db([](db::Connection& c) {
    for (const char* id : {"own-transfer", "own-transfer-2"})
      ledger::check(c.execute("INSERT INTO transaction_overlays (transaction_id, updated_at, user_category) VALUES (?1, "
                              "'t', ?2)",
                              {id, std::string(id) == "own-transfer" ? "Transfer" : " transfer "}),
                    "overlay");
    return 0;
  });

  const auto s = summary(R"(["2026-03-01","2026-03-31",null,1])");
  EXPECT_EQ(s.find("totalSpend")->as_number(), 12.34);
  EXPECT_EQ(s.find("txnCount")->as_integer(), 2);
  EXPECT_EQ(s.find("windowTotalCount")->as_integer(), 2);
  EXPECT_EQ(s.find("cumulativeSpendDollars")->as_number(), 12.34);
  EXPECT_EQ(json::dump(*s.find("byCategory")), R"([{"category":"Food","total":12.0}])");
  EXPECT_EQ(json::dump(*s.find("byMerchant")), R"([{"merchant":"Cafe","total":12.0,"count":1}])");
  EXPECT_EQ(json::dump(*s.find("byMonth")), R"([{"month":"2026-03","total":12.0}])");

  EXPECT_EQ(summary(R"({"startDate":"2026-04-01","endDate":"2026-03-01"})").find("txnCount")->as_integer(), 0);
  EXPECT_NE(call("trends_summary", R"({"args":{"startDate":"2026-03-01","endDate":"x","topCategories":-1}})").error(), "");
}

TEST_F(TrendsSummary, ListIsCappedWhileTheWindowFiguresAreNot) {
  with_db([](db::Connection& c) {
    auto tx = c.transaction();
    auto st = c.prepare("INSERT INTO transactions_raw (id, user_id, account_id, amount_cents, date, first_seen_at, "
                        "last_synced_at) VALUES (?1, 1, 'acct-1', 100, ?2, 't', 't')");
    for (int i = 0; i < 25'010; ++i)
      ledger::check(st->execute({"t" + std::to_string(i), i < 10 ? "2026-01-01" : "2026-01-02"}), "txn");
    ledger::check(tx->commit(), "commit");
    return 0;
  });
  const auto s = summary(R"({"startDate":"2026-01-01","endDate":"2026-01-31"})");
  EXPECT_EQ(s.find("txnCount")->as_integer(), 25'000);
  EXPECT_EQ(s.find("windowTotalCount")->as_integer(), 25'010);
  EXPECT_EQ(s.find("cumulativeSpendDollars")->as_number(), 25'010.0);
  // The newest rows are the ones listed.
  EXPECT_EQ(s.find("totalSpend")->as_number(), 25'000.0);
  EXPECT_EQ(json::dump(*s.find("byDay")), R"([{"day":"2026-01-02","total":25000.0,"count":25000}])");
}

TEST_F(TrendsSummary, DbNotOpen) {
  { **db::lock_db_handle(*handle) = std::nullopt; }
  EXPECT_EQ(call("trends_summary", R"({"args":{"startDate":"a","endDate":"b"}})").error(), "db_not_open");
}
