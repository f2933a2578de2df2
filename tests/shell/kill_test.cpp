// The program killed from outside (SIGKILL) at random points of its long writes: a
// 100,000-row CSV import, a backup, a restore, the migrations of an older database
// and password_set. After each kill the program starts again, the database opens
// with its key (the password's when one was set) and every row that was there, or
// whose import was answered, is there.
//
// Each round starts from a copy of one prepared data folder. A first round is not
// killed: it times the work, and the kills of the rounds after it fall uniformly
// within that time. TOBRINK_KILL_ROUNDS sets the number of killed rounds (default 3;
// scripts/kill-sweep runs 30), TOBRINK_KILL_SEED the seed of the kill times. Each
// scenario prints its figures: kills, how many came after the answer, after the
// work but before its answer, or in the middle, and the rows lost.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "crypto/key_derivation.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "db/settings.hpp"
#include "keys/master_key.hpp"
#include "services/transactions/ledger_db.hpp"
#include "shell/boot.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::BrowserClient;
using tobrink::testing::ProgramRoot;
using tobrink::testing::RunningProgram;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100'000;
constexpr const char* kPassword = "kill test password";
// An older schema: the open runs every migration from here, destructive ones with
// their backup first.
constexpr uint32_t kOldVersion = 38;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

std::string bank_export(int rows, int batch) {
  std::string text = "Date,Description,Amount\n";
  text.reserve(static_cast<std::size_t>(rows) * 40);
  for (int i = 0; i < rows; ++i)
    fmt::format_to(std::back_inserter(text), "{:02}/{:02}/2025,SHOP {} ITEM {},-{}.{:02}\n", 1 + i % 12, 1 + i % 28,
                   batch, i, 1 + i % 500, i % 100);
  return text;
}

std::string import_payload(const std::string& csv, const std::string& label) {
  json::Value v = json::Value::object();
  v.set("csvText", csv);
  v.set("label", label);
  return json::dump(v);
}

// Folders and regular files only: the template's runtime folder may hold the
// socket of a program that has ended.
void copy_folder(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::permissions(to, fs::status(from).permissions());
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(e.path(), from);
    if (e.is_directory()) {
      fs::create_directories(target);
      fs::permissions(target, e.status().permissions());
    } else if (e.is_regular_file()) {
      fs::copy_file(e.path(), target);
    }
  }
}

struct Opened {
  std::unique_ptr<BrowserClient> main;
  std::string how;  // "open" or "unlocked"
  std::string problem;
};

// Starts the program and opens its database the way the pages do: db_open, or
// db_unlock with the password from the unlock window when one is configured.
Opened start_and_open(RunningProgram& p) {
  Opened o;
  auto main = p.window("main");
  if (!main) {
    o.problem = "no main window line: " + p.log_text();
    return o;
  }
  o.main = std::make_unique<BrowserClient>(*main);
  const std::string status = o.main->call("db_status").text();
  if (status == R"({"state":"needs_unlock"})") {
    auto unlock = p.window("unlock");
    if (!unlock) {
      o.problem = "no unlock window line";
      return o;
    }
    json::Value args = json::Value::object();
    args.set("password", kPassword);
    const auto r = BrowserClient(*unlock).call("db_unlock", json::dump(args));
    if (r.text() != R"({"ok":true,"reason":null})") {
      o.problem = "db_unlock: " + r.body;
      return o;
    }
    o.how = "unlocked";
  } else {
    o.how = "open";
  }
  // Unlocking holds the key; the main page then opens the database with it.
  const auto r = o.main->call("db_open");
  if (r.text() != R"({"state":"open"})") o.problem = "db_open after " + status + ": " + r.body;
  return o;
}

int64_t count_rows(BrowserClient& c) {
  auto r = c.call("transactions_count");
  return r.ok && r.value.is_integer() ? static_cast<int64_t>(r.value.as_integer()) : -1;
}

struct Figures {
  int rounds = 0;
  int answered_before_kill = 0;
  int landed_unanswered = 0;  // the kill came after the work but before its answer
  int64_t rows_lost = 0;
};

// What a scenario does in one round, and what it accepts afterwards.
struct Scenario {
  std::string name;
  // Prepares the template folder; gives the rows every round starts with.
  std::function<int64_t(const ProgramRoot&)> prepare;
  // The work, run on a started program (its database open unless `before_open`).
  std::function<tobrink::testing::BrowserReply(BrowserClient&)> work;
  // Rows after the restart when the work did (or did not) land.
  std::function<int64_t(int64_t start_rows)> rows_if_landed;
  // The work is the open itself (the migrations).
  bool before_open = false;
  // Whether a landed piece of work shows after the restart.
  std::function<bool(const Opened&, int64_t rows, int64_t start_rows)> landed;
};

