#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/net_worth/net_worth.hpp"
#include "services/net_worth/snapshot_store.hpp"
#include "services/transactions/ledger_db.hpp"

using namespace tobrink;
namespace nw = tobrink::services::net_worth;
namespace ledger = tobrink::testing::ledger;

TEST(CentsFromDollars, RoundsTheBinaryProductHalfAwayFromZero) {
  const struct {
    double dollars;
    std::optional<int64_t> cents;
  } cases[] = {
      {0.125, 13},    {1.005, 100},  {-0.125, -13}, {1234.567, 123457}, {0.0, 0},
      {-0.004, 0},    {1e17, std::nullopt}, {-92233720368547758.08, std::numeric_limits<int64_t>::min()}, {-1e17, std::nullopt}, {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
      // Adding one half before flooring rounds these up: the sum itself rounds.
      {0.004999999999999999, 0}, {45035996273704.97, 4503599627370497},
  };
  for (const auto& c : cases) EXPECT_EQ(nw::cents_from_dollars_f64(c.dollars), c.cents) << c.dollars;
}

class NetWorthDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger::add_user(conn, "local@example.invalid");
    ledger::add_user(conn, "other@example.invalid");
  }
  int64_t item(const char* id, const char* status, const char* institution) {
    ledger::check(conn.execute("INSERT INTO plaid_items (user_id, item_id, access_token, status, institution) "
                               "VALUES (1, ?1, '', ?2, ?3)",
                               {id, status, institution}),
                  "item");
    return conn.last_insert_rowid();
  }
  void account(const char* id, int64_t item, const char* type, std::optional<int64_t> current,
               std::optional<int64_t> available, const char* mask = nullptr, int included = 1) {
    ledger::check(conn.execute("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, mask, "
                               "current_balance_cents, available_balance_cents, included_in_aggregations) "
                               "VALUES (?1, 1, ?2, 'Acct', ?3, ?4, ?5, ?6, ?7)",
                               {id, item, type, mask, current, available, included}),
                  "account");
  }
  db::Connection conn = ledger::open_ledger_db();
};

TEST_F(NetWorthDb, CountsIncludedAccountsOfLiveItems) {
  const int64_t live = item("i1", "active", nullptr);
  const int64_t reauth = item("i2", "pending_reauth", "Credit Union");
  const int64_t gone = item("i3", "disconnected", "Old Bank");
  account("dep", live, "depository", 12345, std::nullopt, "0042");
  account("inv", live, "investment", 100, 5000);
  account("card", reauth, "credit", 50000, 10000, "");
  account("odd", reauth, "Depository", 700, std::nullopt);
  account("empty", live, "brokerage", std::nullopt, std::nullopt);
  account("out", live, "depository", 99999, std::nullopt, nullptr, 0);
  account("old", gone, "depository", 99999, std::nullopt);

  auto r = nw::compute_net_worth(conn, 1);
  ASSERT_TRUE(r) << r.error().detail;
  ASSERT_EQ(r->breakdown.size(), 5u);
  EXPECT_DOUBLE_EQ(r->assets, 123.45 + 50.0 + 0.0);
  EXPECT_DOUBLE_EQ(r->liabilities, 500.0 + 7.0);
  std::map<std::string, nw::BreakdownEntry> by_type;
  for (const auto& e : r->breakdown) by_type[e.type] = e;
  EXPECT_EQ(by_type["depository"].name, "Acct (\xE2\x80\xA6" "0042)");
  EXPECT_EQ(by_type["depository"].institution, "Bank");
  EXPECT_EQ(by_type["credit"].name, "Acct");
  EXPECT_EQ(by_type["credit"].institution, "Credit Union");
  EXPECT_FALSE(by_type["Depository"].is_asset);
  EXPECT_EQ(json::to_text(by_type["credit"]),
            R"({"name":"Acct","institution":"Credit Union","type":"credit","balance":500.0,"isAsset":false})");
}

// An overdraft lowers assets rather than counting as money owed; the page's columns rely on it.
TEST_F(NetWorthDb, OverdrawnAccountKeepsItsSign) {
  const int64_t live = item("i1", "active", "Bank");
  account("chk", live, "depository", -100, std::nullopt);
  account("card", live, "credit", -2500, std::nullopt);

  auto r = nw::compute_net_worth(conn, 1);
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_DOUBLE_EQ(r->assets, -1.0);
  EXPECT_DOUBLE_EQ(r->liabilities, -25.0);
  double asset_sum = 0, liability_sum = 0;
  for (const auto& e : r->breakdown) (e.is_asset ? asset_sum : liability_sum) += e.balance;
  EXPECT_DOUBLE_EQ(asset_sum, r->assets);
  EXPECT_DOUBLE_EQ(liability_sum, r->liabilities);
}

