// A process killed in the middle of a password command's re-key, or between the
// re-key and its key files: the next start must open the data with what the user
// knows (no password, or the password they just set).
#include <sqlite3.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/db_session.hpp"
#include "db/backup.hpp"
#include "db/settings.hpp"
#include "services/password/verifier_files.hpp"
#include "shell/unlock_test_support.hpp"
#include "support/killing_vfs.hpp"

using namespace tobrink;
using tobrink::testing::KillingVfs;
namespace fs = std::filesystem;

namespace {

// The re-key writes its pages through the WAL; a main database file opens for the
// re-key's own check that the file opens under the new key, once it has committed.
bool wal_file(const char*, int flags) { return (flags & SQLITE_OPEN_WAL) != 0; }

constexpr const char* kCrashMarker = "written before the crash";
constexpr const char* kUnlocked = R"({"ok":true,"reason":null})";

}  // namespace

TEST(PasswordRekeyCrash, KilledMidRekeyKeepsTheOldKey) {
  tobrink::testing::ShellFixture s{tobrink::testing::kCheapPasswordCosts};
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  {
    auto g = s.db->conn.lock();
    ASSERT_TRUE((***g).execute("INSERT INTO app_config (key, value) VALUES ('ACK_DISCLAIMER_AT', ?1)", {kCrashMarker}));
  }
  ASSERT_TRUE(s.h.call("backup_run_now").ok);  // no start-up snapshot in the child
  ASSERT_EQ(s.h.call("db_close").text(), R"({"state":"closed"})");

  // The next run of the program, killed while password_set rewrites the pages.
  ASSERT_EQ(tobrink::testing::run_in_child([&] {
              KillingVfs::install();
              s.restart();
              if (!s.h.call("db_open").ok) ::_exit(2);
              commands::wait_for_startup_snapshots();  // its check opens the file too
              KillingVfs::kill_at_write(5, wal_file);
              s.h.call("password_set", R"({"args":{"password":"pw"}})");
            }),
            tobrink::testing::kKilled);
  EXPECT_GT(fs::file_size(db::wal_path(s.file("tobrink.db"))), 0u);  // frames of the unfinished rekey

  s.restart();
  // The re-key did not land: start-up drops the verifier that would ask for a
  // password the database does not need, and it opens without one.
  EXPECT_FALSE(fs::exists(s.file(std::string(crypto::kPasswordHashFileName))));
  EXPECT_FALSE(fs::exists(s.file(std::string(services::password::kPendingVerifierFileName))));
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  auto g = s.db->conn.lock();
  auto marker = (***g).query_row("SELECT value FROM app_config WHERE key = 'ACK_DISCLAIMER_AT'", {},
                                 [](const db::Row& r) { return r.get_text(0); });
  EXPECT_EQ(marker.value_or("?"), kCrashMarker);
  auto check = (***g).query_row("PRAGMA integrity_check", {}, [](const db::Row& r) { return r.get_text(0); });
  EXPECT_EQ(check.value_or("?"), "ok");
  auto key = shell::unlock::derive_password_key(s.costs, s.boot->master_key.view(), s.boot->install_salt->view(), "pw");
  ASSERT_TRUE(key);
  EXPECT_FALSE(db::verify_snapshot_key(s.file("tobrink.db"), std::span<const unsigned char>(key->view())));
}

