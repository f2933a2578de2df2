#include "db/open.hpp"

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "core/data_dir.hpp"
#include "core/log.hpp"
#include "db/backup.hpp"
#include "db/migrate.hpp"
#include "db/settings.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace fs = std::filesystem;

namespace {

std::array<unsigned char, 32> seeded_key(unsigned char seed) {
  std::array<unsigned char, 32> k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(seed + 3 * i);
  return k;
}

std::string head16(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string h(16, '\0');
  in.read(h.data(), 16);
  return h;
}

const std::string kPlainHeader("SQLite format 3\0", 16);

int64_t scalar(db::Connection& conn, const char* sql) {
  auto v = conn.query_row(sql, {}, [](const db::Row& r) { return r.get_i64(0); });
  return v ? *v : -1;
}

}  // namespace

TEST(DbOpen, MissingOrEmptyFileBecomesEncryptedLatestSchema) {
  for (bool empty_file : {false, true}) {
    tobrink::testing::DataDirScope dir;
    fs::create_directories(dir.path());
    const auto path = dir.file("tobrink.db");
    if (empty_file) std::ofstream(path).close();
    const auto key = seeded_key(1);
    auto conn = db::open(path, key, std::nullopt);
    ASSERT_TRUE(conn) << conn.error().message();
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM schema_version"), int64_t{db::kLatestSchemaVersion});
    EXPECT_EQ(scalar(*conn, "SELECT MAX(version) FROM schema_version"), int64_t{db::kLatestSchemaVersion});
    EXPECT_FALSE(fs::exists(db::backup_dir()));  // nothing to back up at version 0
    conn->close();
    EXPECT_NE(head16(path), kPlainHeader);
  }
}

TEST(DbOpen, PlaintextFileIsConvertedInPlace) {
  tobrink::testing::DataDirScope dir;
  fs::create_directories(dir.path() / "it's");
  const auto path = dir.path() / "it's" / "tobrink.db";
  {
    auto plain = db::Connection::open(path);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plain->execute_batch("CREATE TABLE keep (v TEXT); INSERT INTO keep VALUES ('kept');"));
  }
  ASSERT_EQ(head16(path), kPlainHeader);
  log::CaptureSink sink;
  const auto key = seeded_key(2);
  auto conn = db::open(path, key, std::nullopt);
  ASSERT_TRUE(conn) << conn.error().message();
  EXPECT_EQ(sink.find("plaintext SQLite DB found on keyed open — converting to SQLCipher via sqlcipher_export").size(), 1u);
  auto kept = conn->query_row("SELECT v FROM keep", {}, [](const db::Row& r) { return r.get_text(0); });
  EXPECT_EQ(kept.value_or(""), "kept");
  conn->close();
  EXPECT_NE(head16(path), kPlainHeader);
  EXPECT_FALSE(fs::exists(path.string() + ".encrypting"));
}

TEST(DbOpen, WrongKeyFailsAndLeavesFileUntouched) {
  tobrink::testing::DataDirScope dir;
  fs::create_directories(dir.path());
  const auto path = dir.file("tobrink.db");
  { ASSERT_TRUE(db::open(path, seeded_key(3), std::nullopt)); }
  const auto before = fs::file_size(path);
  const auto head = head16(path);
  auto wrong = db::open(path, seeded_key(4), std::nullopt);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, db::DbError::Kind::Db);
  EXPECT_EQ(fs::file_size(path), before);
  EXPECT_EQ(head16(path), head);
}

TEST(DbOpen, NewerSchemaRefused) {
  tobrink::testing::DataDirScope dir;
  fs::create_directories(dir.path());
  const auto path = dir.file("tobrink.db");
  const auto key = seeded_key(5);
  {
    auto conn = db::open(path, key, std::nullopt);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute("INSERT INTO schema_version (version, name) VALUES (66, 'future')"));
  }
  auto refused = db::open(path, key, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid state: DB schema is at v66 but this binary only knows up to v65. Update the application before "
            "opening this database.");
}