TEST_F(NetWorthDb, SnapshotListReadsCentsThenRealsNewestFirst) {
  auto add = [&](const char* at, double total, std::optional<int64_t> total_cents, const char* breakdown, int64_t user = 1) {
    ledger::check(conn.execute("INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, "
                               "total_cents, breakdown) VALUES (?1, ?2, ?3, 0, 0, ?4, ?5)",
                               {user, at, total, total_cents, breakdown}),
                  "snapshot");
  };
  add("2026-01-01T00:00:00Z", 0.5, 123456, "[]");
  add("2026-01-02T00:00:00Z", 0.125, std::nullopt, R"([{"name":"a","institution":"b","type":"c","balance":1,"isAsset":true,"mask":"9"}])");
  add("2026-01-03T00:00:00Z", 1.005, std::nullopt, R"([{"name":"a","institution":"b","type":"c","balance":null,"isAsset":true}])");
  add("2026-01-03T00:00:00Z", -0.125, std::nullopt, "not json");
  add("2026-01-04T00:00:00Z", 9, std::nullopt, "[]", 2);

  auto rows = nw::list_net_worth_snapshots(conn, 1, std::nullopt);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].id, 4);  // same captured_at: higher id first
  EXPECT_DOUBLE_EQ((*rows)[0].total, -0.13);
  EXPECT_TRUE((*rows)[0].breakdown.empty());
  EXPECT_DOUBLE_EQ((*rows)[1].total, 1.0);
  EXPECT_TRUE((*rows)[1].breakdown.empty());
  EXPECT_DOUBLE_EQ((*rows)[2].total, 0.13);
  ASSERT_EQ((*rows)[2].breakdown.size(), 1u);
  EXPECT_DOUBLE_EQ((*rows)[2].breakdown[0].balance, 1.0);
  EXPECT_DOUBLE_EQ((*rows)[3].total, 1234.56);
  EXPECT_EQ(json::to_text((*rows)[3]),
            R"({"id":1,"userId":1,"capturedAt":"2026-01-01T00:00:00Z","total":1234.56,"assets":0.0,"liabilities":0.0,"breakdown":[]})");

  EXPECT_TRUE(nw::list_net_worth_snapshots(conn, 1, 0u)->empty());
  EXPECT_EQ(nw::list_net_worth_snapshots(conn, 1, 2u)->size(), 2u);
}

TEST_F(NetWorthDb, SnapshotListLimits) {
  for (int i = 0; i < 5100; ++i)
    ledger::check(conn.execute("INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, "
                               "breakdown) VALUES (1, ?1, 1, 1, 0, '[]')",
                               {"2020-01-01T00:00:" + std::to_string(i)}),
                  "snapshot");
  EXPECT_EQ(nw::list_net_worth_snapshots(conn, 1, std::nullopt)->size(), 365u);
  EXPECT_EQ(nw::list_net_worth_snapshots(conn, 1, 10000u)->size(), 5000u);
}

TEST_F(NetWorthDb, UnexpectedStorageTypeFailsTheRead) {
  ledger::check(conn.execute("INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, "
                             "total_cents, breakdown) VALUES (1, 'x', 1, 1, 0, 'text', '[]')"),
                "snapshot");
  EXPECT_FALSE(nw::list_net_worth_snapshots(conn, 1, std::nullopt));
}

TEST(NetWorthSnapshotRecord, WritesKeysInOrderAndAFigureThatIsNotFiniteAsNull) {
  nw::NetWorthSnapshotRecord rec;
  rec.id = 7;
  rec.user_id = 1;
  rec.captured_at = "2026-01-02T03:04:05Z";
  rec.total = std::nan("");
  rec.assets = 12.5;
  rec.liabilities = -std::numeric_limits<double>::infinity();
  rec.breakdown.push_back({"Chk", "Bank", "depository", std::numeric_limits<double>::infinity(), true});
  EXPECT_EQ(json::to_text(rec),
            R"({"id":7,"userId":1,"capturedAt":"2026-01-02T03:04:05Z","total":null,"assets":12.5,)"
            R"("liabilities":null,"breakdown":[{"name":"Chk","institution":"Bank","type":"depository",)"
            R"("balance":null,"isAsset":true}]})");
}
