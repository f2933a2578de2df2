// A process killed in the middle of a password command's re-key, or between the
// re-key and its key files: the next start must open the data with what the user
// knows (no password, or the password they just set).
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/backup.hpp"
#include "db/settings.hpp"
#include "shell/unlock_test_support.hpp"

using namespace tobrink;
namespace fs = std::filesystem;

namespace {

// A VFS over the default one that kills the process at the n-th write to a WAL file,
// or at the n-th opening of a main database file (the re-key's own check that the
// file opens under the new key, which runs once the re-key has committed).
struct KillingVfs {
  static inline sqlite3_vfs* real = nullptr;
  static inline std::atomic<int> wal_writes_left{-1};  // -1: not armed
  static inline std::atomic<int> main_opens_left{-1};
  static inline sqlite3_vfs vfs{};
  static inline sqlite3_io_methods methods{};

  struct File {
    sqlite3_file base;
    bool wal;
    sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

  static int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    if ((flags & SQLITE_OPEN_MAIN_DB) && main_opens_left.load() >= 0 && main_opens_left.fetch_sub(1) == 0)
      ::raise(SIGKILL);
    File* file = of(f);
    file->wal = (flags & SQLITE_OPEN_WAL) != 0;
    file->base.pMethods = nullptr;
    int rc = real->xOpen(real, name, file->inner(), flags, out_flags);
    if (rc == SQLITE_OK && file->inner()->pMethods) file->base.pMethods = &methods;
    return rc;
  }
  static int x_write(sqlite3_file* f, const void* data, int n, sqlite3_int64 offset) {
    if (of(f)->wal && wal_writes_left.load() >= 0 && wal_writes_left.fetch_sub(1) == 0) ::raise(SIGKILL);
    return of(f)->inner()->pMethods->xWrite(of(f)->inner(), data, n, offset);
  }

  static void install() {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "killing";
    vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
    vfs.xOpen = x_open;
    // Every other method forwards to the inner file.
    methods.iVersion = 3;
    methods.xClose = [](sqlite3_file* f) { return of(f)->inner()->pMethods->xClose(of(f)->inner()); };
    methods.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return of(f)->inner()->pMethods->xRead(of(f)->inner(), d, n, o); };
    methods.xWrite = x_write;
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return of(f)->inner()->pMethods->xTruncate(of(f)->inner(), s); };
    methods.xSync = [](sqlite3_file* f, int fl) { return of(f)->inner()->pMethods->xSync(of(f)->inner(), fl); };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) { return of(f)->inner()->pMethods->xFileSize(of(f)->inner(), s); };
    methods.xLock = [](sqlite3_file* f, int l) { return of(f)->inner()->pMethods->xLock(of(f)->inner(), l); };
    methods.xUnlock = [](sqlite3_file* f, int l) { return of(f)->inner()->pMethods->xUnlock(of(f)->inner(), l); };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* r) { return of(f)->inner()->pMethods->xCheckReservedLock(of(f)->inner(), r); };
    methods.xFileControl = [](sqlite3_file* f, int op, void* a) { return of(f)->inner()->pMethods->xFileControl(of(f)->inner(), op, a); };
    methods.xSectorSize = [](sqlite3_file* f) { return of(f)->inner()->pMethods->xSectorSize(of(f)->inner()); };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) { return of(f)->inner()->pMethods->xDeviceCharacteristics(of(f)->inner()); };
    methods.xShmMap = [](sqlite3_file* f, int i, int sz, int ext, void volatile** p) { return of(f)->inner()->pMethods->xShmMap(of(f)->inner(), i, sz, ext, p); };
    methods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return of(f)->inner()->pMethods->xShmLock(of(f)->inner(), o, n, fl); };
    methods.xShmBarrier = [](sqlite3_file* f) { of(f)->inner()->pMethods->xShmBarrier(of(f)->inner()); };
    methods.xShmUnmap = [](sqlite3_file* f, int d) { return of(f)->inner()->pMethods->xShmUnmap(of(f)->inner(), d); };
    methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return of(f)->inner()->pMethods->xFetch(of(f)->inner(), o, n, p); };
    methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return of(f)->inner()->pMethods->xUnfetch(of(f)->inner(), o, p); };
    sqlite3_vfs_register(&vfs, 1);
  }
};

constexpr const char* kMarker = "written before the crash";
constexpr const char* kUnlocked = R"({"ok":true,"reason":null})";

}  // namespace