class KillFromOutside : public ::testing::Test {
 protected:
  void run(const Scenario& s) {
    tobrink::testing::TempDir tmp;
    ProgramRoot tpl{tmp.path() / "template"};
    const int64_t start_rows = s.prepare(tpl);
    ASSERT_GE(start_rows, 0);

    const int kills = std::max(1, env_int("TOBRINK_KILL_ROUNDS", 3));
    std::mt19937_64 rng(static_cast<uint64_t>(env_int("TOBRINK_KILL_SEED", 4242)) ^ std::hash<std::string>{}(s.name));
    double span = 0;  // seconds the unkilled round took
    Figures f;
    for (int round = 0; round <= kills; ++round) {
      SCOPED_TRACE(fmt::format("{} round {}", s.name, round));
      ProgramRoot root{tmp.path() / fmt::format("round-{}", round)};
      copy_folder(tpl.dir, root.dir);

      const double delay = round == 0 ? -1 : std::uniform_real_distribution<double>(0, span)(rng);
      bool answered = false;
      {
        RunningProgram p(root, "first.log");
        std::unique_ptr<BrowserClient> main;
        if (!s.before_open) {
          Opened o = start_and_open(p);
          ASSERT_TRUE(o.problem.empty()) << o.problem;
          main = std::move(o.main);
          ASSERT_EQ(count_rows(*main), start_rows);
        } else {
          auto w = p.window("main");
          ASSERT_TRUE(w) << p.log_text();
          main = std::make_unique<BrowserClient>(*w);
        }
        std::atomic<bool> done{false};
        tobrink::testing::BrowserReply reply;
        const auto began = std::chrono::steady_clock::now();
        std::thread worker([&] {
          reply = s.work(*main);
          done = true;
        });
        if (round == 0) {
          worker.join();
          span = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
          ASSERT_TRUE(reply.ok) << s.name << ": " << reply.body;
        } else {
          std::this_thread::sleep_for(std::chrono::duration<double>(delay));
          p.kill_hard();
          worker.join();
          EXPECT_TRUE(p.lingering_children().empty()) << "the crash watcher outlived the program";
        }
        answered = reply.ok;
      }

      RunningProgram again(root, "second.log");
      Opened o = start_and_open(again);
      ASSERT_TRUE(o.problem.empty()) << "after a kill " << delay << " s in: " << o.problem;
      const int64_t rows = count_rows(*o.main);
      const bool landed = s.landed(o, rows, start_rows);
      const int64_t expected = landed ? s.rows_if_landed(start_rows) : start_rows;
      EXPECT_EQ(rows, expected) << "kill " << delay << " s in";
      if (answered) EXPECT_TRUE(landed) << "answered, yet not there after the restart; kill " << delay << " s in";
      if (round > 0) {
        ++f.rounds;
        if (answered) ++f.answered_before_kill;
        else if (landed && !s.before_open) ++f.landed_unanswered;
        if (rows >= 0 && rows < expected) f.rows_lost += expected - rows;
      }
      again.stop();
      std::error_code ec;
      fs::remove_all(root.dir, ec);
    }
    std::cout << fmt::format("{}: {} kills within {:.2f} s; answered before the kill {}, done but unanswered {}, "
                             "cut off {}; rows lost {}\n",
                             s.name, f.rounds, span, f.answered_before_kill, f.landed_unanswered,
                             f.rounds - f.answered_before_kill - f.landed_unanswered, f.rows_lost);
  }
};

// A data folder with kRows imported rows (and whatever `more` adds), left by a
// program that was stopped normally.
int64_t prepare_imported(const ProgramRoot& root, const std::function<void(BrowserClient&)>& more = {}) {
  RunningProgram p(root, "prepare.log");
  Opened o = start_and_open(p);
  EXPECT_TRUE(o.problem.empty()) << o.problem;
  if (!o.problem.empty()) return -1;
  auto r = o.main->call("accounts_import_csv", import_payload(bank_export(kRows, 0), "Checking"));
  EXPECT_TRUE(r.ok) << r.body;
  if (more) more(*o.main);
  const int64_t rows = count_rows(*o.main);
  p.stop();
  return rows;
}

std::string backup_path_of(const tobrink::testing::BrowserReply& r) { return r.ok && r.value.is_string() ? r.value.as_string() : ""; }

}  // namespace

TEST_F(KillFromOutside, CsvImport) {
  const std::string csv = bank_export(kRows, 1);
  run({.name = "import",
       .prepare = [](const ProgramRoot& root) { return prepare_imported(root); },
       .work = [&](BrowserClient& c) { return c.call("accounts_import_csv", import_payload(csv, "Savings")); },
       .rows_if_landed = [](int64_t start) { return start + kRows; },
       .landed = [](const Opened&, int64_t rows, int64_t start) { return rows != start; }});
}

TEST_F(KillFromOutside, Backup) {
  std::string last_answered;
  run({.name = "backup",
       .prepare = [](const ProgramRoot& root) { return prepare_imported(root); },
       .work =
           [&](BrowserClient& c) {
             auto r = c.call("backup_run_now");
             if (r.ok) last_answered = backup_path_of(r);
             return r;
           },
       .rows_if_landed = [](int64_t start) { return start; },
       .landed =
           [&](const Opened& o, int64_t, int64_t) {
             // An answered snapshot is still there, whole enough to be listed.
             if (last_answered.empty()) return false;
             const bool there = fs::exists(last_answered) && fs::file_size(last_answered) > 0;
             last_answered.clear();
             return there;
           }});
}

