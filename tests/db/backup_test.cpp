/*
 * Checks that encrypted database snapshots are taken, listed, aged out and restored without losing
 * live rows. Some tests call the db functions directly; the command tests go through an IPC
 * harness that shares its connection and key handles with the fixture, so a test opens the
 * database by filling both handles and a restore empties them. Files live in a data directory
 * scoped to the test. The kill tests run a command in a child process, end it by a signal or at a
 * chosen file write, and then judge the files from the parent.
 */
#include "db/backup.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/data_dir.hpp"
#include "db/settings.hpp"
#include "shell/state.hpp"
#include "support/ipc.hpp"
#include "support/killing_vfs.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::KillingVfs;
using tobrink::testing::live_file;
namespace fs = std::filesystem;

namespace {

// Bytes count up from seed * 7 and wrap at 256, so seed 1 gives 7 to 38. Different small seeds
// differ in every byte.
std::array<unsigned char, 32> test_key(unsigned char seed) {
  std::array<unsigned char, 32> k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(seed * 7 + i);
  return k;
}

// The key has to be applied before anything reads the file. Switching to WAL is the first
// statement that does, so a key that does not fit shows up there.
db::Connection open_with_key(const fs::path& path, std::span<const unsigned char> key) {
  auto conn = db::Connection::open(path);
  EXPECT_TRUE(conn);
  EXPECT_TRUE(db::set_cipher_compatibility(*conn));
  EXPECT_TRUE(db::apply_key(*conn, key));
  EXPECT_TRUE(conn->execute_batch("PRAGMA journal_mode = WAL;"));
  return std::move(*conn);
}

// A failed query gives -1, which no real count can equal, so the caller's comparison fails instead
// of passing by chance.
int64_t count_rows(db::Connection& conn) {
  auto n = conn.query_row("SELECT COUNT(*) FROM t", {}, [](const db::Row& r) { return r.get_i64(0); });
  return n ? *n : -1;
}

// Works on a new or an existing database, because the table is created only if missing. Rows are
// added to those already there, so a count of 0 just reopens the file.
db::Connection live_db(std::span<const unsigned char> key, int rows) {
  std::filesystem::create_directories(core::data_dir());
  auto conn = open_with_key(core::data_file_path("tobrink.db"), key);
  EXPECT_TRUE(conn.execute_batch("CREATE TABLE IF NOT EXISTS t (v INTEGER)"));
  for (int i = 0; i < rows; ++i) EXPECT_TRUE(conn.execute("INSERT INTO t VALUES (?1)", {i}));
  return conn;
}

void touch_snapshot(const std::string& name, std::chrono::seconds age) {
  fs::create_directories(db::backup_dir());
  const auto path = db::backup_dir() / name;
  std::ofstream(path) << "x";
  // The stream is a temporary and already closed here; a write after this call would set the time
  // back to now.
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// SQLite may open a temporary file without a name, so the path can be null. The slashes on both
// sides match the folder itself and not a name that merely begins the same.
bool in_backups(const char* path, int) { return path && std::strstr(path, "/backups/") != nullptr; }

// Members are destroyed in reverse order, so the data directory scope, declared first, outlives
// the harness and the handles that use files in it.
struct Fixture {
  tobrink::testing::DataDirScope dir;
  tobrink::testing::IpcHarness h;
  std::shared_ptr<db::DbHandle> db = std::make_shared<db::DbHandle>();
  std::shared_ptr<shell::KeyHandle> keys = std::make_shared<shell::KeyHandle>();
  std::array<unsigned char, 32> key = test_key(1);

  // The app and the test share these handles. Until open() fills them, commands answer
  // db_not_open.
  Fixture() {
    h.app.manage(db);
    h.app.manage(keys);
  }
  // Fills the connection and the key together, as the commands need both. It can be called again
  // after a restore has closed the database, with 0 to add no rows.
  void open(int rows) {
    auto conn = live_db(key, rows);
    **db->conn.lock() = std::move(conn);
    **keys->key.lock() = core::SecretArray<32>(std::span<const unsigned char, 32>(key));
  }
  // Counts through a connection of its own, so it works while the managed one is closed and sees
  // only committed rows.
  int64_t live_rows() {
    auto conn = open_with_key(core::data_file_path("tobrink.db"), key);
    return count_rows(conn);
  }
};

}  // namespace

TEST(Snapshots, KeyedSnapshotOpensOnlyWithItsKeyAndQuotedPathsWork) {
  tobrink::testing::DataDirScope dir;
  const auto key = test_key(2);
  auto conn = live_db(key, 3);
  // The apostrophe would end a quoted SQL string early if the path went into a statement
  // unescaped.
  fs::create_directories(dir.path() / "it's here");
  const auto target = dir.path() / "it's here" / "snap.db";
  ASSERT_TRUE(db::write_snapshot(conn, target, std::span<const unsigned char>(key)));
  EXPECT_TRUE(db::verify_snapshot_key(target, std::span<const unsigned char>(key)));
  const auto other = test_key(3);
  EXPECT_FALSE(db::verify_snapshot_key(target, std::span<const unsigned char>(other)));
  auto reopened = open_with_key(target, key);
  EXPECT_EQ(count_rows(reopened), 3);
  // A key of the wrong length gets its own error, distinct from a 32-byte key that does not fit
  // the file.
  EXPECT_EQ(db::verify_snapshot_key(target, std::span<const unsigned char>(key.data(), 31)).error().message(),
            "invalid state: sqlcipher_key must be exactly 32 bytes");
}

// A pinned snapshot copies the state at its pin through its own connection: the
// live connection commits (and checkpoints) meanwhile without waiting, and the copy
// is encrypted, opens with the key alone and holds exactly the pinned rows.
TEST(Snapshots, PinnedSnapshotHoldsTheStateAtItsPinWhileTheLiveDatabaseWritesOn) {
  tobrink::testing::DataDirScope dir;
  const auto key = test_key(4);
  auto live = live_db(key, 5);
  auto pinned = db::PinnedSnapshot::pin(core::data_file_path("tobrink.db"), std::span<const unsigned char>(key));
  ASSERT_TRUE(pinned) << pinned.error().message();
  // These rows are committed after the pin, so the live database ends with 5 + 3 = 8 rows and the
  // copy must keep 5.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(live.execute("INSERT INTO t VALUES (?1)", {100 + i}));
  // A passive checkpoint moves what it can and does not wait for readers, so the open pin cannot
  // make it fail.
  ASSERT_TRUE(live.execute_batch("PRAGMA wal_checkpoint(PASSIVE)"));
  auto path = pinned->write();
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(path->parent_path(), db::backup_dir());
  EXPECT_TRUE(db::is_backup_file_name(path->filename().string())) << *path;
  // One entry means that no working file or WAL sidecar is left beside the snapshot.
  EXPECT_EQ(std::distance(fs::directory_iterator(db::backup_dir()), fs::directory_iterator()), 1);
  char head[16] = {};
  std::ifstream(*path, std::ios::binary).read(head, sizeof head);
  // A plain SQLite file begins with these 16 bytes, so any difference shows that the header is
  // encrypted. The explicit length keeps the closing NUL in the comparison.
  EXPECT_NE(std::string(head, sizeof head), std::string("SQLite format 3\0", 16));
  const auto other = test_key(5);
  EXPECT_FALSE(db::verify_snapshot_key(*path, std::span<const unsigned char>(other)));
  auto copy = open_with_key(*path, key);
  EXPECT_EQ(count_rows(copy), 5);
  EXPECT_EQ(count_rows(live), 8);
}

// A pin under the wrong key fails at once, and a pin dropped unwritten leaves no file.
TEST(Snapshots, PinnedSnapshotLeavesNothingWhenRefusedOrDropped) {
  tobrink::testing::DataDirScope dir;
  const auto key = test_key(6);
  auto live = live_db(key, 2);
  const auto wrong = test_key(7);
  // The key is tested while pinning, so a wrong one is noticed before write() is ever called.
  EXPECT_FALSE(db::PinnedSnapshot::pin(core::data_file_path("tobrink.db"), std::span<const unsigned char>(wrong)));
  {
    auto pinned = db::PinnedSnapshot::pin(core::data_file_path("tobrink.db"), std::span<const unsigned char>(key));
    ASSERT_TRUE(pinned) << pinned.error().message();
  }
  // The iterator throws if the folder is missing, so this also needs the backup folder to exist
  // although nothing was written.
  EXPECT_EQ(std::distance(fs::directory_iterator(db::backup_dir()), fs::directory_iterator()), 0);
  EXPECT_EQ(count_rows(live), 2);
}

TEST(Snapshots, SweepKeepsSevenNewestRegularOnes) {
  tobrink::testing::DataDirScope dir;
  const auto key = test_key(4);
  auto conn = live_db(key, 1);
  // The dates in the names and the file times run in the same order, from the first at 100 hours
  // old to the seventh at 94.
  for (int i = 0; i < 7; ++i) touch_snapshot(fmt::format("tobrink-2026010{}T000000.000Z.db", i + 1), std::chrono::hours(100 - i));
  // Older than every regular snapshot, yet it must stay, because pre-restore copies are not
  // counted or swept.
  touch_snapshot("tobrink-pre-restore-20250101T000000.000Z.db", std::chrono::hours(1000));
  // This writes the eighth regular snapshot, and the sweep then removes one to return to seven.
  auto path = db::run_backup(conn, std::span<const unsigned char>(key));
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_FALSE(fs::exists(db::backup_dir() / "tobrink-20260101T000000.000Z.db"));  // the oldest
  EXPECT_TRUE(fs::exists(db::backup_dir() / "tobrink-20260102T000000.000Z.db"));
  EXPECT_TRUE(fs::exists(db::backup_dir() / "tobrink-pre-restore-20250101T000000.000Z.db"));
  EXPECT_TRUE(fs::exists(*path));
  size_t regular = 0;
  for (auto& e : fs::directory_iterator(db::backup_dir())) regular += db::is_backup_file_name(e.path().filename().string());
  EXPECT_EQ(regular, 7u);
}

TEST(Snapshots, Staleness) {
  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool stale;
  };
  // The limit is 72,000 seconds, or 20 hours, and reaching it already counts as stale; a minute
  // less does not. A time in the future is stale too, and a pre-restore copy never makes the
  // backup fresh.
  const Case cases[] = {
      {nullptr, {}, true},
      {"tobrink-pre-restore-x.db", std::chrono::seconds(10), true},
      {"tobrink-x.db", std::chrono::seconds(-3600), true},
      {"tobrink-x.db", std::chrono::seconds(72'000), true},
      {"tobrink-x.db", std::chrono::seconds(71'940), false},
      {"tobrink-x.db", std::chrono::seconds(60), false},
  };
  for (const auto& c : cases) {
    // Each case gets its own directory, so a file from an earlier case cannot make this one look
    // fresh.
    tobrink::testing::DataDirScope dir;
    if (c.name) touch_snapshot(c.name, c.age);
    EXPECT_EQ(db::is_backup_stale(), c.stale) << (c.name ? c.name : "no folder") << " " << c.age.count();
  }
}

TEST(BackupCommands, ListAndRunNow) {
  Fixture f;
  // With no snapshot taken yet, the list is empty and not an error.
  EXPECT_EQ(f.h.call("backup_list_snapshots").text(), "[]");
  EXPECT_EQ(f.h.call("backup_is_stale").text(), "true");
  EXPECT_EQ(f.h.call("backup_run_now").error(), "db_not_open");
  f.open(2);
  auto path = f.h.call("backup_run_now");
  ASSERT_TRUE(path.ok) << path.error();
  ASSERT_TRUE(path.value.is_string());
  // Neither this name, which lacks the dash, nor the .txt file below is a snapshot name, so the
  // list must still hold one entry.
  touch_snapshot("tobrink.db", std::chrono::seconds(1));
  touch_snapshot("tobrink-notes.txt", std::chrono::seconds(1));
  auto list = f.h.call("backup_list_snapshots");
  ASSERT_EQ(list.value.size(), 1u);
  const auto& entry = list.value.as_array()[0];
  EXPECT_EQ(entry.find("path")->as_string(), path.value.as_string());
  EXPECT_EQ(entry.find("kind")->as_string(), "regular");
  EXPECT_EQ(entry.find("modifiedAt")->as_string().size(), 24u);
  EXPECT_EQ(f.h.call("backup_is_stale").text(), "false");
}

TEST(BackupCommands, RestoreRefusals) {
  Fixture f;
  f.open(2);
  auto snap = f.h.call("backup_run_now").value.as_string();
  fs::create_directories(db::backup_dir() / "sub");
  // This folder's path starts with the text of the backup folder's path, so a check by plain
  // string prefix would let it in.
  fs::create_directories(f.dir.path() / "backups-evil");
  std::ofstream(f.dir.path() / "backups-evil" / "x.db") << "x";
  auto restore = [&](const std::string& p) {
    return f.h.call("backup_restore_from", json::dump(json::Value(json::Value::Object{
                                                {"args", json::Value(json::Value::Object{{"snapshotPath", json::Value(p)}})}})));
  };
  EXPECT_EQ(restore((f.dir.path() / "backups-evil" / "x.db").string()).error(),
            "invalid_input:snapshot must be inside backup directory");
  // This path is outside the backup folder as well, but the missing file is reported first.
  EXPECT_EQ(restore((f.dir.path() / "nope.db").string()).error(), "invalid_input:No such file or directory");
  EXPECT_EQ(restore((db::backup_dir() / "sub").string()).error(), "not_found");
  // A snapshot under another key.
  {
    // The block closes this connection before the restore looks at the file.
    auto other = test_key(9);
    auto conn = open_with_key(db::backup_dir() / "tobrink-other.db", other);
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v INTEGER)"));
  }
  EXPECT_EQ(restore((db::backup_dir() / "tobrink-other.db").string()).error(), "snapshot_key_mismatch");
  // Nothing changed: the database is still open.
  EXPECT_TRUE(f.h.call("backup_run_now").ok);
  (void)snap;
}

// A copy damaged past its first pages still opens under the key; restored, it would stop
// every write. It is refused and the live database stays open as it was.
TEST(BackupCommands, DamagedSnapshotIsRefused) {
  Fixture f;
  f.open(3000);
  {
    // A schema of many pages: the key check's read of it meets the damage too.
    auto g = f.db->conn.lock();
    for (int i = 0; i < 150; ++i)
      ASSERT_TRUE((**g)->execute_batch(fmt::format("CREATE TABLE a_table_with_a_rather_long_name_{:03} (v INTEGER)", i)));
  }
  const fs::path snap = f.h.call("backup_run_now").value.as_string();
  const auto size = fs::file_size(snap);
  // Makes sure the file is long enough for the two damaged ranges below to begin on different
  // pages.
  ASSERT_GT(size, 8u * 4096);
  // Copies the good snapshot and zeroes a range in place. Opening for both reading and writing
  // keeps the rest of the file, so its size does not change.
  const auto damaged = [&](const char* name, std::size_t from, std::size_t count) {
    const fs::path copy = db::backup_dir() / name;
    fs::copy_file(snap, copy);
    std::fstream out(copy, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(from));
    const std::string zeros(count, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    return copy;
  };
  const struct {
    const char* what;
    fs::path path;
  } cases[] = {
      // The rows' last page: the key check alone passes it.
      {"near the end", damaged("tobrink-20261201T120000.000Z.db", size - 2000, 500)},
      // Every page after the first: the schema does not read.
      {"after the first page", damaged("tobrink-20261201T130000.000Z.db", 4096, size - 4096)},
  };
  for (const auto& c : cases) {
    auto r = f.h.call("backup_restore_from", fmt::format(R"({{"args":{{"snapshotPath":"{}"}}}})", c.path.string()));
    EXPECT_EQ(r.error(), "snapshot_damaged") << c.what;
    // A backup that works shows the connection survived the refusal. With the snapshot and two
    // damaged copies, the first pass makes four files, under the seven the sweep keeps, so the
    // second copy is still there for its turn.
    EXPECT_TRUE(f.h.call("backup_run_now").ok) << c.what;
    EXPECT_EQ(f.live_rows(), 3000) << c.what;
  }
}

TEST(BackupCommands, RestoreReplacesLiveDatabaseAndClosesIt) {
  Fixture f;
  f.open(5);
  auto snap = f.h.call("backup_run_now").value.as_string();
  {
    auto g = f.db->conn.lock();
    // With the live rows gone, the 5 counted at the end can come only from the snapshot.
    ASSERT_TRUE((**g)->execute("DELETE FROM t"));
  }
  auto r = f.h.call("backup_restore_from", fmt::format(R"({{"args":{{"snapshotPath":"{}"}}}})", snap));
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_TRUE(r.value.find("requiresRestart")->as_bool());
  // The command answers with the resolved path, which may differ from the given one if the data
  // directory lies behind a symbolic link.
  EXPECT_EQ(r.value.find("restoredFrom")->as_string(), fs::canonical(snap).string());
  EXPECT_TRUE(fs::exists(r.value.find("safetySnapshotPath")->as_string()));
  EXPECT_EQ(f.h.call("backup_run_now").error(), "db_not_open");
  // The restore clears the key as well as the connection, so both must be set again before the
  // next command.
  EXPECT_FALSE(f.keys->key.lock().value()->has_value());
  EXPECT_EQ(f.live_rows(), 5);
}

TEST(BackupCommands, FailedCopyIsReportedAndLiveFileKept) {
  Fixture f;
  f.open(4);
  auto snap = f.h.call("backup_run_now").value.as_string();
  // The copy goes through a sibling; a non-empty folder in its place makes it fail.
  fs::create_directories(core::data_file_path("tobrink.db.restoring") / "x");
  auto r = f.h.call("backup_restore_from", fmt::format(R"({{"args":{{"snapshotPath":"{}"}}}})", snap));
  EXPECT_EQ(r.error(), "restore_failed_rollback_failed");
  EXPECT_EQ(f.live_rows(), 4);
  // A restore that fails at the copy still leaves the connection closed, although the live file
  // keeps its rows.
  EXPECT_EQ(f.h.call("backup_run_now").error(), "db_not_open");
}

TEST(BackupCommands, KilledMidBackupOrRestoreLosesNothing) {
  Fixture f;
  f.open(50);
  const std::string snap = f.h.call("backup_run_now").value.as_string();
  const std::string payload = fmt::format(R"({{"args":{{"snapshotPath":"{}"}}}})", snap);
  // Snapshot and live database both hold 50 rows, so the count must be 50 whichever side of a
  // restore the kill falls on. The moment of the kill varies between runs; the three delays only
  // spread it.
  for (bool restore : {false, true}) {
    for (int delay_ms : {3, 11, 29}) {
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The child repeats the command until it is killed. Each pass opens the database again,
        // because a restore leaves it closed.
        for (;;) {
          {
            auto conn = open_with_key(core::data_file_path("tobrink.db"), f.key);
            **f.db->conn.lock() = std::move(conn);
            **f.keys->key.lock() = core::SecretArray<32>(std::span<const unsigned char, 32>(f.key));
          }
          if (restore) f.h.call("backup_restore_from", payload);
          else f.h.call("backup_run_now");
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      kill(child, SIGKILL);
      // Waiting makes sure the child is gone, with its file locks, before the parent opens the
      // database.
      waitpid(child, nullptr, 0);
      EXPECT_EQ(f.live_rows(), 50) << (restore ? "restore" : "backup") << " " << delay_ms;
    }
  }
}

// A restore killed at a write of its safety snapshot, or of the checkpoint that moves
// the live file's WAL into it as its connection closes: the live database keeps every
// committed row and opens with its key, a safety snapshot is listed only whole, and
// the restore then runs to its end.
TEST(BackupCommands, RestoreKilledAtAWriteLosesNothing) {
  // The field writes is how many writes to the watched file go through before the kill, so 0 stops
  // at the first one.
  struct Case {
    const char* name;
    tobrink::testing::WatchedFile watched;
    int writes;
  };
  const Case cases[] = {
      {"safety snapshot, first write", in_backups, 0},
      {"safety snapshot, midway", in_backups, 12},
      {"safety snapshot, late", in_backups, 30},
      {"checkpoint, first write", live_file, 0},
      {"checkpoint, midway", live_file, 8},
      {"checkpoint, late", live_file, 20},
  };
  // The two counts tell the databases apart: 60 rows mean the live one is still in place, 5 that
  // the snapshot was restored.
  const int kSnapshotRows = 5, kLiveRows = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.open(kSnapshotRows);
    const std::string snap = f.h.call("backup_run_now").value.as_string();
    (**f.db->conn.lock()).reset();
    const std::string payload = fmt::format(R"({{"args":{{"snapshotPath":"{}"}}}})", snap);
    const std::string how = tobrink::testing::run_in_child([&] {
      // SQLite ties a connection to its VFS when it opens, so the killing one must be installed
      // before f.open.
      KillingVfs::install();
      f.open(0);
      {
        // Committed rows that stay in the WAL until the restore closes the connection.
        auto g = f.db->conn.lock();
        // Adds 55 rows of 1500 bytes, over 80,000 bytes in all, so the checkpoint has enough pages
        // to reach its late case. A failed insert exits with 2, which the parent will not mistake
        // for the kill.
        for (int i = kSnapshotRows; i < kLiveRows; ++i)
          if (!(**g)->execute("INSERT INTO t VALUES (randomblob(1500))")) ::_exit(2);
      }
      // Armed only after the inserts, so that writes made while setting up are not counted.
      KillingVfs::kill_at_write(c.writes, c.watched);
      f.h.call("backup_restore_from", payload);
    });
    // This also proves that the chosen write was reached; a command with fewer writes would have
    // let the child end normally.
    ASSERT_EQ(how, tobrink::testing::kKilled);

    EXPECT_EQ(f.live_rows(), kLiveRows);
    EXPECT_TRUE(db::verify_snapshot_key(core::data_file_path("tobrink.db"), std::span<const unsigned char>(f.key)));
    const auto listed = f.h.call("backup_list_snapshots");
    for (const auto& entry : listed.value.as_array()) {
      // The regular snapshot rightly holds 5 rows, so only safety copies are held to 60. There may
      // be none if the kill came before one was finished.
      if (entry.find("kind")->as_string() != "safety") continue;
      auto safety = open_with_key(entry.find("path")->as_string(), f.key);
      EXPECT_EQ(count_rows(safety), kLiveRows);
    }
    f.open(0);
    auto again = f.h.call("backup_restore_from", payload);
    ASSERT_TRUE(again.ok) << again.error();
    EXPECT_EQ(f.live_rows(), kSnapshotRows);
  }
}

// The export commits table by table: a snapshot cut short must not be left under a
// snapshot's name, where it would count as fresh, take a place in the sweep and pass
// the restore's key check with tables missing their rows.
TEST(BackupCommands, SnapshotCutShortIsNeverListedOrFresh) {
  // The steps go from the first write to well into the copy, so the cut falls at different stages
  // of the export.
  for (int writes : {0, 2, 5, 9, 20, 60}) {
    Fixture f;
    const int rows = 300;
    {
      auto conn = live_db(f.key, 0);
      ASSERT_TRUE(conn.execute_batch("CREATE TABLE u (v INTEGER)"));
      ASSERT_TRUE(conn.execute_batch("BEGIN"));
      // 300 rows of 2000 bytes make about 600,000 bytes, enough for the copy to need more than 60
      // writes. The surrounding transaction turns them into a single commit.
      for (int i = 0; i < rows; ++i) ASSERT_TRUE(conn.execute("INSERT INTO t VALUES (randomblob(2000))"));
      ASSERT_TRUE(conn.execute_batch("COMMIT"));
    }
    ASSERT_EQ(tobrink::testing::run_in_child([&] {
                KillingVfs::install();
                f.open(0);
                KillingVfs::kill_at_write(writes, in_backups);
                f.h.call("backup_run_now");
              }),
              tobrink::testing::kKilled)
        << writes;

    // The list must be empty for either kind, so an unfinished file may not appear as a safety
    // copy either.
    EXPECT_EQ(f.h.call("backup_list_snapshots").text(), "[]") << writes;
    EXPECT_TRUE(db::is_backup_stale()) << writes;
    EXPECT_EQ(f.live_rows(), rows) << writes;
    // The next snapshot is whole.
    f.open(0);
    auto path = f.h.call("backup_run_now");
    ASSERT_TRUE(path.ok) << path.error();
    auto snap = open_with_key(path.value.as_string(), f.key);
    EXPECT_EQ(count_rows(snap), rows) << writes;
  }
}