TEST(PasswordRekeyCrash, KilledMidRekeyKeepsTheOldKey) {
  tobrink::testing::CheapPasswordCosts costs;
  tobrink::testing::ShellFixture s;
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  {
    auto g = s.db->conn.lock();
    ASSERT_TRUE((***g).execute("INSERT INTO app_config (key, value) VALUES ('ACK_DISCLAIMER_AT', ?1)", {kMarker}));
  }
  ASSERT_TRUE(s.h.call("backup_run_now").ok);  // no start-up snapshot in the child
  ASSERT_EQ(s.h.call("db_close").text(), R"({"state":"closed"})");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The next run of the program, killed while password_set rewrites the pages.
    KillingVfs::install();
    s.restart();
    if (!s.h.call("db_open").ok) ::_exit(2);
    KillingVfs::wal_writes_left = 5;
    s.h.call("password_set", R"({"args":{"password":"pw"}})");
    ::_exit(3);  // not reached when the kill happened
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_GT(fs::file_size(db::wal_path(s.file("tobrink.db"))), 0u);  // frames of the unfinished rekey

  s.restart();
  // The key files were written before the re-key; unlock opens with the key the
  // database still has.
  EXPECT_TRUE(fs::exists(s.file(std::string(crypto::kPasswordHashFileName))));
  ASSERT_EQ(s.unlock("pw").text(), kUnlocked);
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  auto g = s.db->conn.lock();
  auto marker = (***g).query_row("SELECT value FROM app_config WHERE key = 'ACK_DISCLAIMER_AT'", {},
                                 [](const db::Row& r) { return r.get_text(0); });
  EXPECT_EQ(marker.value_or("?"), kMarker);
  auto check = (***g).query_row("PRAGMA integrity_check", {}, [](const db::Row& r) { return r.get_text(0); });
  EXPECT_EQ(check.value_or("?"), "ok");
  auto key = shell::unlock::derive_password_key(s.boot->master_key.view(), s.boot->install_salt->view(), "pw");
  ASSERT_TRUE(key);
  EXPECT_FALSE(db::verify_snapshot_key(s.file("tobrink.db"), std::span<const unsigned char>(key->view())));
}

namespace {

void put_marker(tobrink::testing::ShellFixture& s) {
  auto g = s.db->conn.lock();
  ASSERT_TRUE((***g).execute("INSERT INTO app_config (key, value) VALUES ('ACK_DISCLAIMER_AT', ?1)", {kMarker}));
}

std::string read_marker(tobrink::testing::ShellFixture& s) {
  auto g = s.db->conn.lock();
  if (!g || !**g) return "<not open>";
  auto m = (***g).query_row("SELECT value FROM app_config WHERE key = 'ACK_DISCLAIMER_AT'", {},
                            [](const db::Row& r) { return r.get_text(0); });
  return m.value_or("?");
}

struct StopAfterRekeyCase {
  const char* name;
  const char* prior_password;  // set before the killed run; nullptr: none
  const char* command;
  const char* args;
  const char* unlock_with;  // after the kill; nullptr: no unlock expected
};

}  // namespace

// Killed once the re-key has committed, before the command's key files are in step.
TEST(PasswordRekeyCrash, KilledAfterRekeyCommitStillOpens) {
  const StopAfterRekeyCase cases[] = {
      {"set", nullptr, "password_set", R"({"args":{"password":"pw"}})", "pw"},
      {"remove", "pw", "password_remove", R"({"args":{"currentPassword":"pw"}})", "pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tobrink::testing::CheapPasswordCosts costs;
    tobrink::testing::ShellFixture s;
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
    put_marker(s);
    if (c.prior_password) {
      ASSERT_TRUE(s.h.call("password_set", fmt::format(R"({{"args":{{"password":"{}"}}}})", c.prior_password)).ok);
    }
    // A fresh snapshot: the child's open leaves no start-up snapshot running into the kill.
    ASSERT_TRUE(s.h.call("backup_run_now").ok);
    ASSERT_EQ(s.h.call("db_close").text(), R"({"state":"closed"})");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingVfs::install();
      s.restart();
      if (c.prior_password && s.unlock(c.prior_password).text() != kUnlocked) ::_exit(4);
      if (!s.h.call("db_open").ok) ::_exit(2);
      KillingVfs::main_opens_left = 0;
      s.h.call(c.command, c.args);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);

    s.restart();
    if (c.unlock_with) ASSERT_EQ(s.unlock(c.unlock_with).text(), kUnlocked);
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
    EXPECT_EQ(read_marker(s), kMarker);
  }
}