TEST_F(KillFromOutside, Restore) {
  // The snapshot holds kRows rows; the live database 1,000 more.
  std::string snapshot;
  run({.name = "restore",
       .prepare =
           [&](const ProgramRoot& root) {
             return prepare_imported(root, [&](BrowserClient& c) {
               auto b = c.call("backup_run_now");
               EXPECT_TRUE(b.ok) << b.body;
               snapshot = fs::relative(backup_path_of(b), root.data()).string();
               auto r = c.call("accounts_import_csv", import_payload(bank_export(1000, 2), "Cash"));
               EXPECT_TRUE(r.ok) << r.body;
             });
           },
       .work =
           [&](BrowserClient& c) {
             // The round's own copy of the snapshot: the data folder is the round's.
             auto dir = c.call("backup_list_snapshots");
             std::string path;
             if (dir.ok && dir.value.is_array())
               for (const auto& s : dir.value.as_array())
                 if (const auto* p = s.find("path"); p && p->is_string() && p->as_string().ends_with(fs::path(snapshot).filename().string()))
                   path = p->as_string();
             json::Value args = json::Value::object();
             args.set("snapshotPath", path);
             json::Value payload = json::Value::object();
             payload.set("args", args);
             return c.call("backup_restore_from", json::dump(payload));
           },
       .rows_if_landed = [](int64_t start) { return start - 1000; },
       .landed = [](const Opened&, int64_t rows, int64_t start) { return rows != start; }});
}

TEST_F(KillFromOutside, Migrations) {
  run({.name = "migrations",
       .prepare =
           [](const ProgramRoot& root) -> int64_t {
             // The program makes the master key and the install salt; the database
             // itself is then replaced by one at an older schema, under the same key.
             {
               RunningProgram p(root, "prepare.log");
               Opened o = start_and_open(p);
               EXPECT_TRUE(o.problem.empty()) << o.problem;
               p.stop();
             }
             tobrink::testing::EnvScope data("TOBRINK_DATA_DIR", root.data().string());
             tobrink::testing::EnvScope config("XDG_CONFIG_HOME", root.config().string());
             tobrink::testing::EnvScope home("HOME", root.dir.string());
             auto master = crypto::load_or_create();
             auto sidecars = shell::read_unlock_sidecars();
             if (!master || !sidecars || !sidecars->install_salt) return -1;
             auto key = crypto::derive_master_only_key(master->key.view(), sidecars->install_salt->view());
             if (!key) return -1;
             const fs::path file = root.data() / "tobrink.db";
             fs::remove(file);
             db::remove_wal_shm_sidecars(file);
             fs::remove_all(root.data() / "backups");
             auto conn = db::Connection::open(file);
             if (!conn || !db::set_cipher_compatibility(*conn) || !db::apply_key(*conn, key->view()) ||
                 !conn->execute_batch("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"))
               return -1;
             if (auto m = db::migrate_up_to(*conn, {key->view(), master->key.view()}, kOldVersion); !m) {
               ADD_FAILURE() << m.error().message();
               return -1;
             }
             namespace ledger = tobrink::testing::ledger;
             ledger::add_user(*conn, "local@example.invalid");
             ledger::add_item(*conn, 1, "item-1");
             ledger::add_account(*conn, {.id = "acct-1", .user = 1, .item = 1});
             auto tx = conn->transaction();
             auto insert = conn->prepare(
                 "INSERT INTO transactions_raw (id, user_id, account_id, amount_cents, date, merchant_name, removed, "
                 "first_seen_at, last_synced_at) VALUES (?1, 1, 'acct-1', ?2, '2025-03-01', ?3, 0, "
                 "'2025-03-01T00:00:00.000Z', '2025-03-01T00:00:00.000Z')");
             if (!tx || !insert) return -1;
             for (int i = 0; i < kRows; ++i)
               if (!insert->execute({fmt::format("old-{}", i), 100 + i, fmt::format("Shop {}", i % 300)})) return -1;
             if (!tx->commit()) return -1;
             return kRows;
           },
       .work = [](BrowserClient& c) { return c.call("db_open"); },
       .rows_if_landed = [](int64_t start) { return start; },
       .before_open = true,
       .landed = [](const Opened&, int64_t, int64_t) { return true; }});
}

TEST_F(KillFromOutside, PasswordSet) {
  run({.name = "password_set",
       .prepare = [](const ProgramRoot& root) { return prepare_imported(root); },
       .work =
           [](BrowserClient& c) {
             json::Value args = json::Value::object();
             args.set("password", kPassword);
             json::Value payload = json::Value::object();
             payload.set("args", args);
             return c.call("password_set", json::dump(payload));
           },
       .rows_if_landed = [](int64_t start) { return start; },
       .landed = [](const Opened& o, int64_t, int64_t) { return o.how == "unlocked"; }});
}