TEST(DbOpen, FailedBackupGatesDestructiveMigrationsOnly) {
  struct Case {
    uint32_t from;
    bool opens;
  };
  for (const Case c : {Case{40, false}, Case{58, true}}) {
    tobrink::testing::DataDirScope dir;
    fs::create_directories(dir.path());
    const auto path = dir.file("tobrink.db");
    const auto key = seeded_key(6);
    {
      auto conn = db::Connection::open(path);
      ASSERT_TRUE(conn);
      ASSERT_TRUE(db::set_cipher_compatibility(*conn));
      ASSERT_TRUE(db::apply_key(*conn, key));
      ASSERT_TRUE(conn->execute_batch("PRAGMA foreign_keys = ON;"));
      ASSERT_TRUE(db::migrate_up_to(*conn, {key, std::nullopt}, c.from));
    }
    // A file where the backup folder should be makes every backup fail.
    std::ofstream(db::backup_dir()) << "x";
    auto conn = db::open(path, key, std::nullopt);
    if (c.opens) {
      ASSERT_TRUE(conn) << conn.error().message();
      EXPECT_EQ(scalar(*conn, "SELECT MAX(version) FROM schema_version"), int64_t{db::kLatestSchemaVersion});
    } else {
      ASSERT_FALSE(conn);
      EXPECT_EQ(conn.error().message(),
                "invalid state: Pre-migration backup failed and 4 destructive migration(s) are pending (v41, v51, v55, "
                "v58). Free up disk space (the backup directory under %AppData%/Tobrink/backups needs headroom for a full "
                "DB snapshot) and reopen the app. Non-destructive migrations would have proceeded, but destructive ones "
                "are gated to keep your data recoverable.");
    }
  }
}

TEST(DbOpen, PendingMigrationsTakeABackupFirst) {
  tobrink::testing::DataDirScope dir;
  fs::create_directories(dir.path());
  const auto path = dir.file("tobrink.db");
  const auto key = seeded_key(7);
  {
    auto conn = db::Connection::open(path);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::set_cipher_compatibility(*conn));
    ASSERT_TRUE(db::apply_key(*conn, key));
    ASSERT_TRUE(db::migrate_up_to(*conn, {key, std::nullopt}, 58));
  }
  log::CaptureSink sink;
  ASSERT_TRUE(db::open(path, key, std::nullopt));
  ASSERT_EQ(sink.find("pre-migration backup taken").size(), 1u);
  EXPECT_TRUE(db::verify_snapshot_key(*sink.find("pre-migration backup taken")[0].field("path"), std::span<const unsigned char>(key)));
}

// A restore stopped while it copied the snapshot leaves its partial copy beside the
// live database; the next open removes the copy and keeps the live data.
TEST(DbOpen, APartialRestoreCopyIsRemovedAndTheLiveDatabaseKept) {
  tobrink::testing::DataDirScope dir;
  fs::create_directories(dir.path());
  const auto path = dir.file("tobrink.db");
  const auto key = seeded_key(5);
  {
    auto conn = db::open(path, key, std::nullopt);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE keep (v TEXT); INSERT INTO keep VALUES ('live');"));
  }
  const fs::path partial = path.native() + db::kRestoringSuffix;
  {
    std::ifstream in(path, std::ios::binary);
    std::string half(fs::file_size(path) / 2, '\0');
    in.read(half.data(), std::streamsize(half.size()));
    std::ofstream(partial, std::ios::binary) << half;
  }
  auto conn = db::open(path, key, std::nullopt);
  ASSERT_TRUE(conn) << conn.error().message();
  EXPECT_FALSE(fs::exists(partial));
  auto kept = conn->query_row("SELECT v FROM keep", {}, [](const db::Row& r) { return r.get_text(0); });
  EXPECT_EQ(kept.value_or(""), "live");
}

// A write lock another connection holds for a moment (the reader, a start-up check, a
// console tool on the same file) is waited out: the write goes through once it is
// released, rather than failing with "database is locked".
TEST(DbOpen, TheWriterAndASideConnectionWaitOutAnotherConnectionsLock) {
  tobrink::testing::DataDirScope dir;
  fs::create_directories(dir.path());
  const auto path = dir.file("tobrink.db");
  const auto key = seeded_key(7);
  auto writer = db::open(path, key, std::nullopt);
  ASSERT_TRUE(writer) << writer.error().message();
  for (const bool side : {false, true}) {
    SCOPED_TRACE(side ? "a side connection writes" : "the writer writes");
    auto holder = db::open_keyed(path, db::Connection::Mode::ReadWrite, key);
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->execute_batch("BEGIN IMMEDIATE; INSERT INTO app_config (key, value) VALUES ('held', 'x');"));
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      (void)holder->execute_batch("COMMIT;");
    });
    std::optional<db::Connection> other;
    if (side) other.emplace(std::move(*db::open_keyed(path, db::Connection::Mode::ReadWrite, key)));
    db::Connection& c = side ? *other : *writer;
    auto wrote = c.execute("INSERT OR REPLACE INTO app_config (key, value) VALUES ('waited', ?1)", {side ? "side" : "writer"});
    release.join();
    EXPECT_TRUE(wrote) << wrote.error().message;
    (void)holder->execute_batch("DELETE FROM app_config WHERE key = 'held';");
  }
}
