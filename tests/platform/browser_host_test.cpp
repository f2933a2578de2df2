/*
 * Runs the browser host on a loopback port and checks what a page or another local program gets
 * from it: command answers, event streams, assets and refusals. The fixture's harness joins a
 * table of probe commands to two windows; the token sent with a call decides which window is
 * calling, and a hook and a counter show whether the call got as far as the dispatcher. Raw
 * sockets are used where an HTTP client would tidy up the request under test. The last tests start
 * hosts themselves to check how ports and addresses opened in advance change hands.
 */
#include "platform/framework/browser_host.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "support/browser_client.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using namespace tobrink::shell::ipc;
using platform::framework::App;
using platform::framework::Asset;
using platform::framework::BrowserHost;
using platform::framework::BrowserHostAddress;
using platform::framework::Bytes;
using platform::framework::InvokeCall;
using platform::framework::Payload;
using platform::framework::Window;
using tobrink::testing::BrowserClient;
using tobrink::testing::BrowserHarness;
using tobrink::testing::EventStream;

namespace {

// Upper limit for waits on other threads and streams, so that a lost answer ends as a failed test
// and not as a hang.
constexpr auto kBound = std::chrono::seconds(10);

// Lets the test hold the task command until it has seen other calls served.
struct TaskGate {
  // Set when the task command begins. A promise can be fulfilled once, so probe_task may run one
  // time per gate.
  std::promise<void> started;
  std::promise<void> open;
  // Must stay below open, as members are initialised in order of declaration and this one takes
  // its future from it.
  std::shared_future<void> opened = open.get_future().share();
};

// The commands cover a plain result, an argument, the calling window, the app handle and a task
// that blocks. The task's handler owns a share of the gate, so the gate lives as long as the table
// even if the fixture's pointer goes first.
CommandTable probe_table(std::shared_ptr<TaskGate> gate) {
  CommandTable t;
  t.add(make_command("probe_version", RunMode::in_place, [] { return ok(std::string("1.2.3")); }));
  t.add(make_command("probe_echo", RunMode::in_place, [](std::string text) { return ok(text); },
                     Arg<std::string>{"text"}));
  t.add(make_command("probe_whoami", RunMode::in_place, [](const Window& w) { return ok(w.label); }, CallingWindow{}));
  t.add(make_command(
      "probe_emit", RunMode::in_place,
      [](std::string name, App& app) {
        // The event is emitted before the handler returns, which fixes the order the stream tests
        // check: event first, reply second.
        json::Value payload = json::Value::object();
        payload.set("accountId", "a1");
        app.emit(name, payload);
        return ok(std::string("emitted"));
      },
      Arg<std::string>{"name"}, AppHandle{}));
  t.add(make_command(
      "probe_task", RunMode::task,
      [gate] {
        // Reports the start before waiting, so the test knows that the command is running. If the
        // gate stays shut for ten seconds the command answers with an error, so its thread is not
        // held for good.
        gate->started.set_value();
        if (gate->opened.wait_for(kBound) != std::future_status::ready) return err("gate never opened");
        return ok(std::string("done"));
      }));
  return t;
}

// The first window names no allowed commands and can call the probes used below; unlock is limited
// to two of them. The order matters to the address test, which reads the unlock token at index 1.
std::vector<platform::framework::WindowConfig> probe_windows() {
  return {{.label = "main", .page = "index.html"},
          {.label = "unlock", .page = "unlock.html", .allowed_commands = {"probe_version", "probe_whoami"}}};
}

Asset html(std::string text) {
  return {"text/html", Bytes(text.begin(), text.end()), {{"Content-Security-Policy", "default-src 'self'"}}};
}

class BrowserHostTest : public ::testing::Test {
 protected:
  // gate is declared before h and so already exists when the table is built from it; in the
  // reverse order the table would get a pointer that is not yet initialised.
  BrowserHostTest() : h(probe_table(gate), probe_windows()) {}
  // Checked here because a constructor cannot use ASSERT. When the host did not start, the test
  // body is skipped and does not dereference a null host.
  void SetUp() override { ASSERT_TRUE(h.host) << h.start_error; }
  // Opens the gate so that a task still waiting can end before the harness is destroyed. If the
  // test has already opened it, set_value throws a future_error, which is expected and swallowed.
  void TearDown() override {
    try {
      gate->open.set_value();
    } catch (const std::future_error&) {
    }
  }

  int port() { return h.host->port(); }
  std::string token(const std::string& label) { return *h.host->token(label); }

  std::shared_ptr<TaskGate> gate = std::make_shared<TaskGate>();
  BrowserHarness h;
};

TEST_F(BrowserHostTest, AnswersCallsAsOkOrErr) {
  auto main = h.client("main");
  auto r = main.call("probe_version");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":"1.2.3"})");

