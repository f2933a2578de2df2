// password_set, password_change and password_remove on a real database: the key the
// file opens under, keyHandle, the key files and boot after every step and after
// every failure, the lockout of the current-password check, and the setup window.
#include <future>

#include <gtest/gtest.h>

#include "commands/db_session.hpp"
#include "core/log.hpp"
#include "db/backup.hpp"
#include "db/integrity.hpp"
#include "db/settings.hpp"
#include "shell/environment.hpp"
#include "shell/unlock/floor.hpp"
#include "shell/unlock/lockout.hpp"
#include "shell/unlock_test_support.hpp"

using namespace tobrink;
using namespace std::chrono_literals;
using tobrink::testing::read_file;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSetBackup = "post-rekey backup written under the new key";

struct PasswordFixture : tobrink::testing::ShellFixture {
  explicit PasswordFixture(const shell::unlock::PasswordCosts& password_costs = std::nullopt)
      : ShellFixture(password_costs) {
    auto r = h.call("db_open");
    EXPECT_EQ(r.text(), R"({"state":"open"})") << r.error();
  }

  tobrink::testing::Reply set(const std::string& pw) {
    return h.call("password_set", json::dump(json::ObjectWriter{}.field("args", json::ObjectWriter{}.field("password", pw).done()).done()));
  }
  tobrink::testing::Reply change(const std::string& current, const std::string& next) {
    return h.call("password_change", json::dump(json::ObjectWriter{}
                                                    .field("args", json::ObjectWriter{}
                                                                       .field("currentPassword", current)
                                                                       .field("newPassword", next)
                                                                       .done())
                                                    .done()));
  }
  tobrink::testing::Reply remove(const std::string& current) {
    return h.call("password_remove",
                  json::dump(json::ObjectWriter{}.field("args", json::ObjectWriter{}.field("currentPassword", current).done()).done()));
  }

  fs::path db_file() const { return file("tobrink.db"); }
  std::span<const std::uint8_t> salt() const { return boot->install_salt->view(); }
  crypto::DatabaseKey master_only_key() { return crypto::derive_master_only_key(boot->master_key.view(), salt()).value(); }
  crypto::DatabaseKey password_key(const std::string& pw) {
    return shell::unlock::derive_password_key(costs, boot->master_key.view(), salt(), pw).value();
  }
  bool opens_under(const fs::path& path, const crypto::DatabaseKey& key) {
    return db::verify_snapshot_key(path, std::span<const unsigned char>(key.view())).has_value();
  }
  bool same(const std::optional<crypto::DatabaseKey>& a, const crypto::DatabaseKey& b) {
    return a && std::equal(a->view().begin(), a->view().end(), b.view().begin());
  }
  bool hash_file_exists() { return fs::exists(file(std::string(crypto::kPasswordHashFileName))); }

  // The database, keyHandle, the key files and boot all say: no password, or `pw`.
  void expect_state(const std::optional<std::string>& pw, const std::string& where) {
    SCOPED_TRACE(where);
    const crypto::DatabaseKey want = pw ? password_key(*pw) : master_only_key();
    EXPECT_TRUE(opens_under(db_file(), want));
    EXPECT_FALSE(opens_under(db_file(), pw ? master_only_key() : password_key("not-the-password")));
    EXPECT_TRUE(same(held_key(), want));
    EXPECT_EQ(read_file(file(std::string(crypto::kInstallSaltFileName))),
              std::string(reinterpret_cast<const char*>(salt().data()), 16));
    std::shared_lock<std::shared_mutex> l(boot->hash_mutex);
    EXPECT_EQ(hash_file_exists(), boot->password_hash.has_value());
    if (pw) {
      ASSERT_TRUE(boot->password_hash);
      EXPECT_EQ(read_file(file(std::string(crypto::kPasswordHashFileName))),
                std::string(reinterpret_cast<const char*>(boot->password_hash->data()), 32));
      EXPECT_TRUE(shell::unlock::verify_password(costs, *pw, boot->password_hash->view(), salt()).value());
    }
  }

