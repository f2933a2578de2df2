/*
 * Puts calls through the command dispatcher and compares the exact answers a window gets back:
 * decoded arguments, managed state, calls served while a slow one runs, per-window permissions and
 * the wiping of payloads. Most tests fill the harness's table or app first and then use its call,
 * which hands back the outcome as ok, text or error. The slow-command test brings its own
 * responder so it can look before the answer exists. The last test runs commands with no harness
 * at all, which keeps the call and its payload in hand afterwards.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "db/db_handle.hpp"
#include "support/ipc.hpp"

using namespace tobrink;
using namespace tobrink::shell::ipc;
using tobrink::testing::IpcHarness;

namespace {

// A small table of our own, to exercise every parameter kind.
CommandTable probe_table(std::atomic<int>* db_locks = nullptr) {
  CommandTable t;
  t.add(make_command(
      "probe_get", RunMode::in_place,
      [db_locks](std::string id, std::optional<int64_t> limit, db::DbHandle& db) -> CommandResult {
        // Counts handler runs, so a test can tell a rejected parameter from a handler that was
        // reached; a null pointer turns counting off.
        if (db_locks) ++*db_locks;
        json::Value v = json::Value::object();
        v.set("id", id);
        v.set("limit", limit ? json::Value(*limit) : json::Value());
        return v;
      },
      Arg<std::string>{"itemId"}, OptArg<int64_t>{"limit"}, State<db::DbHandle>{"dbHandle"}));
  t.add(make_command(
      "probe_window", RunMode::in_place,
      [](const platform::framework::Window& w, platform::framework::App& app) -> CommandResult {
        // From window "main" this gives "main+main": the caller's label, then the suffix because
        // that window exists in the app.
        return json::Value(w.label + (app.window_exists("main") ? "+main" : ""));
      },
      CallingWindow{}, AppHandle{}));
  t.add(make_command("probe_empty_key", RunMode::in_place, [](std::string) { return ok(); }, Arg<std::string>{""}));
  return t;
}

}  // namespace

TEST(Dispatcher, ParameterRejections) {
  IpcHarness h;
  h.table = probe_table();
  struct Case {
    const char* command;
    const char* payload;
    const char* want;
  };
  // No DbHandle is managed in this test. Parameters are resolved in declared order, so "{}" is
  // reported as a missing itemId although the state is missing too; only a payload with good
  // arguments gets as far as the state error. Command names match exactly, hence the rows with a
  // trailing blank and with capitals.
  const Case cases[] = {
      {"probe_get", "{}", "invalid args `itemId` for command `probe_get`: command probe_get missing required key itemId"},
      {"probe_get", R"({"itemId":5})",
       "invalid args `itemId` for command `probe_get`: invalid type: integer `5`, expected a string"},
      {"probe_get", R"({"itemId":"a","limit":1.5})",
       "invalid args `limit` for command `probe_get`: invalid type: floating point `1.5`, expected i64"},
      {"probe_get", "not json",
       "invalid args `itemId` for command `probe_get`: command probe_get expected a value for key itemId but the IPC "
       "call used a bytes payload"},
      {"probe_get", R"({"itemId":"a"})",
       "state not managed for field `dbHandle` on command `probe_get`. You must call `.manage()` before using this "
       "command"},
      {"probe_empty_key", "{}",
       "invalid args `` for command `probe_empty_key`: command probe_empty_key has an argument with no name with a "
       "non-optional value"},
      {"probe_get ", "{}", "Command probe_get  not found"},
      {"PROBE_GET", "{}", "Command PROBE_GET not found"},
  };
  for (const auto& c : cases) {
    auto r = h.call(c.command, c.payload);
    ASSERT_TRUE(r.answered) << c.command;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), c.want) << c.command << " " << c.payload;
  }
}

TEST(Dispatcher, OptionalAbsentOrNullAndExtrasIgnored) {
  std::atomic<int> locks{0};
  IpcHarness h;
  h.table = probe_table(&locks);
  // An unopened handle is enough, since the probe handler takes the reference but never uses it.
  h.app.manage(std::make_shared<db::DbHandle>());
  EXPECT_EQ(h.call("probe_get", R"({"itemId":"a"})").text(), R"({"id":"a","limit":null})");
  EXPECT_EQ(h.call("probe_get", R"({"itemId":"a","limit":null,"other":[1]})").text(), R"({"id":"a","limit":null})");
  EXPECT_EQ(h.call("probe_get", R"({"itemId":"a","limit":7})").text(), R"({"id":"a","limit":7})");
  EXPECT_EQ(locks.load(), 3);
  // A missing key never reaches the handler.
  h.call("probe_get", "{}");
  EXPECT_EQ(locks.load(), 3);
  EXPECT_EQ(h.call("probe_window", "{}", "main").text(), R"("main+main")");
}

TEST(Dispatcher, VersionAndLocalUser) {
  IpcHarness h;
  h.app.manage(std::make_shared<db::DbHandle>());
  EXPECT_EQ(h.call("tobrink_version").text(), R"("1.0.1")");
  EXPECT_EQ(h.call("tobrink_version", "raw bytes").text(), R"("1.0.1")");
  // The handle is managed but holds no connection yet, so the command itself answers with an error
  // instead of the dispatcher's missing-state text.
  EXPECT_EQ(h.call("users_get_or_create").error(), "db_not_open");

  // This is the handle the commands receive, so a connection moved into it is what the next call
  // works on.
  auto db = h.app.try_state<db::DbHandle>();
  {
    auto conn = db::Connection::open_in_memory();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT UNIQUE NOT NULL, password TEXT NOT NULL)"));
    // The enclosing block ends this guard before the next call; kept longer, it would hold the
    // connection locked while the command needs it.
    auto g = db->conn.lock();
    **g = std::move(*conn);
  }
  auto first = h.call("users_get_or_create");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.text(), h.call("users_get_or_create").text());
}

TEST(Dispatcher, TaskAnswersLaterWhileOthersAreServed) {
  IpcHarness h;
  // The handler reads this flag by reference from another thread, so it must be atomic and must be
  // set before the test ends. The checks made before that are EXPECT, which carries on after a
  // failure, where ASSERT would return with the handler still looping.
  std::atomic<bool> release{false};
  h.table.add(make_command("probe_slow", RunMode::task, [&release]() -> CommandResult {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return json::Value("done");
  }));
  auto responder = std::make_shared<platform::framework::CapturingResponder>();
  h.app.invoke({"probe_slow", json::Value::object(), "main", &h.app, responder});
  EXPECT_FALSE(responder->peek().has_value());  // the dispatcher returned first
  EXPECT_EQ(h.call("tobrink_version").text(), R"("1.0.1")");
  release = true;
  auto answer = responder->wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::dump(answer->value), R"("done")");
}

TEST(Dispatcher, WindowAllowList) {
  platform::framework::WindowConfig unlock;
  unlock.label = "unlock";
  unlock.allowed_commands = {"tobrink_version"};
  IpcHarness h({{.label = "main"}, unlock});
  EXPECT_TRUE(h.call("tobrink_version", "{}", "unlock").ok);
  // The list is consulted before the parameters: no handle is managed here, yet the error is about
  // the caller.
  EXPECT_EQ(h.call("users_get_or_create", "{}", "unlock").error(), "unauthorized_caller");
}

namespace {

struct KeptAnswer : platform::framework::Responder {
  bool ok = false;
  json::Value value;
  void deliver(bool ok_, json::Value v) override {
    ok = ok_;
    value = std::move(v);
  }
};

}  // namespace

// Once a call is answered its payload holds no text any more, whether the handler
// ran, refused or a parameter was rejected: a password sent in it is not left behind.
TEST(Dispatcher, PayloadTextsAreWipedOnceAnswered) {
  std::string seen;
  // Copies what the handler was given into a string outside the payload, which shows the text had
  // arrived before it was wiped.
  const Command secret = make_command(
      "probe_secret", RunMode::in_place,
      [&seen](std::string password, std::optional<std::string> hint) -> CommandResult {
        seen = password + hint.value_or("");
        if (password == "refuse") return err("refused");
        return ok();
      },
      Arg<std::string>{"password"}, OptArg<std::string>{"hint"});
  // The password is decoded first and the state lookup then fails, so this covers wiping on the
  // path where the handler never runs.
  const Command needs_state = make_command(
      "probe_secret_state", RunMode::in_place, [](std::string, db::DbHandle&) -> CommandResult { return ok(); },
      Arg<std::string>{"password"}, State<db::DbHandle>{"dbHandle"});
  struct Case {
    const char* name;
    const Command* command;
    const char* payload;
    bool ok;
    const char* seen;
  };
  const Case cases[] = {
      {"answered", &secret, R"({"password":"hunter2 but a good deal longer","hint":"h","extra":{"k":["v"]}})", true,
       "hunter2 but a good deal longerh"},
      {"refused", &secret, R"({"password":"refuse"})", false, "refuse"},
      {"rejected", &needs_state, R"({"password":"hunter2"})", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share this string; without clearing it the rejected row would still see "refuse"
    // from the row before.
    seen.clear();
    auto answer = std::make_shared<KeptAnswer>();
    platform::framework::InvokeCall call;
    call.command = c.command->name;
    call.payload = *json::parse(c.payload);
    call.responder = answer;
    // In-place commands answer before run returns, so the checks can follow directly.
    c.command->run(call);
    EXPECT_TRUE(answer->answered());
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(seen, c.seen);
    // std::get would throw on the other alternative, so the kind is checked first; the wiped
    // payload stays a JSON value, now null.
    ASSERT_TRUE(std::holds_alternative<json::Value>(call.payload));
    EXPECT_TRUE(std::get<json::Value>(call.payload).is_null());
  }
}
