// A start killed while the database open migrates: each migration commits on its own,
// so the next start finds a file that opens with its key, stands at a committed
// version with every row, and carries on to the latest schema.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "db/migrate.hpp"
#include "db/migrations_test_support.hpp"
#include "db/open.hpp"
#include "support/killing_vfs.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using namespace tobrink::testing;

namespace {

constexpr uint32_t kStartVersion = 40;
constexpr int kTransactions = 300;
constexpr const char* kMarker = "written before the upgrade";

// A database stopped at kStartVersion with a user, an account and its transactions.
void build_fixture(const std::filesystem::path& path) {
  auto conn = open_keyed_file(path);
  auto r = db::migrate_up_to(conn, context_without_master(), kStartVersion);
  ASSERT_TRUE(r) << r.error().message();
  insert_user(conn);
  exec(conn, "INSERT INTO plaid_items (id, user_id, item_id, access_token, status) VALUES (1, 1, 'item-1', 'tok', 'active')");
  exec(conn, "INSERT INTO accounts (id, user_id, plaid_item_id, name, type) VALUES ('acc-1', 1, 1, 'Checking', 'depository')");
  exec(conn, "INSERT INTO app_config (key, value) VALUES ('ACK_DISCLAIMER_AT', ?1)", {kMarker});
  exec(conn, "BEGIN");
  for (int i = 0; i < kTransactions; ++i)
    exec(conn,
         "INSERT INTO transactions_raw (id, user_id, account_id, amount_cents, date, merchant_name, pending, removed, "
         "first_seen_at, last_synced_at) VALUES (?1, 1, 'acc-1', ?2, '2024-03-01', ?3, 0, 0, 'x', 'x')",
         {fmt::format("t{}", i), int64_t(i * 101), fmt::format("Merchant number {} of the fixture", i)});
  exec(conn, "COMMIT");
}

void expect_rows_kept(db::Connection& conn, int writes) {
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM transactions_raw"), kTransactions) << writes;
  EXPECT_EQ(count_of(conn, "SELECT sum(amount_cents) FROM transactions_raw"), int64_t(101) * kTransactions * (kTransactions - 1) / 2)
      << writes;
  EXPECT_EQ(text_of(conn, "SELECT value FROM app_config WHERE key = 'ACK_DISCLAIMER_AT'"), kMarker) << writes;
  EXPECT_EQ(count_of(conn, "SELECT count(*) FROM accounts"), 1) << writes;
}

}  // namespace

TEST(MigrationsKilled, KilledAtAWriteLosesNothingAndTheNextOpenFinishes) {
  std::set<uint32_t> stopped_at;
  // From the first write of v41's rebuild of the transactions to past the last migration.
  for (int writes : {0, 40, 80, 120, 200, 300}) {
    DataDirScope dir;
    std::filesystem::create_directories(dir.path());
    const auto path = dir.file("tobrink.db");
    build_fixture(path);

    const std::string how = run_in_child([&] {
      KillingVfs::install();
      KillingVfs::kill_at_write(writes, live_file);
      (void)db::open(path, kDbKey, std::nullopt);
    });
    ASSERT_EQ(how, kKilled) << writes;

    {
      // What the kill left: a keyed file whose applied migrations run without a gap.
      auto conn = open_keyed_file(path);
      EXPECT_EQ(text_of(conn, "PRAGMA integrity_check"), "ok") << writes;
      const auto applied = applied_versions(conn);
      ASSERT_GE(applied.size(), kStartVersion) << writes;
      for (size_t i = 0; i < applied.size(); ++i) ASSERT_EQ(applied[i], i + 1) << writes;
      stopped_at.insert(uint32_t(applied.size()));
      expect_rows_kept(conn, writes);
    }

    auto conn = db::open(path, kDbKey, std::nullopt);
    ASSERT_TRUE(conn) << writes << ": " << conn.error().message();
    EXPECT_EQ(applied_versions(*conn).size(), db::kLatestSchemaVersion) << writes;
    expect_rows_kept(*conn, writes);
  }
  // The kills landed in more than one migration.
  EXPECT_GE(stopped_at.size(), 3u);
}