  struct Case {
    const char* window;
    const char* command;
    const char* body;
    const char* want;
  };
  // A refusal by the command layer is still status 200 with an err body; other status codes belong
  // to requests refused before it. The last row is stopped by the window's allow-list, as unlock
  // may not call probe_echo.
  const Case cases[] = {
      {"main", "probe_nope", "{}", "Command probe_nope not found"},
      // The name is matched exactly: a trailing blank is another name.
      {"main", "probe_version ", "{}", "Command probe_version  not found"},
      {"main", "probe_echo", "{}",
       "invalid args `text` for command `probe_echo`: command probe_echo missing required key text"},
      {"main", "probe_echo", "not json",
       "invalid args `text` for command `probe_echo`: command probe_echo expected a value for key text but the IPC "
       "call used a bytes payload"},
      {"unlock", "probe_echo", R"({"text":"x"})", "unauthorized_caller"},
  };
  // A long name must not upset the route matching.
  const std::string long_name(6000, 'x');
  EXPECT_EQ(main.call(long_name).error(), "Command " + long_name + " not found");
  for (const auto& c : cases) {
    auto reply = h.client(c.window).call(c.command, c.body);
    EXPECT_EQ(reply.status, 200) << c.command;
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.error(), c.want) << c.command;
    EXPECT_EQ(reply.body, json::dump(json::Value::Object{{"err", c.want}})) << c.command;
  }
}

// A call that stops outside the command layer (here before the dispatcher) still gets
// its one answer, and the next call is served as usual.
TEST_F(BrowserHostTest, ACallThatStopsOutsideTheCommandsIsAnsweredInternalError) {
  struct Case {
    const char* what;
    std::function<void()> stop;
  };
  // The second row throws an int, which a handler for std::exception does not catch; it takes a
  // catch-all to answer that call.
  const Case cases[] = {
      {"a standard exception", [] { throw std::runtime_error("handler stopped"); }},
      {"anything else", [] { throw 42; }},
  };
  for (const auto& c : cases) {
    h.on_dispatch = [&c](const InvokeCall&) { c.stop(); };
    auto reply = h.client("main").call("probe_version");
    EXPECT_EQ(reply.status, 200) << c.what;
    EXPECT_EQ(reply.body, R"({"err":"internal_error"})") << c.what;
  }
  // Removing the hook lets the last call through, which shows that the two thrown calls left the
  // host working.
  h.on_dispatch = nullptr;
  EXPECT_EQ(h.client("main").call("probe_version").body, R"({"ok":"1.2.3"})");
}

// Body and header both claim to be main. For the unlock token the answer must still be unlock, so
// neither of them chooses the window.
TEST_F(BrowserHostTest, WindowComesFromTheTokenOnly) {
  for (const char* label : {"main", "unlock"}) {
    auto r = h.client(label).call("probe_whoami", R"({"window":"main","label":"main"})",
                                  {{"X-Window-Label", "main"}});
    EXPECT_TRUE(r.ok) << label;
    EXPECT_EQ(r.value, json::Value(label));
  }
  // The allow-list stops another window's command before the dispatcher.
  const int before = h.dispatched;
  EXPECT_EQ(h.client("unlock").call("probe_echo", R"({"text":"x"})").error(), "unauthorized_caller");
  EXPECT_EQ(h.dispatched, before);
}

TEST_F(BrowserHostTest, BodyThatIsNotJsonArrivesAsBytes) {
  // Guards seen, which the hook writes while the host serves the call and the test reads
  // afterwards.
  std::mutex mutex;
  std::optional<Payload> seen;
  h.on_dispatch = [&](const InvokeCall& call) {
    std::lock_guard l(mutex);
    seen = call.payload;
  };
  const std::string raw("\x01\x02 not json\x00\xff", 14);
  struct Case {
    std::string body;
    std::string content_type;
    std::optional<json::Value> want_json;
  };
  // The payload is JSON when the body parses as JSON and bytes otherwise. An empty body does not
  // parse, so it arrives as zero bytes and not as a null value.
  const Case cases[] = {
      {raw, "application/octet-stream", std::nullopt},
      {"", "application/octet-stream", std::nullopt},
      {R"({"text":"hi"})", "application/json", json::parse(R"({"text":"hi"})").value()},
      // The content type does not decide; the body does.
      {"[1,2]", "application/octet-stream", json::parse("[1,2]").value()},
  };
  for (const auto& c : cases) {
    h.client("main").call("probe_version", c.body, {}, c.content_type);
    std::lock_guard l(mutex);
    ASSERT_TRUE(seen);
    if (c.want_json) {
      ASSERT_TRUE(std::holds_alternative<json::Value>(*seen)) << c.body;
      EXPECT_EQ(std::get<json::Value>(*seen), *c.want_json);
    } else {
      ASSERT_TRUE(std::holds_alternative<Bytes>(*seen)) << c.body;
      EXPECT_EQ(std::get<Bytes>(*seen), Bytes(c.body.begin(), c.body.end()));
    }
  }
}

