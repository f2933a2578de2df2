// Commands that only read are answered while a write holds the database: an import
// stopped inside its write transaction, or the writer's lock held outright. They see
// the last commit and nothing of the write going on, and whatever closes, re-keys or
// replaces the database leaves no read on the old key or the old file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "commands/db_session.hpp"
#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "db/backup.hpp"
#include "db/db_handle.hpp"
#include "db/integrity.hpp"
#include "services/csv_import/csv_import.hpp"
#include "shell/environment.hpp"
#include "shell/unlock_test_support.hpp"
#include "support/browser_client.hpp"

using namespace tobrink;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace reads_beside_writes_test {

namespace {

// Only a bound on a call that should come at once: a read that waits for the write
// never comes before it, so reaching the bound is the failure.
constexpr auto kBound = 60s;

std::string import_args(const std::string& label, int rows) {
  std::string csv = "Date,Description,Amount\n";
  for (int i = 0; i < rows; ++i) csv += "01/" + std::to_string(10 + i % 18) + "/2026,Shop " + label + " " + std::to_string(i) + ",-1" + std::to_string(i) + ".25\n";
  return json::dump(json::ObjectWriter{}.field("csvText", csv).field("label", label).done());
}

std::size_t count_of(const json::Value& list) { return list.is_array() ? list.as_array().size() : 0; }

// Runs `call` on a thread of its own while `held` stays as it is; the call's reply
// when it came within the bound. `release` then lets the write go, and the call's
// reply is awaited anyway so that nothing is left running.
template <typename Reply>
std::optional<Reply> answered_meanwhile(std::function<Reply()> call, const std::function<void()>& release) {
  auto reply = std::async(std::launch::async, std::move(call));
  const bool came = reply.wait_for(kBound) == std::future_status::ready;
  release();
  Reply r = reply.get();
  if (!came) return std::nullopt;
  return r;
}

// The program's command table behind the browser host, with its states and an open
// database holding one imported account.
struct BrowserProgram {
  tobrink::testing::DataDirScope dir;
  tobrink::testing::BrowserHarness h;
  std::shared_ptr<db::DbHandle> db = std::make_shared<db::DbHandle>();
  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
  // Where a test holds an import before its commit; empty lets it through.
  std::shared_ptr<std::function<void()>> import_pause = std::make_shared<std::function<void()>>();

  BrowserProgram() {
    for (std::size_t i = 0; i < 32; ++i) boot->master_key.data()[i] = static_cast<unsigned char>(i + 7);
    h.app.manage(db);
    h.app.manage(std::make_shared<shell::KeyHandle>());
    h.app.manage(boot);
    h.app.manage(std::make_shared<shell::UnlockSession>());
    auto env = std::make_shared<shell::Environment>();
    env->import_commit_pause = [pause = import_pause] {
      if (*pause) (*pause)();
    };
    h.app.manage(env);
    auto open = h.client("main").call("db_open");
    EXPECT_TRUE(open.ok) << open.body;
    auto seeded = h.client("main").call("accounts_import_csv", import_args("Seed", 3));
    EXPECT_TRUE(seeded.ok) << seeded.body;
  }
  ~BrowserProgram() {
    commands::wait_for_startup_snapshots();
  }
};

// An import stopped just before its commit, its rows written.
struct HeldImport {
  std::promise<void> reached;
  std::promise<void> go;
  std::shared_future<void> go_seen = go.get_future().share();
  bool released = false;
  std::shared_ptr<std::function<void()>> slot;

  explicit HeldImport(BrowserProgram& p) : slot(p.import_pause) {
    *slot = [this] {
      reached.set_value();
      go_seen.wait();
    };
  }
  ~HeldImport() { *slot = nullptr; }
  void release() {
    if (!released) go.set_value();
    released = true;
  }
};

}  // namespace

TEST(ReadsBesideWrites, ReadsAreAnsweredWhileAnImportHoldsItsWrite) {
  BrowserProgram p;
  HeldImport held(p);
  auto reached = held.reached.get_future();
  std::thread importer([&] {
    auto r = p.h.client("main").call("accounts_import_csv", import_args("Held", 40));
    EXPECT_TRUE(r.ok) << r.body;
  });
  if (reached.wait_for(120s) != std::future_status::ready) {
    importer.join();  // an import that failed before its commit has ended
    FAIL() << "the import never reached its commit";
  }

  // Each read is answered from the last commit: the seeded account and its three rows,
  // none of the forty still being written.
  struct Case {
    const char* command;
    const char* body;
    std::function<std::size_t(const json::Value&)> seen;
  };
  const Case cases[] = {
      {"accounts_list", "{}", count_of},
      {"transactions_list", R"({"filter":{"limit":1000}})", count_of},
      {"transactions_count", "{}", [](const json::Value& v) { return static_cast<std::size_t>(v.as_integer()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto reply = answered_meanwhile<tobrink::testing::BrowserReply>(
        [&] { return p.h.client("main").call(c.command, c.body); }, [] {});
    ASSERT_TRUE(reply.has_value()) << "the read waited for the import";
    ASSERT_TRUE(reply->ok) << reply->body;
    EXPECT_EQ(c.seen(reply->value), std::string(c.command) == "accounts_list" ? 1u : 3u);
  }
  held.release();
  importer.join();

  // Once committed, the next read sees all of it.
  EXPECT_EQ(count_of(p.h.client("main").call("accounts_list").value), 2u);
  EXPECT_EQ(p.h.client("main").call("transactions_count").value.as_integer(), 43);
}

TEST(ReadsBesideWrites, AWriteStillWaitsItsTurnBehindTheImport) {
  BrowserProgram p;
  HeldImport held(p);
  auto reached = held.reached.get_future();
  std::thread importer([&] { p.h.client("main").call("accounts_import_csv", import_args("Held", 5)); });
  if (reached.wait_for(120s) != std::future_status::ready) {
    importer.join();  // an import that failed before its commit has ended
    FAIL() << "the import never reached its commit";
  }
  // A rule saved meanwhile is not refused or lost: it is written after the import.
  auto rule = std::async(std::launch::async, [&] {
    return p.h.client("main").call("categories_create", R"({"input":{"name":"Bench Category"}})");
  });
  held.release();
  importer.join();
  auto saved = rule.get();
  EXPECT_TRUE(saved.ok) << saved.body;
}

namespace {

struct Session : tobrink::testing::ShellFixture {
  Session() : ShellFixture(tobrink::testing::kCheapPasswordCosts) {
    EXPECT_EQ(h.call("db_open").text(), R"({"state":"open"})");
    EXPECT_TRUE(h.call("accounts_import_csv", import_args("First", 2)).ok);
    commands::wait_for_startup_snapshots();
  }
  ~Session() { commands::wait_for_startup_snapshots(); }

  // accounts_list while the test holds the writer's lock, or nothing when it waited.
  std::optional<tobrink::testing::Reply> list_while_writer_held() {
    auto writer = db->conn.lock();
    std::optional<decltype(writer)> hold(std::move(writer));
    return answered_meanwhile<tobrink::testing::Reply>([&] { return h.call("accounts_list"); }, [&] { hold.reset(); });
  }
};

std::string restore_args(const fs::path& snapshot) {
  return json::dump(
      json::ObjectWriter{}.field("args", json::ObjectWriter{}.field("snapshotPath", snapshot.string()).done()).done());
}

}  // namespace

// After a re-key the reads go on under the new key, still beside the writer.
TEST(ReadsBesideWrites, ReadsFollowAPasswordChange) {
  Session s;
  ASSERT_TRUE(s.list_while_writer_held().has_value());
  struct Step {
    const char* command;
    std::string body;
  };
  const Step steps[] = {
      {"password_set", R"({"args":{"password":"first secret"}})"},
      {"password_change", R"({"args":{"currentPassword":"first secret","newPassword":"second secret"}})"},
      {"password_remove", R"({"args":{"currentPassword":"second secret"}})"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    auto done = s.h.call(step.command, step.body);
    ASSERT_TRUE(done.ok) << done.error();
    auto listed = s.list_while_writer_held();
    ASSERT_TRUE(listed.has_value()) << "the read waited for the writer: no reader under the new key";
    ASSERT_TRUE(listed->ok) << listed->error();
    EXPECT_EQ(count_of(listed->value), 1u);
  }
}

// Whatever closes or replaces the file leaves no read on it: the next read answers
// as a closed database does, and after a restore and a new open it sees the restored
// file, not the one replaced.
TEST(ReadsBesideWrites, NoReadOutlivesTheDatabaseItRead) {
  struct Case {
    const char* name;
    std::function<void(Session&)> act;
  };
  const Case cases[] = {
      {"db_close", [](Session& s) { ASSERT_TRUE(s.h.call("db_close").ok); }},
      {"wipe_all_data",
       [](Session& s) { ASSERT_TRUE(s.h.call("wipe_all_data", R"({"args":{"confirmation":"DELETE"}})").ok); }},
      {"backup_restore_from",
       [](Session& s) {
         auto snap = s.h.call("backup_run_now");
         ASSERT_TRUE(snap.ok) << snap.error();
         ASSERT_TRUE(s.h.call("accounts_import_csv", import_args("After backup", 2)).ok);
         ASSERT_EQ(count_of(s.h.call("accounts_list").value), 2u);
         auto restored = s.h.call("backup_restore_from", restore_args(snap.value.as_string()));
         ASSERT_TRUE(restored.ok) << restored.error();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_TRUE(s.list_while_writer_held().has_value());
    c.act(s);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(s.h.call("accounts_list").error(), "db_not_open");
    if (std::string(c.name) == "backup_restore_from") {
      ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
      auto listed = s.list_while_writer_held();
      ASSERT_TRUE(listed.has_value());
      EXPECT_EQ(count_of(listed->value), 1u) << listed->text();
    }
  }
}

// A database whose writes were stopped stays stopped for the reads too, and they go on.
TEST(ReadsBesideWrites, TheReaderTakesNoWrites) {
  Session s;
  ASSERT_TRUE(s.list_while_writer_held().has_value());
  db::Connection* reader = nullptr;
  auto slot = s.db->reader.lock();
  ASSERT_TRUE(slot && **slot);
  reader = &***slot;
  auto wrote = reader->execute("INSERT INTO app_config (key, value) VALUES ('READER_WROTE', 'x')");
  ASSERT_FALSE(wrote.has_value());
  EXPECT_NE(wrote.error().message.find("readonly"), std::string::npos) << wrote.error().message;
}

}  // namespace reads_beside_writes_test

namespace reads_beside_writes_test {

namespace {

// A payload member of the kind a parameter takes; objects and lists come empty, so
// a command that needs their fields refuses the call the same way on both sides.
json::Value sample_of(const shell::ipc::ParamInfo& p) {
  if (p.kind == "text") return json::Value("2026-01-15");
  if (p.kind == "integer") return json::Value(static_cast<int64_t>(1));
  if (p.kind == "number") return json::Value(1.0);
  if (p.kind == "boolean") return json::Value(true);
  if (p.kind.starts_with("list of")) return json::Value::array();
  return json::Value::object();
}

}  // namespace

// Every command marked as only reading answers from the reader, beside a held writer,
// what it answers from the writer: none writes (the reader would refuse it), none
// needs the writer's lock. Asked first on a database just opened, where a command
// that makes its defaults on first use would show it.
TEST(ReadsBesideWrites, EveryReadOnlyCommandAnswersFromTheReaderAsFromTheWriter) {
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 10)));
  Session s;
  std::size_t checked = 0;
  for (const auto& command : s.h.table.commands()) {
    if (!command.read_only) continue;
    SCOPED_TRACE(command.name);
    json::Value payload = json::Value::object();
    for (const auto& p : command.params)
      if (p.source == shell::ipc::ParamInfo::Source::payload) payload.set(p.key, sample_of(p));
    const std::string body = json::dump(payload);
    std::optional<tobrink::testing::Reply> from_reader;
    {
      std::optional<decltype(s.db->conn.lock())> hold(s.db->conn.lock());
      from_reader = answered_meanwhile<tobrink::testing::Reply>([&] { return s.h.call(command.name, body); },
                                                                [&] { hold.reset(); });
    }
    ASSERT_TRUE(from_reader.has_value()) << "waited for the writer";
    // Without the reader the same call is answered by the writer, as before.
    db::close_reader(*s.db);
    const auto from_writer = s.h.call(command.name, body);
    {
      auto writer = s.db->conn.lock();
      db::open_reader(*s.db, *writer, s.held_key()->view());
    }
    EXPECT_EQ(from_reader->ok, from_writer.ok);
    EXPECT_EQ(from_reader->text(), from_writer.text());
    ++checked;
  }
  EXPECT_GT(checked, 0u);
  core::set_fixed_now(std::nullopt);
}

}  // namespace reads_beside_writes_test
