#include <fstream>

#include <gtest/gtest.h>

#include "core/data_dir.hpp"
#include "crypto/key_derivation.hpp"
#include "db/backup.hpp"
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
  // A second open changes nothing and takes no second backup.
  const auto backups = std::distance(fs::directory_iterator(db::backup_dir()), fs::directory_iterator());
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  EXPECT_EQ(std::distance(fs::directory_iterator(db::backup_dir()), fs::directory_iterator()), backups);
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
  for (auto age : {std::chrono::hours(19), std::chrono::hours(20)}) {
    Session s;
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");  // the first open takes one
    s.h.call("db_close");
    for (auto& e : fs::directory_iterator(db::backup_dir()))
      fs::last_write_time(e.path(), fs::file_time_type::clock::now() - age);
    s.h.call("db_open");
    const auto count = std::distance(fs::directory_iterator(db::backup_dir()), fs::directory_iterator());
    EXPECT_EQ(count, age >= std::chrono::hours(20) ? 2 : 1) << age.count();
  }
}

TEST(DbSession, NoOpenAfterWipeUntilRestart) {
  Session s;
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  auto wiped = s.h.call("wipe_all_data", R"({"args":{"confirmation":"DELETE"}})");
  ASSERT_TRUE(wiped.ok) << wiped.error();
  EXPECT_EQ(s.state(), R"({"state":"fresh_install"})");
  EXPECT_EQ(s.h.call("db_open").error(), "db_open_failed");
  EXPECT_FALSE(fs::exists(s.dir.file("tobrink.db")));
  // A restart starts from a fresh boot context and opens normally in the same folder.
  auto boot = std::make_shared<shell::BootContext>();
  boot->master_key.data()[0] = 42;
  s.h.app.manage(boot);
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  EXPECT_TRUE(s.h.call("users_get_or_create").ok);
  EXPECT_TRUE(fs::exists(s.dir.file("tobrink.db")));
}