TEST_F(BrowserHostTest, RefusedRequestsNeverReachTheDispatcher) {
  const std::string own = "http://127.0.0.1:" + std::to_string(port());
  BrowserClient anon(port(), "");
  struct Case {
    const char* what;
    httplib::Headers headers;
    int want;
  };
  // A missing, unknown, doubled or wrongly presented token gives 401; a valid token with an Origin
  // that is not the host's own gives 403. Two valid tokens are refused as well, since they would
  // name two windows at once.
  const Case cases[] = {
      {"no token", {}, 401},
      {"unknown token", {{"Authorization", "Bearer " + std::string(64, 'a')}}, 401},
      {"token without scheme", {{"Authorization", token("main")}}, 401},
      {"other scheme", {{"Authorization", "Basic " + token("main")}}, 401},
      {"two tokens", {{"Authorization", "Bearer " + token("main")}, {"Authorization", "Bearer " + token("unlock")}}, 401},
      {"foreign origin", {{"Authorization", "Bearer " + token("main")}, {"Origin", "http://evil.example"}}, 403},
      {"opaque origin", {{"Authorization", "Bearer " + token("main")}, {"Origin", "null"}}, 403},
      {"other port", {{"Authorization", "Bearer " + token("main")}, {"Origin", "http://127.0.0.1:1"}}, 403},
  };
  for (const auto& c : cases) {
    auto r = anon.post("/ipc/probe_version", c.headers, "{}");
    EXPECT_EQ(r.status, c.want) << c.what;
  }
  // The token is not taken from the query on /ipc.
  EXPECT_EQ(anon.post("/ipc/probe_version?token=" + token("main"), {}, "{}").status, 401);

  const std::string p = std::to_string(port());
  const std::string auth = "Authorization: Bearer " + token("main") + "\r\n";
  struct HostCase {
    std::string host;
    int want;
  };
  // The Host header must name the host together with its port. The bare loopback address lacks the
  // port and is refused, as is another loopback address with the right one.
  const HostCase hosts[] = {
      {"evil.example:" + p, 403}, {"evil.example", 403}, {"127.0.0.1", 403}, {"127.0.0.1:1", 403},
      {"127.0.0.2:" + p, 403},    {"", 403},
  };
  for (const auto& c : hosts) {
    // An empty entry leaves the header out altogether; it does not send an empty Host.
    const std::string host_line = c.host.empty() ? "" : "Host: " + c.host + "\r\n";
    // Tries a command, the event stream and a page. The page request carries no token, so its 403
    // comes from the Host check alone.
    for (const std::string& request :
         {"POST /ipc/probe_version HTTP/1.1\r\n" + host_line + auth +
              "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
          "GET /events HTTP/1.1\r\n" + host_line + auth + "Connection: close\r\n\r\n",
          "GET / HTTP/1.1\r\n" + host_line + "Connection: close\r\n\r\n"}) {
      EXPECT_EQ(tobrink::testing::raw_request_status(port(), request), c.want) << c.host << "\n" << request;
    }
  }
  EXPECT_EQ(h.dispatched, 0);

  // The same calls with what they lacked do get through.
  auto with_own_origin = h.client("main").call("probe_version", "{}", {{"Origin", own}});
  EXPECT_EQ(with_own_origin.value, json::Value("1.2.3"));
  EXPECT_EQ(tobrink::testing::raw_request_status(
                port(), "POST /ipc/probe_version HTTP/1.1\r\nHost: localhost:" + p + "\r\n" + auth +
                            "Content-Length: 2\r\nConnection: close\r\n\r\n{}"),
            200);
  // One call with the host's own Origin and one addressed to localhost with the port; the refused
  // requests above added nothing to the count.
  EXPECT_EQ(h.dispatched, 2);
}

// Only one Content-Length bounds what is read of a body before any check: a body
// framed otherwise (chunked, compressed, up to the end of the connection) would be
// read whole into memory first.
TEST_F(BrowserHostTest, BodiesNotFramedByOneLengthAreRefusedUnread) {
  // Carries a valid token and Host, so that the status of each case comes from how its body is
  // framed.
  const std::string head = "POST /ipc/probe_version HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                           "\r\nAuthorization: Bearer " + token("main") + "\r\nConnection: close\r\n";
  const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\xae\x05\x00\x43\xbf\xa6\xa3\x02\x00\x00\x00", 22);
  struct Case {
    const char* what;
    std::string request;
    int want;
  };
  // A transfer encoding gives 411 even beside a length. Two lengths give 400 although they agree,
  // and a content encoding gives 415 although its length of 22 is correct.
  const Case cases[] = {
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 411},
      {"chunked and a length", head + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 411},
      {"no length", head + "\r\n{}", 411},
      {"two lengths", head + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", 400},
      {"compressed", head + "Content-Encoding: gzip\r\nContent-Length: 22\r\n\r\n" + gzipped, 415},
  };
  for (const auto& c : cases) EXPECT_EQ(tobrink::testing::raw_request_status(port(), c.request), c.want) << c.what;
  EXPECT_EQ(h.dispatched, 0);
  // An empty body with its length is a call like any other.
  EXPECT_EQ(tobrink::testing::raw_request_status(port(), head + "Content-Length: 0\r\n\r\n"), 200);
  EXPECT_EQ(h.dispatched, 1);
}