  std::vector<std::string> recorded_events() {
    auto g = db->conn.lock();
    auto rows = (**g)->query_all("SELECT event_type || ' ' || coalesce(metadata_json, 'null') FROM security_events ORDER BY id",
                                 {}, [](const db::Row& r) { return r.get_text(0); });
    EXPECT_TRUE(rows);
    return rows.value_or(std::vector<std::string>{});
  }
  std::vector<std::string> recorded_types() {
    std::vector<std::string> out;
    for (const auto& e : recorded_events()) out.push_back(e.substr(0, e.find(' ')));
    return out;
  }
  // The database still answers, reads and writes after whatever happened.
  void expect_healthy() {
    auto g = db->conn.lock();
    ASSERT_TRUE(**g);
    auto& c = ***g;
    EXPECT_TRUE(c.execute("INSERT INTO app_config (key, value) VALUES ('ACK_DISCLAIMER_AT', 'x') "
                          "ON CONFLICT(key) DO UPDATE SET value = value || 'x'"));
    auto check = c.query_row("PRAGMA integrity_check", {}, [](const db::Row& r) { return r.get_text(0); });
    EXPECT_EQ(check.value_or("?"), "ok");
  }
};

struct CheapPasswordFixture : PasswordFixture {
  CheapPasswordFixture() : PasswordFixture(tobrink::testing::kCheapPasswordCosts) {}
};

}  // namespace

TEST(PasswordCommands, EveryStateOfTheTable) {
  CheapPasswordFixture s;
  s.expect_state(std::nullopt, "fresh");

  // Set: a restart needs the password, and only it opens the database.
  log::CaptureSink sink;
  EXPECT_EQ(s.set("first").text(), R"({"ok":true})");
  s.expect_state("first", "after set");
  ASSERT_EQ(sink.find(kSetBackup).size(), 1u);
  const fs::path snap = *sink.find(kSetBackup)[0].field("path");
  EXPECT_TRUE(s.opens_under(snap, s.password_key("first")));
  EXPECT_FALSE(s.opens_under(snap, s.master_only_key()));
  s.restart();
  EXPECT_EQ(s.status(), "needs_unlock");
  EXPECT_EQ(s.h.call("db_open").error(), "must_unlock_first");
  EXPECT_EQ(s.unlock("first").text(), R"({"ok":true,"reason":null})");
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  s.expect_state("first", "unlocked");
  // The unlock's queued events reached the table at the open.
  EXPECT_EQ(s.recorded_types(), (std::vector<std::string>{"password_set", "unlock_success"}));

  // Change: the new password opens the database and the new snapshot, the old one neither.
  sink.clear();
  EXPECT_EQ(s.change("first", "second").text(), R"({"ok":true})");
  s.expect_state("second", "after change");
  const fs::path snap2 = *sink.find(kSetBackup).at(0).field("path");
  EXPECT_TRUE(s.opens_under(snap2, s.password_key("second")));
  EXPECT_FALSE(s.opens_under(snap2, s.password_key("first")));
  EXPECT_FALSE(s.opens_under(s.db_file(), s.password_key("first")));
  s.restart();
  EXPECT_EQ(s.unlock("first").text(), R"({"ok":false,"reason":"wrong_password"})");
  EXPECT_EQ(s.unlock("second").text(), R"({"ok":true,"reason":null})");
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");

  // Remove: back to the master-only key, no password asked at the next start.
  EXPECT_EQ(s.remove("second").text(), R"({"ok":true})");
  s.expect_state(std::nullopt, "after remove");
  s.restart();
  EXPECT_EQ(s.status(), "closed");
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  s.expect_state(std::nullopt, "restarted without password");
  EXPECT_EQ(s.recorded_types(),
            (std::vector<std::string>{"password_set", "unlock_success", "password_changed", "unlock_failure",
                                      "unlock_success", "password_removed"}));
}

