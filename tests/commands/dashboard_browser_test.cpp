// The briefing as the dashboard page gets it through the browser host, on a database
// that holds the schema and nothing else (not even the local user row).
#include <gtest/gtest.h>

#include "support/browser_ledger.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;

namespace {

// One call serves all the checks, because that call inserts the user row; a second one would start
// from a different database. The contents of `federal` and `whatChanged` are left open here, with
// just their keys checked.
TEST(DashboardBrowserHost, BriefingOfAFreshDatabase) {
  tobrink::testing::BrowserHarness h;
  ASSERT_TRUE(h.host) << h.start_error;
  // Kept past the call so that the rows can be counted through the same database at the end.
  auto handle = tobrink::testing::manage_fresh_ledger(h).handle;
  auto r = h.client("main").call("dashboard_assemble_briefing");
  ASSERT_TRUE(r.ok) << r.body;
  const auto& b = r.value;
  ASSERT_TRUE(b.is_object());
  std::vector<std::string> keys;
  for (const auto& [k, v] : b.as_object()) keys.push_back(k);
  // Comparing vectors pins the order as well as the names, so moving, adding or dropping one of
  // the twelve sections fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"emptyState", "greeting", "netWorth", "federal", "attention", "next7Days",
                                            "whatChanged", "goals", "ai", "accountHealth", "syncStatus",
                                            "briefingState"}));
  // Turns one section back into JSON text, so null, an empty list and a missing field stay
  // distinct. The key has to exist, since the found pointer is dereferenced.
  auto dump = [&](std::string_view key) { return json::dump(*b.find(key)); };
  EXPECT_EQ(dump("emptyState"), R"("zero-data")");
  const auto* greeting = b.find("greeting");
  EXPECT_TRUE(greeting->find("displayName")->is_null());
  EXPECT_TRUE(greeting->find("lastSyncedAt")->is_null());
  EXPECT_FALSE(greeting->find("anyNeedsAttention")->as_bool());
  EXPECT_TRUE(greeting->find("degradedInstitutionName")->is_null());
  EXPECT_EQ(dump("netWorth"), "null");
  EXPECT_EQ(dump("attention"), "[]");
  EXPECT_EQ(dump("next7Days"), "[]");
  EXPECT_EQ(dump("goals"), R"({"items":[]})");
  EXPECT_EQ(dump("ai"), R"({"lastRunIso":null,"body":null})");
  EXPECT_EQ(dump("accountHealth"), R"({"degradedInstitutions":[]})");
  EXPECT_EQ(dump("syncStatus"),
            R"({"totalItems":0,"activeItems":0,"needsAttentionItems":0,"disconnectedItems":0,"lastSyncedAt":null,"importedAccounts":0,"syncFailedItems":0})");
  EXPECT_EQ(dump("briefingState"), R"({"lastViewAt":null,"dismissedIds":[]})");

  // The call made the local user and nothing else.
  auto guard = db::lock_db_handle(*handle);
  auto& conn = ***guard;
  EXPECT_EQ(ledger::query_i64(conn, "SELECT COUNT(*) FROM users"), 1);
  // Zero rows means the `briefingState` checked above was built from defaults, not from a stored
  // row.
  EXPECT_EQ(ledger::query_i64(conn, "SELECT COUNT(*) FROM user_settings"), 0);
}

}  // namespace