// A request that is not a window's call is refused from its head alone: a large
// body is never waited for, so nothing of it is held. Only the head is sent here; a
// host that read bodies first would still be waiting for the 200 MiB.
TEST_F(BrowserHostTest, LargeBodiesOfUncheckedRequestsAreRefusedFromTheHead) {
  const std::string p = std::to_string(port());
  // Ends the head with its blank line and promises 200 x 2^20 = 209,715,200 bytes that are not
  // sent.
  const std::string big = "Content-Length: " + std::to_string(std::size_t{200} << 20) + "\r\nConnection: close\r\n\r\n";
  const std::string auth = "Authorization: Bearer " + token("main") + "\r\n";
  const std::string own_host = "Host: 127.0.0.1:" + p + "\r\n";
  struct Case {
    const char* what;
    std::string head;
    int want;
  };
  // The first row shows the order of the checks: with no token and a foreign origin the answer is
  // 403, not 401, so the origin is looked at first. A page request needs no token, and the
  // announced body alone brings it 413.
  const Case cases[] = {
      {"no token, foreign origin", "POST /ipc/probe_version HTTP/1.1\r\n" + own_host + "Origin: http://evil.example\r\n", 403},
      {"no token", "POST /ipc/probe_version HTTP/1.1\r\n" + own_host, 401},
      {"unknown token", "POST /ipc/probe_version HTTP/1.1\r\n" + own_host + "Authorization: Bearer " + std::string(64, 'a') + "\r\n", 401},
      {"foreign host", "POST /ipc/probe_version HTTP/1.1\r\nHost: evil.example\r\n" + auth, 403},
      {"not a call", "POST /upload HTTP/1.1\r\n" + own_host + auth, 404},
      {"a page with a body", "GET / HTTP/1.1\r\n" + own_host, 413},
  };
  for (const auto& c : cases) EXPECT_EQ(tobrink::testing::raw_request_status(port(), c.head + big), c.want) << c.what;
  EXPECT_EQ(h.dispatched, 0);
  // A window's own call still has its body read.
  EXPECT_EQ(tobrink::testing::raw_request_status(
                port(), "POST /ipc/probe_version HTTP/1.1\r\n" + own_host + auth + "Content-Length: 2\r\nConnection: close\r\n\r\n{}"),
            200);
  EXPECT_EQ(h.dispatched, 1);
}