namespace {

void put_marker(tobrink::testing::ShellFixture& s) {
  auto g = s.db->conn.lock();
  ASSERT_TRUE((***g).execute("INSERT INTO app_config (key, value) VALUES ('ACK_DISCLAIMER_AT', ?1)", {kCrashMarker}));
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
      {"remove", "pw", "password_remove", R"({"args":{"currentPassword":"pw"}})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tobrink::testing::ShellFixture s{tobrink::testing::kCheapPasswordCosts};
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
    put_marker(s);
    if (c.prior_password) {
      ASSERT_TRUE(s.h.call("password_set", fmt::format(R"({{"args":{{"password":"{}"}}}})", c.prior_password)).ok);
    }
    // A fresh snapshot: the child's open leaves no start-up snapshot running into the kill.
    ASSERT_TRUE(s.h.call("backup_run_now").ok);
    ASSERT_EQ(s.h.call("db_close").text(), R"({"state":"closed"})");

    ASSERT_EQ(tobrink::testing::run_in_child([&] {
                KillingVfs::install();
                s.restart();
                if (c.prior_password && s.unlock(c.prior_password).text() != kUnlocked) ::_exit(5);
                if (!s.h.call("db_open").ok) ::_exit(2);
              commands::wait_for_startup_snapshots();  // its check opens the file too
                KillingVfs::kill_at_main_open(0);
                s.h.call(c.command, c.args);
              }),
              tobrink::testing::kKilled);

    s.restart();
    if (c.unlock_with) ASSERT_EQ(s.unlock(c.unlock_with).text(), kUnlocked);
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
    EXPECT_EQ(read_marker(s), kCrashMarker);
  }
}

// Killed in the middle of password_change's re-key (the database stays on the old
// password) or once it has committed, before the new verifier is in place (the
// database is on the new one): the password the database is on opens it, the other
// is refused, and after that unlock the key files name only that password.
TEST(PasswordRekeyCrash, KilledPasswordChangeOpensWithThePasswordTheDatabaseIsOn) {
  struct Case {
    const char* name;
    int wal_writes;  // kill at this WAL write; -1: at the re-key's own check, after its commit
    const char* opens_with;
    const char* refused;
  };
  const Case cases[] = {
      {"mid re-key", 5, "old", "new"},
      {"after the re-key committed", -1, "new", "old"},
  };
  const std::string pending_name(services::password::kPendingVerifierFileName);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tobrink::testing::ShellFixture s{tobrink::testing::kCheapPasswordCosts};
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
    put_marker(s);
    ASSERT_TRUE(s.h.call("password_set", R"({"args":{"password":"old"}})").ok);
    ASSERT_EQ(s.h.call("db_close").text(), R"({"state":"closed"})");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingVfs::install();
      s.restart();
      if (s.unlock("old").text() != kUnlocked) ::_exit(4);
      if (!s.h.call("db_open").ok) ::_exit(2);
              commands::wait_for_startup_snapshots();  // its check opens the file too
      if (c.wal_writes >= 0) KillingVfs::kill_at_write(c.wal_writes, wal_file);
      else KillingVfs::kill_at_main_open(0);
      s.h.call("password_change", R"({"args":{"currentPassword":"old","newPassword":"new"}})");
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit status " << WEXITSTATUS(status);
    ASSERT_TRUE(fs::exists(s.file(pending_name)));  // the stop came between the two verifier writes

    s.restart();
    EXPECT_EQ(s.unlock(c.refused).text(), R"({"ok":false,"reason":"wrong_password"})");
    ASSERT_EQ(s.unlock(c.opens_with).text(), kUnlocked);
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
    EXPECT_EQ(read_marker(s), kCrashMarker);
    EXPECT_FALSE(fs::exists(s.file(pending_name)));

    // What the next start reads names the same password, and the commands go on from it.
    s.restart();
    EXPECT_EQ(s.unlock(c.refused).text(), R"({"ok":false,"reason":"wrong_password"})");
    ASSERT_EQ(s.unlock(c.opens_with).text(), kUnlocked);
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
    EXPECT_EQ(s.h.call("password_change",
                       fmt::format(R"({{"args":{{"currentPassword":"{}","newPassword":"third"}}}})", c.opens_with))
                  .text(),
              R"({"ok":true})");
    s.restart();
    ASSERT_EQ(s.unlock("third").text(), kUnlocked);
    ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
    EXPECT_EQ(read_marker(s), kCrashMarker);
  }
}