// The open's check of the file reads it on a connection of its own, a moment later. A
// password set or removed before it reads puts every page under another key; the check
// then reads under that key instead of calling the file damaged and stopping writes.
TEST(PasswordCommands, APasswordSetOrRemovedBeforeTheStartupCheckIsNoDamage) {
  CheapPasswordFixture s;
  for (const char* step : {"set", "remove"}) {
    SCOPED_TRACE(step);
    s.h.call("db_close");
    std::promise<void> waiting, go;
    std::shared_future<void> released = go.get_future().share();
    shell::Environment held = s.environment();
    held.integrity_check_pause = [&waiting, released] {
      waiting.set_value();
      released.wait();
    };
    s.h.use(std::move(held));
    struct Release {
      std::promise<void>& go;
      CheapPasswordFixture& s;
      ~Release() {
        go.set_value();
        commands::wait_for_startup_snapshots();
        s.h.use(s.environment());
      }
    };
    log::CaptureSink sink;
    {
      Release release{go, s};
      if (std::string(step) == "remove") ASSERT_EQ(s.unlock("pw").text(), R"({"ok":true,"reason":null})");
      ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
      ASSERT_EQ(waiting.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
      EXPECT_EQ((std::string(step) == "set" ? s.set("pw") : s.remove("pw")).text(), R"({"ok":true})");
    }
    EXPECT_FALSE(db::database_damaged());
    EXPECT_TRUE(sink.find("start-up integrity check failed: the database file is damaged; writes stopped").empty());
    s.expect_healthy();
    if (std::string(step) == "set") s.restart();
  }
}

TEST(PasswordCommands, RefusalsChangeNothing) {
  CheapPasswordFixture s;
  const std::string too_long(1'025, 'a');
  EXPECT_EQ(s.set(too_long).error(), "password_invalid");
  EXPECT_EQ(s.set("").error(), "password_invalid");
  EXPECT_EQ(s.change("x", "y").error(), "not_configured");
  EXPECT_EQ(s.change("", "y").error(), "not_configured");
  EXPECT_EQ(s.remove("x").error(), "not_configured");
  s.expect_state(std::nullopt, "no password");
  EXPECT_EQ(s.set(std::string(1'024, 'a')).text(), R"({"ok":true})");
  EXPECT_EQ(s.set("other").error(), "already_configured");
  EXPECT_EQ(s.change(std::string(1'024, 'a'), too_long).error(), "password_invalid");
  EXPECT_EQ(s.change("wrong", "next").error(), "wrong_password");
  // No password of these lengths can be set: each is a wrong one.
  EXPECT_EQ(s.change("", "next").error(), "wrong_password");
  EXPECT_EQ(s.remove("").error(), "wrong_password");
  EXPECT_EQ(s.remove(too_long).error(), "wrong_password");
  s.expect_state(std::string(1'024, 'a'), "refused commands");
  // The wrong password counted; the length refusals did not.
  EXPECT_EQ(shell::unlock::load_lockout_state(s.boot->master_key.view())->attempts, 1u);
  // The args object is checked by the dispatcher.
  EXPECT_EQ(s.h.call("password_set", R"({"args":{}})").error(),
            "invalid args `args` for command `password_set`: missing field `password`");
}

TEST(PasswordCommands, BeforeTheDatabaseIsOpen) {
  tobrink::testing::ShellFixture s{tobrink::testing::kCheapPasswordCosts};
  EXPECT_EQ(s.h.call("password_set", R"({"args":{"password":"pw"}})").error(), "db_not_open");
  EXPECT_FALSE(fs::exists(s.dir.path()));
  EXPECT_FALSE(s.boot->install_salt);
}

TEST(PasswordCommands, RemoveWhenTheHashFileIsAlreadyGone) {
  CheapPasswordFixture s;
  ASSERT_TRUE(s.set("pw").ok);
  fs::remove(s.file(std::string(crypto::kPasswordHashFileName)));
  EXPECT_EQ(s.remove("pw").text(), R"({"ok":true})");
  s.expect_state(std::nullopt, "removed");
}

TEST(PasswordCommands, CurrentPasswordChecksShareTheUnlockLockout) {
  CheapPasswordFixture s;
  tobrink::testing::PinnedClock clock;
  ASSERT_TRUE(s.set("pw").ok);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.change("guess", "new").error(), "wrong_password");
  EXPECT_EQ(s.remove("guess").error(), "locked_out:30");
  clock.advance(10s);
  EXPECT_EQ(s.change("pw", "new").error(), "locked_out:20");  // not even checked
  s.expect_state("pw", "locked");
  // The check's events went straight into the open database.
  const auto events = s.recorded_events();
  EXPECT_EQ(events.at(1), R"(unlock_failure {"attempts":1,"now_locked":false,"source":"password_change"})");
  EXPECT_EQ(events.back(), R"(unlock_lockout_begin {"attempts":4,"lockout_seconds":30,"source":"password_remove"})");
  EXPECT_FALSE(fs::exists(s.file(db::kPendingEventsFile)));
  // The unlock window sees the same count after a restart.
  clock.advance(21s);
  EXPECT_EQ(s.change("pw", "new").text(), R"({"ok":true})");
  EXPECT_EQ(*shell::unlock::load_lockout_state(s.boot->master_key.view()), shell::unlock::LockoutState{});
  EXPECT_FALSE(fs::exists(s.file(shell::unlock::kFloorFile)));
  s.expect_state("new", "changed after the lockout ran out");
}

// A key file that cannot be written or removed after the re-key: the database goes
// back to the key it had, and everything still says what it said before.
TEST(PasswordCommands, KeyFileFailuresRollTheDatabaseBack) {
  struct Case {
    const char* name;
    std::optional<std::string> password_before;  // configured before the command
    std::string blocked;                          // made a non-empty folder
    const char* log;
  };
  const std::string hash_file(crypto::kPasswordHashFileName), salt_file(crypto::kInstallSaltFileName);
  const Case cases[] = {
      {"set, salt file", std::nullopt, salt_file + ".tmp", "password_set: failed to write install_salt sidecar"},
      {"set, hash file", std::nullopt, hash_file + ".tmp", "password_set: failed to write password_hash sidecar"},
      {"change, hash file", "old", hash_file + ".tmp",
       "password_change: rolled the DB back to the previous key after the sidecar-write failure — old password still "
       "works"},
      {"remove, hash file", "old", hash_file,
       "password_remove: rolled the DB back to the password key after the sidecar-removal failure — the password still "
       "works"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheapPasswordFixture s;
    if (c.password_before) {
      ASSERT_TRUE(s.set(*c.password_before).ok);
    }
    const auto events = s.recorded_events().size();
    // A non-empty folder in the way (for remove: in place of the hash file itself).
    const fs::path blocked = s.file(c.blocked);
    fs::remove(blocked);
    fs::create_directories(blocked / "blocked");
    log::CaptureSink sink;
    auto r = std::string(c.name).starts_with("set")      ? s.set("new")
             : std::string(c.name).starts_with("change") ? s.change("old", "new")
                                                         : s.remove("old");
    EXPECT_EQ(r.error(), "internal_error");
    EXPECT_EQ(sink.find(c.log).size(), 1u);
    for (const auto& e : sink.events()) EXPECT_EQ(e.message.find("FAILED"), std::string::npos) << e.message;
    fs::remove_all(blocked);
    if (c.blocked == hash_file) {
      // Put the verifier file back as it was to compare the rest.
      std::shared_lock<std::shared_mutex> l(s.boot->hash_mutex);
      tobrink::testing::write_file(blocked, std::string(reinterpret_cast<const char*>(s.boot->password_hash->data()), 32));
    }
    s.expect_state(c.password_before, "after the failure");
    s.expect_healthy();
    EXPECT_EQ(s.recorded_events().size(), events);
    // What the next start reads still opens the database.
    s.restart();
    if (c.password_before) {
      EXPECT_EQ(s.unlock(*c.password_before).text(), R"({"ok":true,"reason":null})");
    }
    EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  }
}

// SQLCipher answers "ok" to a rekey it could not carry out (here: another connection
// holds the write lock) and would then write new-key pages into an old-key file.
TEST(PasswordCommands, RefusedRekeyLeavesTheDatabaseOnItsKey) {
  CheapPasswordFixture s;
  const auto before = s.master_only_key();
  auto other = db::Connection::open(s.db_file());
  ASSERT_TRUE(other);
  ASSERT_TRUE(db::set_cipher_compatibility(*other));
  ASSERT_TRUE(db::apply_key(*other, before.view()));
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE; UPDATE users SET id = id;"));
  log::CaptureSink sink;
  EXPECT_EQ(s.set("pw").error(), "internal_error");
  EXPECT_EQ(sink.find("rekey_db: PRAGMA rekey failed").size(), 1u);
  EXPECT_TRUE(sink.find("rekey_db: database opens under neither key after a failed rekey — restore from backup").empty());
  ASSERT_TRUE(other->execute_batch("ROLLBACK;"));
  other->close();
  s.expect_state(std::nullopt, "refused rekey");
  EXPECT_FALSE(s.hash_file_exists());
  // The live connection writes under the key the file has, and a reopen agrees.
  for (int i = 0; i < 50; ++i) s.expect_healthy();
  s.restart();
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  s.expect_healthy();
  EXPECT_EQ(s.set("pw").text(), R"({"ok":true})");
  s.expect_state("pw", "second try");
}

TEST(PasswordCommands, RekeyNeedsAKeyedConnection) {
  CheapPasswordFixture s;
  (**s.keys->key.lock()).reset();
  log::CaptureSink sink;
  EXPECT_EQ(s.set("pw").error(), "db_not_encrypted");
  EXPECT_EQ(sink.find("rekey_db: connection was opened without a SQLCipher key (plaintext DB) — PRAGMA rekey cannot "
                      "encrypt it")
                .size(),
            1u);
  EXPECT_FALSE(s.hash_file_exists());
}

// The database runs in WAL mode; frames written before the rekey and the rekey's own
// frames must all read back under the new key, before and after a checkpoint.
TEST(PasswordCommands, RekeyInWalMode) {
  CheapPasswordFixture s;
  {
    auto g = s.db->conn.lock();
    auto& c = ***g;
    EXPECT_EQ(c.query_row("PRAGMA journal_mode", {}, [](const db::Row& r) { return r.get_text(0); }).value_or(""), "wal");
    ASSERT_TRUE(c.execute_batch("PRAGMA wal_autocheckpoint = 0;"));
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE(c.execute("INSERT INTO app_config (key, value) VALUES (?1, randomblob(300))", {"k" + std::to_string(i)}));
  }
  ASSERT_GT(fs::file_size(db::wal_path(s.db_file())), 0u);
  ASSERT_TRUE(s.set("pw").ok);
  // Another connection reads everything under the new key while the WAL is unmerged.
  auto probe = db::Connection::open(s.db_file(), db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(probe);
  ASSERT_TRUE(db::set_cipher_compatibility(*probe));
  const auto key = s.password_key("pw");
  ASSERT_TRUE(db::apply_key(*probe, key.view()));
  auto count = probe->query_row("SELECT count(*) FROM app_config WHERE key LIKE 'k%'", {}, [](const db::Row& r) { return r.get_i64(0); });
  EXPECT_EQ(count.value_or(-1), 200);
  probe->close();
  {
    auto g = s.db->conn.lock();
    ASSERT_TRUE((***g).execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  s.expect_healthy();
  s.restart();
  ASSERT_EQ(s.unlock("pw").text(), R"({"ok":true,"reason":null})");
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  auto g = s.db->conn.lock();
  auto rows = (***g).query_row("SELECT count(*) FROM app_config WHERE key LIKE 'k%'", {}, [](const db::Row& r) { return r.get_i64(0); });
  EXPECT_EQ(rows.value_or(-1), 200);
  auto check = (***g).query_row("PRAGMA integrity_check", {}, [](const db::Row& r) { return r.get_text(0); });
  EXPECT_EQ(check.value_or("?"), "ok");
}

// One run in the default environment, at the real Argon2id costs: set, restart,
// unlock, open.
TEST(PasswordCommands, RealCostsSetRestartUnlock) {
  PasswordFixture s;
  ASSERT_EQ(s.set("a real password").text(), R"({"ok":true})");
  s.restart();
  EXPECT_EQ(s.status(), "needs_unlock");
  EXPECT_EQ(s.unlock("a real password").text(), R"({"ok":true,"reason":null})");
  EXPECT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  auto want = crypto::derive_password_key(s.boot->master_key.view(), s.salt(), "a real password");
  ASSERT_TRUE(want);
  EXPECT_TRUE(s.same(s.held_key(), *want));
  // The verifier on disk is the stored format's too, not only one the commands agree on.
  const auto on_disk = read_file(s.file(std::string(crypto::kPasswordHashFileName)));
  EXPECT_TRUE(crypto::verify_password("a real password", crypto::as_bytes(on_disk), s.salt()).value_or(false));
}

TEST(SetupWindow, Commands) {
  tobrink::testing::ShellFixture s;
  EXPECT_EQ(s.h.call("setup_show_window", "{}", "setup").error(), "unauthorized_caller");
  EXPECT_EQ(s.h.call("setup_show_window", "{}", "main").text(), "null");
  EXPECT_TRUE(s.h.app.window_visible("setup"));
  EXPECT_EQ(s.h.call("setup_close_window", "{}", "main").error(), "unauthorized_caller");
  EXPECT_EQ(s.h.call("setup_close_window", "{}", "setup").text(), "null");
  EXPECT_FALSE(s.h.app.window_visible("setup"));
  EXPECT_TRUE(s.h.app.window_visible("main"));
  EXPECT_EQ(s.h.call("setup_verify_window_integrity", "{}", "main").error(), "unauthorized_caller");
  EXPECT_EQ(s.h.call("setup_verify_window_integrity", "{}", "setup").error(), "integrity_failed");  // no page

  // A page and a check that passes it.
  s.h.app.set_asset_provider([](std::string_view path) -> std::optional<platform::framework::Asset> {
    if (path != "setup.html") return std::nullopt;
    return platform::framework::Asset{"text/html", {'o', 'k'}, {}};
  });
  shell::Environment passing;
  passing.page_checks = {nullptr, [](std::string_view page) -> std::expected<void, crypto::CryptoError> {
                           if (page == "ok") return {};
                           return std::unexpected(crypto::CryptoError::of(crypto::CryptoError::Kind::AeadAuth));
                         }};
  s.h.use(passing);
  EXPECT_EQ(s.h.call("setup_verify_window_integrity", "{}", "setup").text(), "null");
  s.h.use(shell::Environment{});
  EXPECT_EQ(s.h.call("setup_verify_window_integrity", "{}", "setup").error(), "integrity_failed");

  tobrink::testing::IpcHarness alone;  // only a main window
  EXPECT_EQ(alone.call("setup_show_window", "{}", "main").error(), "setup_window_missing");
  tobrink::testing::IpcHarness setup_only({{.label = "setup"}});
  EXPECT_EQ(setup_only.call("setup_close_window", "{}", "setup").text(), "null");
}