TEST_F(BrowserHostTest, ServesAssetsThroughTheProvider) {
  // The provider is asked for names without the leading slash, and / becomes index.html. A nullopt
  // from it turns into a 404.
  h.app.set_asset_provider([](std::string_view path) -> std::optional<Asset> {
    if (path == "index.html") return html("<main>");
    if (path == "unlock.html") return html("<unlock>");
    if (path == "assets/app.js") return Asset{"text/javascript", Bytes{'1', ';'}, {}};
    return std::nullopt;
  });
  httplib::Client http("127.0.0.1", port());
  struct Case {
    const char* path;
    int status;
    const char* body;
    const char* type;
  };
  // A null body marks the rows where just the status is checked. Having a file below /assets/ does
  // not make the directory itself a page.
  const Case cases[] = {
      {"/", 200, "<main>", "text/html"},
      {"/index.html", 200, "<main>", "text/html"},
      {"/unlock.html", 200, "<unlock>", "text/html"},
      {"/assets/app.js", 200, "1;", "text/javascript"},
      {"/missing.html", 404, nullptr, nullptr},
      {"/assets/", 404, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto res = http.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    if (!c.body) continue;
    EXPECT_EQ(res->body, c.body) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
  }
  EXPECT_EQ(http.Get("/unlock.html")->get_header_value("Content-Security-Policy"), "default-src 'self'");

}

// Pages, scripts and answers go out as they are, however much the client would accept
// compressed: the library's compression takes about a second for the page script.
TEST_F(BrowserHostTest, ResponsesAreNotCompressed) {
  // Long and repetitive, so that a compressing server would shrink it; a short text might go out
  // plain for its size alone.
  const std::string script = "let x = '" + std::string(64 * 1024, 'a') + "';";
  h.app.set_asset_provider([&script](std::string_view path) -> std::optional<Asset> {
    if (path == "index.html") return html("<main>" + std::string(4096, ' ') + "</main>");
    if (path == "assets/app.js") return Asset{"text/javascript", Bytes(script.begin(), script.end()), {}};
    return std::nullopt;
  });
  httplib::Client http("127.0.0.1", port());
  const httplib::Headers accepts{{"Accept-Encoding", "gzip, deflate, br"}};
  httplib::Headers call = accepts;
  call.emplace("Authorization", "Bearer " + token("main"));
  const std::string long_text(8192, 'e');
  struct Case {
    const char* what;
    httplib::Result res;
    std::string body;
  };
  Case cases[] = {
      {"page", http.Get("/", accepts), "<main>" + std::string(4096, ' ') + "</main>"},
      {"script", http.Get("/assets/app.js", accepts), script},
      {"answer", http.Post("/ipc/probe_echo", call, R"({"text":")" + long_text + R"("})", "application/json"),
       R"({"ok":")" + long_text + R"("})"},
      {"refusal", http.Post("/ipc/probe_nope", call, "{}", "application/json"), R"({"err":"Command probe_nope not found"})"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.res) << c.what;
    EXPECT_FALSE(c.res->has_header("Content-Encoding")) << c.what << ": " << c.res->get_header_value("Content-Encoding");
    // The length is that of the plain text: the page has 6 + 4096 + 7 = 4109 bytes. A smaller
    // number would betray compression even if the encoding header were missing.
    EXPECT_EQ(c.res->get_header_value("Content-Length"), std::to_string(c.body.size())) << c.what;
    EXPECT_EQ(c.res->body, c.body) << c.what;
  }
}

// A window's stream carries only the events its capability lets it receive: the
// unlock window none of the main window's (a link, a change of accounts), and a reply
// to it does not wait for events it is not owed.
TEST_F(BrowserHostTest, EventStreamsCarryOnlyTheEventsTheirWindowMayReceive) {
  EventStream main(port(), token("main"));
  EventStream unlock(port(), token("unlock"), EventStream::TokenIn::query);
  // The status is known once the stream's head has arrived, so both streams are open before the
  // first event is emitted.
  ASSERT_EQ(main.status(), 200);
  ASSERT_EQ(unlock.status(), 200);
  h.app.emit("deep-link://new-url", json::Value::array());
  h.app.emit("plaid:accounts-changed", json::Value(nullptr));
  auto reply = h.client("unlock").call("probe_version");
  EXPECT_TRUE(reply.ok) << reply.body;
  auto a = main.next(kBound);
  auto b = main.next(kBound);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name, "deep-link://new-url");
  EXPECT_EQ(b->name, "plaid:accounts-changed");
  // That nothing comes can only be shown by waiting a limited time. Both events have already
  // reached the main window at this point, so a copy for unlock would be due as well.
  EXPECT_FALSE(unlock.next(std::chrono::milliseconds(300))) << "the unlock window received another window's event";
}

// No response may be sniffed into another type; nothing may keep a window's answers or
// its event stream, refused or not.
TEST_F(BrowserHostTest, ResponsesForbidSniffingAndCallsAndStreamsForbidCaching) {
  h.app.set_asset_provider([](std::string_view path) -> std::optional<Asset> {
    if (path == "index.html") return html("<main>");
    if (path == "assets/app.js") return Asset{"text/javascript", Bytes{'1', ';'}, {}};
    return std::nullopt;
  });
  httplib::Client http("127.0.0.1", port());
  const httplib::Headers bearer{{"Authorization", "Bearer " + token("main")}};
  struct Case {
    const char* what;
    httplib::Result res;
    // False means that the header is not checked, not that it must be absent.
    bool no_store;
  };
  // The refused stream can be fetched like a page because its answer ends; an accepted one stays
  // open and is therefore read through EventStream below.
  Case cases[] = {
      {"page", http.Get("/"), false},
      {"asset", http.Get("/assets/app.js"), false},
      {"missing asset", http.Get("/missing.js"), false},
      {"answer", http.Post("/ipc/probe_version", bearer, "{}", "application/json"), true},
      {"refused call", http.Post("/ipc/probe_version", "{}", "application/json"), true},
      {"refused stream", http.Get("/events"), true},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.res) << c.what;
    EXPECT_EQ(c.res->get_header_value("X-Content-Type-Options"), "nosniff") << c.what;
    // get_header_value returns one value even if the header was sent twice, so the count is
    // checked on its own.
    EXPECT_EQ(c.res->get_header_value_count("X-Content-Type-Options"), 1u) << c.what;
    if (c.no_store) EXPECT_EQ(c.res->get_header_value("Cache-Control"), "no-store") << c.what;
  }
  EventStream stream(port(), token("main"));
  ASSERT_EQ(stream.status(), 200);
  EXPECT_NE(stream.head().find("Cache-Control: no-store"), std::string::npos) << stream.head();
  EXPECT_NE(stream.head().find("X-Content-Type-Options: nosniff"), std::string::npos) << stream.head();
}

