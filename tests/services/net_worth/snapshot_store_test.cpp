#include <gtest/gtest.h>

#include "services/net_worth/snapshot_store.hpp"
#include "services/transactions/ledger_db.hpp"

using namespace tobrink;
namespace nw = tobrink::services::net_worth;
namespace ledger = tobrink::testing::ledger;

namespace {

class SnapshotStore : public ::testing::Test {
 protected:
  void SetUp() override { user = ledger::add_user(conn, "local@example.invalid"); }
  int64_t add(const char* captured_at, double total) {
    nw::SnapshotValues v;
    v.captured_at = captured_at;
    v.total = total;
    v.assets = total;
    v.breakdown = "[]";
    return nw::insert_snapshot(conn, user, v).value();
  }
  db::Connection conn = ledger::open_ledger_db();
  int64_t user = 0;
};

// The page's ensure and the bank-link refresh both find today's row here: only the
// date part of captured_at counts, and the newest row of the day wins.
TEST_F(SnapshotStore, FindsTheNewestRowOfTheDate) {
  add("2026-03-04T08:00:00Z", 10.0);
  const int64_t late = add("2026-03-04T21:15:00Z", 12.34);
  add("2026-03-05T00:00:01Z", 99.0);
  auto found = nw::find_todays_snapshot(conn, user, "2026-03-04").value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, late);
  EXPECT_DOUBLE_EQ(found->total, 12.34);
  EXPECT_FALSE(nw::find_todays_snapshot(conn, user, "2026-03-06").value());
}

TEST_F(SnapshotStore, RewriteKeepsTheRowAndItsDate) {
  const int64_t id = add("2026-03-04T08:00:00Z", 10.0);
  nw::NetWorth worth;
  worth.assets = 150.25;
  worth.liabilities = 50.0;
  worth.breakdown.push_back({"Checking", "Bank", "depository", 150.25, true});
  auto v = nw::snapshot_values(worth, std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{9});
  EXPECT_EQ(v.captured_at, "2026-03-04T09:00:00Z");
  EXPECT_DOUBLE_EQ(v.total, 100.25);
  ASSERT_TRUE(nw::rewrite_snapshot(conn, id, v));
  auto found = nw::find_todays_snapshot(conn, user, "2026-03-04").value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, id);
  EXPECT_DOUBLE_EQ(found->total, 100.25);
  EXPECT_EQ(ledger::query_i64(conn, "SELECT total_cents FROM net_worth_snapshots WHERE id = ?1", {id}), 10025);
  EXPECT_EQ(ledger::query_i64(conn, "SELECT COUNT(*) FROM net_worth_snapshots"), 1);
}

}  // namespace
