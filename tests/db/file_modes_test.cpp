// The data folder holds the user's money: under a permissive umask its folders stay
// 0700 and the database, its side files and every backup 0600.
#include <sys/stat.h>

#include <array>

#include <gtest/gtest.h>

#include "core/data_dir.hpp"
#include "core/private_files.hpp"
#include "db/backup.hpp"
#include "db/open.hpp"
#include "platform/crash/paths.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace fs = std::filesystem;

namespace {

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

const std::array<unsigned char, 32> kKey = [] {
  std::array<unsigned char, 32> k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(i * 11 + 3);
  return k;
}();

}  // namespace

TEST(FileModes, DatabaseSideFilesBackupsAndFoldersArePrivateUnderUmask022) {
  tobrink::testing::DataDirScope data;
  UmaskScope mask(022);
  ASSERT_TRUE(core::ensure_data_dir());
  const fs::path live = core::data_file_path("tobrink.db");
  auto conn = db::open(live, kKey, std::nullopt);
  ASSERT_TRUE(conn) << conn.error().message();
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);"));

  for (bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "keyed backup" : "plain backup");
    auto snapshot = keyed ? db::run_backup(*conn, std::span<const unsigned char>(kKey)) : db::take_safety_snapshot(*conn, std::nullopt);
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_EQ(mode_of(*snapshot), 0600u) << *snapshot;
  }
  auto crashes = platform::crash::crash_dir();
  ASSERT_TRUE(crashes);

  for (const fs::path& file : {live, fs::path(live.native() + "-wal"), fs::path(live.native() + "-shm")})
    EXPECT_EQ(mode_of(file), 0600u) << file;
  for (const fs::path& dir : {data.path(), db::backup_dir(), *crashes}) EXPECT_EQ(mode_of(dir), 0700u) << dir;
}

TEST(FileModes, AnExistingOpenFolderAndDatabaseAreNarrowed) {
  tobrink::testing::DataDirScope data;
  UmaskScope mask(022);
  fs::create_directories(data.path() / "backups");
  const fs::path live = core::data_file_path("tobrink.db");
  { ASSERT_TRUE(db::open(live, kKey, std::nullopt)); }
  ::chmod(live.c_str(), 0644);
  ::chmod(data.path().c_str(), 0755);
  { ASSERT_TRUE(db::open(live, kKey, std::nullopt)); }
  ASSERT_TRUE(core::ensure_data_dir());
  ASSERT_TRUE(db::ensure_backup_dir());
  EXPECT_EQ(mode_of(live), 0600u);
  EXPECT_EQ(mode_of(data.path()), 0700u);
  EXPECT_EQ(mode_of(db::backup_dir()), 0700u);
}

TEST(FileModes, AJournalTakesTheDatabaseMode) {
  tobrink::testing::DataDirScope data;
  UmaskScope mask(022);
  ASSERT_TRUE(core::ensure_data_dir());
  const fs::path file = data.file("plain.db");
  ASSERT_TRUE(core::ensure_private_file(file));
  auto conn = db::Connection::open(file);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("PRAGMA journal_mode = DELETE; PRAGMA locking_mode = EXCLUSIVE; CREATE TABLE t (v INTEGER);"));
  ASSERT_TRUE(conn->execute_batch("BEGIN; INSERT INTO t VALUES (1);"));
  const fs::path journal = file.native() + "-journal";
  ASSERT_TRUE(fs::exists(journal));
  EXPECT_EQ(mode_of(journal), 0600u);
  ASSERT_TRUE(conn->execute_batch("COMMIT;"));
}