// A request target that is not a path ("#x" reaches the host as an empty one) is
// refused before the page protocol sees it.
TEST_F(BrowserHostTest, TargetsThatAreNotPathsAreRefused) {
  // The page protocol answers an empty path with the main page, so without the earlier refusal #x
  // would give 200 and not 400.
  platform::assets::install_page_protocol(h.app, platform::assets::embedded_assets(),
                                          platform::assets::production_policy());
  const std::string rest = " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\nConnection: close\r\n\r\n";
  for (const char* target : {"#x", "*", "index.html"})
    EXPECT_EQ(tobrink::testing::raw_request_status(port(), std::string("GET ") + target + rest), 400) << target;
  EXPECT_EQ(tobrink::testing::raw_request_status(port(), "GET /" + rest), 200);
}

TEST_F(BrowserHostTest, EventStreamsCarryEveryEmittedEvent) {
  EventStream by_header(port(), token("main"));
  EventStream by_query(port(), token("main"), EventStream::TokenIn::query);
  EventStream on_localhost(port(), token("main"), EventStream::TokenIn::header, "localhost:" + std::to_string(port()));
  EventStream anonymous(port(), "", EventStream::TokenIn::none);
  EventStream forged(port(), std::string(64, '0'), EventStream::TokenIn::query);
  ASSERT_EQ(by_header.status(), 200) << by_header.head();
  EXPECT_NE(by_header.head().find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_EQ(by_query.status(), 200);
  EXPECT_EQ(on_localhost.status(), 200);
  EXPECT_EQ(anonymous.status(), 401);
  EXPECT_EQ(forged.status(), 401);

  json::Value first = json::Value::object();
  first.set("accountId", "a1");
  h.app.emit("balance_changed", first);
  h.app.emit("sync_done", json::Value(nullptr));

  // Each stream gets its own copy of both events, in the order they were emitted, and a null
  // payload arrives as the text null.
  for (EventStream* s : {&by_header, &by_query, &on_localhost}) {
    auto a = s->next(kBound);
    auto b = s->next(kBound);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, "balance_changed");
    EXPECT_EQ(a->data, R"({"accountId":"a1"})");
    EXPECT_EQ(b->name, "sync_done");
    EXPECT_EQ(b->data, "null");
    // Compared as numbers, because as text 9 would sort after 10.
    EXPECT_LT(std::stoull(a->id), std::stoull(b->id));
  }
}

TEST_F(BrowserHostTest, EventFramingIsExact) {
  EventStream s(port(), token("main"));
  ASSERT_EQ(s.status(), 200);
  // The first event of this host, hence id 1 in the expected text.
  h.app.emit("x", json::Value(1));
  // Reads through the chunk decoder but keeps the text unparsed.
  while (s.pending_text().find("\n\n") == std::string::npos && s.receive_some(kBound)) {
  }
  // The blank line ends a record. Reading stops there or when nothing more comes within the bound,
  // and an incomplete text then fails this comparison.
  EXPECT_EQ(s.pending_text(), "id: 1\nevent: x\ndata: 1\n\n");
}

TEST_F(BrowserHostTest, EventsEmittedBeforeAReplyArriveBeforeIt) {
  EventStream events(port(), token("main"));
  ASSERT_EQ(events.status(), 200);
  auto r = h.client("main").call("probe_emit", R"({"name":"accounts_changed"})");
  ASSERT_TRUE(r.ok) << r.body;
  // The host wrote the event to the stream before it wrote the reply, and on loopback
  // what was written is in our receive queue: it must be here without waiting.
  auto got = events.arrived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "accounts_changed");
  // The reply reports the id of the event that went before it, so the two can be matched.
  EXPECT_EQ(got[0].id, r.event_id);
}

TEST_F(BrowserHostTest, ClosedEventStreamDoesNotHoldReplies) {
  {
    EventStream gone(port(), token("main"));
    ASSERT_EQ(gone.status(), 200);
  }
  // Repeated because a first write to a connection the peer has closed can still succeed; the
  // failure may show only on a later one.
  for (int i = 0; i < 3; ++i) {
    auto r = h.client("main").call("probe_emit", R"({"name":"tick"})");
    EXPECT_TRUE(r.ok) << r.body;
  }
}

