#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "commands/db_session.hpp"
#include "core/data_dir.hpp"
#include "crypto/key_derivation.hpp"
#include "db/backup.hpp"
#include "db/settings.hpp"
#include "shell/state.hpp"
#include "support/ipc.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace fs = std::filesystem;

namespace {

struct Session {
  tobrink::testing::DataDirScope dir;
  tobrink::testing::IpcHarness h;
  std::shared_ptr<db::DbHandle> db = std::make_shared<db::DbHandle>();
  std::shared_ptr<shell::KeyHandle> keys = std::make_shared<shell::KeyHandle>();
  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
  std::shared_ptr<shell::UnlockSession> session = std::make_shared<shell::UnlockSession>();

  Session() {
    for (size_t i = 0; i < 32; ++i) boot->master_key.data()[i] = static_cast<unsigned char>(i + 1);
    h.app.manage(db);
    h.app.manage(keys);
    h.app.manage(boot);
    h.app.manage(session);
  }
  std::string state() { return h.call("db_status").text(); }
};

}  // namespace

TEST(DbSession, FreshInstallOpenCloseCycle) {
  Session s;
  EXPECT_EQ(s.state(), R"({"state":"fresh_install"})");
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  EXPECT_EQ(fs::file_size(s.dir.file("sqlcipher-salt.bin")), 16u);
  EXPECT_EQ(s.state(), R"({"state":"open"})");
  EXPECT_TRUE(s.h.call("users_get_or_create").ok);
  // A second open changes nothing and takes no backup (nor did the first: it created
  // the database).
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  commands::wait_for_startup_snapshots();
  EXPECT_FALSE(fs::exists(db::backup_dir()));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(s.h.call("db_close").text(), R"({"state":"closed"})");
  EXPECT_FALSE(s.keys->key.lock().value()->has_value());
  EXPECT_EQ(s.state(), R"({"state":"closed"})");
  // The same key opens it again: the salt was kept in memory and on disk.
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
}

TEST(DbSession, VerifierWithoutUnlockMustUnlockFirst) {
  Session s;
  s.boot->install_salt.emplace();
  s.boot->password_hash.emplace();
  EXPECT_EQ(s.state(), R"({"state":"needs_unlock"})");
  EXPECT_EQ(s.h.call("db_open").error(), "must_unlock_first");
  EXPECT_FALSE(fs::exists(s.dir.file("tobrink.db")));
  **s.session->key.lock() = core::SecretBytes(std::vector<std::uint8_t>(32, 7));
  EXPECT_EQ(s.state(), R"({"state":"closed"})");
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  **s.session->key.lock() = core::SecretBytes(std::vector<std::uint8_t>(31, 7));
  s.h.call("db_close");
  EXPECT_EQ(s.h.call("db_open").error(), "kdf_failed");
}

TEST(DbSession, UndecryptableDatabaseFailsToOpen) {
  Session s;
  s.boot->install_salt.emplace();
  fs::create_directories(s.dir.path());
  std::ofstream(s.dir.file("tobrink.db")) << std::string(4096, 'z');
  EXPECT_EQ(s.h.call("db_open").error(), "db_open_failed");
  EXPECT_FALSE(s.db->conn.lock().value()->has_value());
  EXPECT_FALSE(s.keys->key.lock().value()->has_value());
}

TEST(DbSession, StartupBackupOnlyWhenStale) {
  auto snapshots = [] {
    commands::wait_for_startup_snapshots();
    if (!fs::exists(db::backup_dir())) return std::ptrdiff_t{0};
    return std::distance(fs::directory_iterator(db::backup_dir()), fs::directory_iterator());
  };
  for (auto age : {std::chrono::hours(19), std::chrono::hours(20)}) {
    Session s;
    // The open that creates the database has nothing to copy yet.
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
    EXPECT_EQ(snapshots(), 0);
    s.h.call("db_close");
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");  // no snapshot at all: stale
    EXPECT_EQ(snapshots(), 1);
    s.h.call("db_close");
    for (auto& e : fs::directory_iterator(db::backup_dir()))
      fs::last_write_time(e.path(), fs::file_time_type::clock::now() - age);
    s.h.call("db_open");
    EXPECT_EQ(snapshots(), age >= std::chrono::hours(20) ? 2 : 1) << age.count();
  }
}

// The snapshot left to the runtime runs under the lock with the key it finds then:
// a close that comes first leaves it nothing to copy, and whatever it writes opens
// with the database's key.
TEST(DbSession, StartupSnapshotFollowsTheConnectionItFinds) {
  Session s;
  auto count = [] {
    commands::wait_for_startup_snapshots();
    if (!fs::exists(db::backup_dir())) return std::ptrdiff_t{0};
    return std::distance(fs::directory_iterator(db::backup_dir()), fs::directory_iterator());
  };
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  s.h.call("db_close");
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  s.h.call("db_close");  // before or after the snapshot: both are fine
  EXPECT_LE(count(), 1);
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  EXPECT_EQ(count(), 1);
  auto key = s.keys->key.lock().value()->value().clone();
  for (auto& e : fs::directory_iterator(db::backup_dir()))
    EXPECT_TRUE(db::verify_snapshot_key(e.path(), std::span<const unsigned char>(key.view()))) << e.path();
}

// The daily snapshot writes its copy without dbHandle: while the copy is held at its
// start, commands answer and the live database takes writes; the copy then holds the
// database as it was when the snapshot began, and opens with the key.
TEST(DbSession, CommandsAnswerWhileTheStartupSnapshotIsWritten) {
  Session s;
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  ASSERT_TRUE(s.h.call("users_get_or_create").ok);
  s.h.call("db_close");

  std::promise<void> pinned, go;
  std::shared_future<void> released = go.get_future().share();
  shell::Environment held;
  held.startup_snapshot_pause = [&pinned, released] {
    pinned.set_value();
    released.wait();
  };
  s.h.use(held);
  struct Release {
    std::promise<void>& go;
    tobrink::testing::IpcHarness& h;
    bool done = false;
    void now() {
      if (std::exchange(done, true)) return;
      go.set_value();
      commands::wait_for_startup_snapshots();
      h.use(shell::Environment{});
    }
    ~Release() { now(); }
  } release{go, s.h};

  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");  // no snapshot yet: one is due
  ASSERT_EQ(pinned.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
  auto status = s.h.call("db_status");
  ASSERT_TRUE(status.answered);
  EXPECT_EQ(status.text(), R"({"state":"open"})");
  {
    auto g = s.db->conn.lock();
    ASSERT_TRUE(g);
    ASSERT_TRUE((**g)->execute_batch("CREATE TABLE written_meanwhile (x INTEGER)"));
  }
  release.now();

  std::vector<fs::path> snaps;
  for (auto& e : fs::directory_iterator(db::backup_dir())) snaps.push_back(e.path());
  ASSERT_EQ(snaps.size(), 1u);
  auto key = s.keys->key.lock().value()->value().clone();
  auto copy = db::Connection::open(snaps[0], db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(db::set_cipher_compatibility(*copy));
  ASSERT_TRUE(db::apply_key(*copy, std::span<const unsigned char>(key.view())));
  auto count = [&](const char* sql) {
    auto n = copy->query_row(sql, {}, [](const db::Row& r) { return r.get_i64(0); });
    EXPECT_TRUE(n) << sql;
    return n ? *n : -1;
  };
  EXPECT_EQ(count("SELECT count(*) FROM users"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name = 'written_meanwhile'"), 0);
}
