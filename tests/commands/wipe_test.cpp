/*
 * Runs the wipe_all_data command through the IPC harness against a temporary data folder. A
 * fixture fills the folder and the managed state, sends the command and hands back the reply. The
 * tests then compare that reply with what is left on disk and in memory. A refused confirmation
 * must leave the files alone, while an accepted one clears files, key, salt and password hash
 * together.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "core/data_dir.hpp"
#include "shell/state.hpp"
#include "support/ipc.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace fs = std::filesystem;

namespace {

// The shared pointers given to the app are also kept here, so a test can set state before the
// command and inspect the same objects after it. dir is declared first, so it is built before the
// harness and destroyed after it.
struct Wipe {
  tobrink::testing::DataDirScope dir;
  tobrink::testing::IpcHarness h;
  std::shared_ptr<db::DbHandle> db = std::make_shared<db::DbHandle>();
  std::shared_ptr<shell::KeyHandle> keys = std::make_shared<shell::KeyHandle>();
  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
  std::shared_ptr<shell::UnlockSession> session = std::make_shared<shell::UnlockSession>();

  Wipe() {
    h.app.manage(db);
    h.app.manage(keys);
    h.app.manage(boot);
    h.app.manage(session);
    fs::create_directories(dir.path());
  }
  // Writes exactly the given number of bytes, which the bytesFreed sum relies on. The parent
  // folder is made first because ofstream does not create folders, and the temporary stream closes
  // at the end of the statement, so the size is on disk before the wipe.
  void file(const fs::path& p, size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(bytes, 'x');
  }
  // The doubled braces are fmt escapes, so the default sends {"args":{"confirmation":"DELETE"}}.
  // The word is pasted in without JSON escaping, so it must not hold quotes or backslashes.
  tobrink::testing::Reply wipe(const char* confirmation = "DELETE") {
    return h.call("wipe_all_data", fmt::format(R"({{"args":{{"confirmation":"{}"}}}})", confirmation));
  }
};

}  // namespace

TEST(WipeAllData, ConfirmationMustBeExact) {
  Wipe w;
  w.file(w.dir.file("tobrink.db"), 10);
  // Wrong case, an extra space and an empty word are each refused; nothing is trimmed or folded.
  for (const char* c : {"delete", " DELETE", ""}) EXPECT_EQ(w.wipe(c).error(), "invalid_input:confirmation_token_mismatch");
  EXPECT_TRUE(fs::exists(w.dir.file("tobrink.db")));
}

// The sizes add up to the expected total: 100 + 33 + 7 + 5 + 2 + 3 * 10 + 4 = 181. No WAL or SHM
// file is created, yet their flags are expected true, so a flag also holds for a file that was not
// there.
TEST(WipeAllData, RemovesEverythingAndCountsBytes) {
  Wipe w;
  w.file(w.dir.file("tobrink.db"), 100);
  w.file(w.dir.file("master.key.enc"), 33);
  w.file(w.dir.file("master.key.enc.electron-bak"), 7);
  w.file(w.dir.file("crash-minidump-upload-opt-in"), 5);
  w.file(w.dir.file("telemetry-opt-in"), 2);
  for (int i = 0; i < 3; ++i) w.file(w.dir.path() / "backups" / fmt::format("tobrink-{}.db", i), 10);
  // A folder inside backups is neither counted nor removed: the reply says 3 backup files and this
  // one must still exist.
  fs::create_directories(w.dir.path() / "backups" / "keep");
  w.file(w.dir.path() / "crashes" / "a.dmp", 4);
  **w.session->key.lock() = core::SecretBytes(32);
  // Filled in so that the empty checks after the wipe prove it cleared them.
  w.boot->install_salt.emplace();
  w.boot->password_hash.emplace();

  auto r = w.wipe();
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(),
            R"({"deletedDb":true,"deletedDbWal":true,"deletedDbShm":true,"deletedMasterKey":true,"deletedInstallSalt":true,)"
            R"("deletedPasswordHash":true,"deletedUnlockAttempts":true,"deletedUnlockAttemptsFloor":true,)"
            R"("deletedPendingEvents":true,"deletedFallbackAck":true,"deletedTelemetryOptout":true,)"
            R"("deletedBackupFiles":3,"deletedCrashFiles":1,"bytesFreed":181})");
  EXPECT_TRUE(fs::exists(w.dir.path() / "backups" / "keep"));
  EXPECT_FALSE(fs::exists(w.dir.path() / "crashes"));
  EXPECT_FALSE(fs::exists(w.dir.file("master.key.enc.electron-bak")));
  EXPECT_FALSE(fs::exists(w.dir.file("crash-minidump-upload-opt-in")));
  EXPECT_FALSE(fs::exists(w.dir.file("telemetry-opt-in"))) << "a fresh install starts without consent";
  EXPECT_FALSE(w.session->key.lock().value()->has_value());
  EXPECT_FALSE(w.boot->install_salt.has_value());
  EXPECT_FALSE(w.boot->password_hash.has_value());
  EXPECT_TRUE(w.boot->wiped.load());

  // A second wipe on the emptied folder still answers with zero counts, and the surviving keep
  // folder adds nothing to them.
  auto again = w.wipe();
  EXPECT_NE(again.text().find(R"("deletedBackupFiles":0,"deletedCrashFiles":0,"bytesFreed":0)"), std::string::npos);
}
