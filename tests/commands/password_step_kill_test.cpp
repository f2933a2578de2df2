// A password command killed at each of its steps on disk, and at writes of its
// re-key: after the next start the data folder holds either no password and the old
// key, or the password and its key — never a verifier beside a database that opens
// without it.
#include <sqlite3.h>
#include <csignal>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/db_session.hpp"
#include "db/backup.hpp"
#include "services/password/verifier_files.hpp"
#include "shell/unlock_test_support.hpp"
#include "support/killing_vfs.hpp"

using namespace tobrink;
using tobrink::testing::KillingVfs;
namespace fs = std::filesystem;

namespace password_step_kill_test {
namespace {

constexpr const char* kMarker = "written before the kill";
constexpr const char* kUnlocked = R"({"ok":true,"reason":null})";

int steps_left = 0;
void kill_at_step() {
  if (steps_left-- == 0) ::raise(SIGKILL);
}

bool wal_file(const char*, int flags) { return (flags & SQLITE_OPEN_WAL) != 0; }

struct Case {
  const char* name;
  const char* before;  // the password before the command; nullptr: none
  const char* after;   // and after it
  const char* command;
  const char* args;
};

const Case kCases[] = {
    {"set", nullptr, "pw", "password_set", R"({"args":{"password":"pw"}})"},
    {"change", "old", "new", "password_change", R"({"args":{"currentPassword":"old","newPassword":"new"}})"},
    {"remove", "pw", nullptr, "password_remove", R"({"args":{"currentPassword":"pw"}})"},
};

bool master_only_opens(tobrink::testing::ShellFixture& s) {
  auto salt = tobrink::testing::read_file(s.file(std::string(crypto::kInstallSaltFileName)));
  if (salt.size() != 16) return false;
  auto key = crypto::derive_master_only_key(s.boot->master_key.view(), crypto::as_bytes(salt));
  return key && services::password::database_opens_with(s.file("tobrink.db"), key->view());
}

std::string read_marker(tobrink::testing::ShellFixture& s) {
  auto g = s.db->conn.lock();
  if (!g || !**g) return "<not open>";
  auto m = (***g).query_row("SELECT value FROM app_config WHERE key = 'ACK_DISCLAIMER_AT'", {},
                            [](const db::Row& r) { return r.get_text(0); });
  return m.value_or("?");
}

// The data folder as the next start finds it; answers which password it has.
std::string expect_whole(tobrink::testing::ShellFixture& s, const Case& c) {
  s.restart();
  const bool verifier = fs::exists(s.file(std::string(crypto::kPasswordHashFileName)));
  const bool open_without = master_only_opens(s);
  EXPECT_NE(verifier, open_without) << "a verifier beside a database on the master-only key protects nothing";
  std::string which = "none";
  if (verifier) {
    bool unlocked = false;
    for (const char* p : {c.before, c.after}) {
      if (!p || unlocked) continue;
      if (s.unlock(p).text() == kUnlocked) {
        unlocked = true;
        which = p;
      }
    }
    EXPECT_TRUE(unlocked) << "neither password opens";
  } else {
    EXPECT_TRUE(c.before == nullptr || c.after == nullptr) << "a change may not lose the password";
    EXPECT_EQ(s.status(), "closed");
  }
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  EXPECT_EQ(read_marker(s), kMarker);
  return which;
}

enum class Kill { at_step, at_wal_write };

// Runs the command in a child killed at `n`; false when it ran to the end.
bool killed_run(tobrink::testing::ShellFixture& s, const Case& c, Kill how, int n) {
  const std::string r = tobrink::testing::run_in_child([&] {
    KillingVfs::install();
    s.restart();
    if (c.before && s.unlock(c.before).text() != kUnlocked) ::_exit(5);
    if (!s.h.call("db_open").ok) ::_exit(2);
    commands::wait_for_startup_snapshots();
    if (how == Kill::at_step) {
      steps_left = n;
      shell::Environment stopping = s.environment();
      stopping.password_step = kill_at_step;
      s.h.use(std::move(stopping));
    } else {
      KillingVfs::kill_at_write(n, wal_file);
    }
    s.h.call(c.command, c.args);
  });
  EXPECT_TRUE(r == tobrink::testing::kKilled || r == "exit status 3") << r;
  return r == tobrink::testing::kKilled;
}

// Kills at every step boundary, and at WAL writes of the re-key spread over it.
void kill_everywhere(const Case& c) {
  for (Kill how : {Kill::at_step, Kill::at_wal_write}) {
    int finished_at = -1;
    for (int n = 0; n < 5000; n = how == Kill::at_step ? n + 1 : 2 * n + 1) {
      SCOPED_TRACE(fmt::format("{} killed at {} {}", c.name, how == Kill::at_step ? "step" : "WAL write", n));
      tobrink::testing::ShellFixture s{tobrink::testing::kCheapPasswordCosts};
      ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
      {
        auto g = s.db->conn.lock();
        ASSERT_TRUE((***g).execute("INSERT INTO app_config (key, value) VALUES ('ACK_DISCLAIMER_AT', ?1)", {kMarker}));
      }
      if (c.before)
        ASSERT_TRUE(s.h.call("password_set", fmt::format(R"({{"args":{{"password":"{}"}}}})", c.before)).ok);
      ASSERT_TRUE(s.h.call("backup_run_now").ok);
      ASSERT_EQ(s.h.call("db_close").text(), R"({"state":"closed"})");

      const bool killed = killed_run(s, c, how, n);
      const std::string first = expect_whole(s, c);
      EXPECT_EQ(expect_whole(s, c), first) << "a second start reads another password";
      if (!killed) {
        EXPECT_EQ(first, c.after ? c.after : "none");
        finished_at = n;
        break;
      }
    }
    EXPECT_GT(finished_at, 0) << c.name << ": the command never ran to its end";
  }
}

}  // namespace

TEST(PasswordStepKill, SetLeavesNoPasswordOrThePasswordAndItsKey) { kill_everywhere(kCases[0]); }
TEST(PasswordStepKill, ChangeLeavesTheOldPasswordOrTheNew) { kill_everywhere(kCases[1]); }
TEST(PasswordStepKill, RemoveLeavesThePasswordAndItsKeyOrNoPassword) { kill_everywhere(kCases[2]); }

}  // namespace password_step_kill_test