// A local process may open many connections and send slowly, or hold event streams
// open with a window's token: the pages' calls are still answered.
TEST_F(BrowserHostTest, SlowConnectionsAndOpenStreamsLeaveCallsAnswered) {
  namespace net = tobrink::testing::detail;
  // Closes its descriptor when the test leaves, also through a failed ASSERT. The vector below
  // stores it by unique_ptr, since a copied Held would close the same descriptor twice.
  struct Held {
    int fd;
    ~Held() { ::close(fd); }
  };
  std::vector<std::unique_ptr<Held>> slow;
  const std::string p = std::to_string(port());
  // Neither kind of request gets the blank line that ends a head, so the 200 connections stay
  // unfinished until the test ends.
  for (int i = 0; i < 200; ++i) {
    int fd = net::connect_loopback(port());
    ASSERT_GE(fd, 0) << i;
    slow.push_back(std::make_unique<Held>(fd));
    // Half a head, or an 8 KB header line still coming.
    const std::string part = i % 2 ? "POST /ipc/probe_version HTTP/1.1\r\nHost: 127.0.0.1:" + p
                                   : "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nX-Pad: " + std::string(8000, 'a');
    ASSERT_TRUE(net::send_all(fd, part));
  }
  std::vector<std::unique_ptr<EventStream>> streams;
  bool refused = false;
  // Opens streams until the host answers 503. The cap of 40 ends the loop if the host sets no
  // limit, and the checks after it then fail.
  while (!refused && streams.size() < 40) {
    auto s = std::make_unique<EventStream>(port(), token("main"));
    refused = s->status() == 503;
    if (!refused) {
      ASSERT_EQ(s->status(), 200);
      streams.push_back(std::move(s));
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_GE(streams.size(), 4u);
  EXPECT_LT(streams.size(), 32u);

  auto r = h.client("main").call("probe_emit", R"({"name":"tick"})");
  EXPECT_TRUE(r.ok) << r.body;
  // Every held stream still gets its events.
  for (auto& s : streams) EXPECT_TRUE(s->next()) << "a stream lost its event";

  // A stream whose page went frees its place for the next one.
  streams.pop_back();
  bool reopened = false;
  // The host may notice the closed stream only some time later, so this tries up to 50 times with
  // 100 ms between, about five seconds. Each attempt's stream is a temporary and closes again at
  // once.
  for (int i = 0; i < 50 && !reopened; ++i) {
    reopened = EventStream(port(), token("main")).status() == 200;
    if (!reopened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(reopened);
}

TEST_F(BrowserHostTest, TaskCommandAnswersAfterOthersWereServed) {
  // Atomic because the caller thread sets it while the test thread reads it. task_reply is a plain
  // object, so it is read only after join.
  std::atomic<bool> task_answered{false};
  tobrink::testing::BrowserReply task_reply;
  std::thread caller([&] {
    task_reply = h.client("main").call("probe_task");
    task_answered = true;
  });
  // Without this wait the calls below might be served before the task had started, and the test
  // would prove nothing.
  ASSERT_EQ(gate->started.get_future().wait_for(kBound), std::future_status::ready);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.client("main").call("probe_version").value, json::Value("1.2.3"));
  EXPECT_FALSE(task_answered);
  gate->open.set_value();
  caller.join();
  EXPECT_TRUE(task_reply.ok) << task_reply.body;
  EXPECT_EQ(task_reply.value, json::Value("done"));
}

TEST_F(BrowserHostTest, ShowPrintsTheWindowLine) {
  h.app.show_window("unlock");
  // Takes label, port, page and token from the printed line; the client built from the result
  // below shows that the line is enough to connect.
  auto address = tobrink::testing::parse_window_line(h.out.str());
  ASSERT_TRUE(address) << h.out.str();
  EXPECT_EQ(h.out.str(), "tobrink: window unlock " + h.host->window_url("unlock") + "\n");
  EXPECT_EQ(h.host->window_url("unlock"),
            "http://127.0.0.1:" + std::to_string(port()) + "/unlock.html#token=" + token("unlock"));
  EXPECT_EQ(address->label, "unlock");
  EXPECT_EQ(address->port, port());
  EXPECT_EQ(address->page, "unlock.html");
  EXPECT_EQ(address->token.size(), 64u);
  EXPECT_NE(token("unlock"), token("main"));
  EXPECT_EQ(BrowserClient(*address).call("probe_whoami").value, json::Value("unlock"));

  EXPECT_TRUE(h.host->shown("unlock"));
  h.app.focus_window("unlock");
  EXPECT_EQ(h.host->focused(), "unlock");
  h.app.hide_window("unlock");
  EXPECT_FALSE(h.host->shown("unlock"));
  // Hiding the focused window also leaves no window focused.
  EXPECT_FALSE(h.host->focused());
  h.app.show_window("nowhere");
  EXPECT_EQ(h.out.str().find("nowhere"), std::string::npos);
}

TEST_F(BrowserHostTest, RunReturnsTheExitStatus) {
  auto status = std::async(std::launch::async, [&] { return h.host->run(); });
  // May come before run has begun on the other thread, so the status has to be kept until run
  // picks it up.
  h.app.request_exit(3);
  ASSERT_EQ(status.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(status.get(), 3);
}

TEST(BrowserHost, AnnouncesVisibleWindowsAndTakesAGivenPort) {
  App app({{.label = "main", .page = "index.html", .visible = true}, {.label = "setup", .page = "setup.html"}});
  std::ostringstream out;
  // A port the system just handed out is free again once released.
  int free_port = 0;
  {
    // This host ends with the block and gives the port back, so that the next one can ask for the
    // same number.
    auto probe = BrowserHost::start(app, {.port = 0, .out = &out});
    ASSERT_TRUE(probe) << probe.error();
    free_port = (*probe)->port();
  }
  out.str("");
  auto host = BrowserHost::start(app, {.port = free_port, .out = &out});
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ((*host)->port(), free_port);
  EXPECT_EQ(out.str(), "tobrink: window main " + (*host)->window_url("main") + "\n");
  EXPECT_EQ(app.host(), host->get());

  // The port is taken now.
  App other({{.label = "main"}});
  auto clash = BrowserHost::start(other, {.port = free_port, .out = &out});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "cannot listen on 127.0.0.1:" + std::to_string(free_port));
  auto address = BrowserHostAddress::open(other, free_port);
  ASSERT_FALSE(address);
  EXPECT_EQ(address.error(), clash.error());
}

// The program prints the window lines from an address opened before the host: a page
// that calls meanwhile is answered once the host takes the address over, under the
// tokens of those lines, and no line is printed twice.
TEST(BrowserHost, TakesOverAnAddressAnnouncedBeforeIt) {
  // Declared before the app, whose handlers refer to it, so it is destroyed after the app. Its
  // gate stays shut, as probe_task is not called here.
  CommandTable table = probe_table(std::make_shared<TaskGate>());
  App app(probe_windows());
  app.set_invoke_handler([&table](InvokeCall call) { return dispatch_command(table, std::move(call)); });
  app.set_runs_beside_others([&table](std::string_view command) { return table.is_read_only(command); });
  // No host exists yet; the app remembers that main is shown, and the address announces it from
  // there.
  app.show_window("main");
  auto opened = BrowserHostAddress::open(app, 0);
  ASSERT_TRUE(opened) << opened.error();
  // Shared because the address is handed to the host through its options while the test goes on
  // reading it.
  auto address = std::make_shared<BrowserHostAddress>(std::move(*opened));
  std::ostringstream early;
  address->announce_visible_windows(app, &early);
  auto line = tobrink::testing::parse_window_line(early.str());
  ASSERT_TRUE(line) << early.str();
  EXPECT_EQ(line->label, "main");
  EXPECT_EQ(line->port, address->port());
  EXPECT_TRUE(address->announced("main"));
  EXPECT_FALSE(address->announced("unlock"));
  // Runs on its own thread because it gets no answer until the host below has taken the address
  // over.
  auto early_call = std::async(std::launch::async, [&] { return BrowserClient(*line).call("probe_whoami"); });

  std::ostringstream out;
  // With an address given, its port is used; the 0 here does not ask for a new one.
  auto host = BrowserHost::start(app, {.port = 0, .out = &out, .address = address});
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ((*host)->port(), line->port);
  EXPECT_EQ((*host)->token("main"), line->token);
  EXPECT_EQ(early.str(), "tobrink: window main " + (*host)->window_url("main") + "\n");
  // The address has already announced main, so the host prints nothing about it.
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE((*host)->shown("main"));
  ASSERT_EQ(early_call.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(early_call.get().value, json::Value("main"));
  // Windows shown later are announced by the host, under the address's tokens too.
  app.show_window("unlock");
  EXPECT_EQ(out.str(), "tobrink: window unlock " + (*host)->window_url("unlock") + "\n");
  EXPECT_EQ((*host)->token("unlock"), address->windows()[1].token);
}

// An address no host took gives its port back.
TEST(BrowserHost, AnAddressNoHostTookFreesItsPort) {
  App app({{.label = "main"}});
  int port = 0;
  {
    auto address = BrowserHostAddress::open(app, 0);
    ASSERT_TRUE(address) << address.error();
    port = address->port();
    // The port passes to the moved object. Both are destroyed at the end of the block, and opening
    // the same port again shows that it was released.
    auto moved = std::move(*address);
    EXPECT_EQ(moved.port(), port);
  }
  auto again = BrowserHostAddress::open(app, port);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->port(), port);
}

TEST(BrowserHost, PortFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::optional<int> port;  // nullopt: refused
  };
  // Unset and empty both mean 0, which lets the system pick a port. In the refused rows {} is an
  // empty optional and not the number 0. The limit is 65535, and a minus sign, a leading blank or
  // trailing letters are refused too.
  const Case cases[] = {
      {std::nullopt, 0}, {"", 0},         {"0", 0},           {"8123", 8123},       {"65535", 65535},
      {"65536", {}},     {"-1", {}},      {"80a", {}},        {" 80", {}},          {"port", {}},
  };
  for (const auto& c : cases) {
    tobrink::testing::EnvScope env("TOBRINK_BROWSER_PORT", c.value);
    auto options = platform::framework::browser_host_options_from_env();
    ASSERT_EQ(options.has_value(), c.port.has_value()) << c.value.value_or("<unset>");
    if (options) EXPECT_EQ(options->port, *c.port);
    else EXPECT_EQ(options.error(), "TOBRINK_BROWSER_PORT is not a port: " + *c.value);
  }
}

}  // namespace
