// The error-report client against a fake service on loopback: what arrives in the
// envelopes, the filters, the log layer, the bounded flush and the start-up rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "fakes/loopback_server.hpp"
#include "platform/report/client.hpp"
#include "platform/report/dsn.hpp"
#include "platform/report/filters.hpp"
#include "platform/report/reporting.hpp"
#include "platform/report/markers.hpp"
#include "platform/report/report_client.hpp"
#include "services/telemetry/window_report.hpp"
#include "support/temp_dir.hpp"

// Covers the report client from captured event to received envelope, then its parts in isolation.
// The fixture runs an HTTP server on loopback, points the DSN variable at it, gives consent and
// starts reporting; its handler stores each parsed envelope for the test to inspect. Fixture tests
// report something, flush, and only then read, because a report may still be in flight until the
// flush returns. Two further groups hold the server's answer back with a gate to check the flush
// limit and process exit. The remaining tests call the start-up rules, DSN parser and filters
// without a server.
extern char** environ;

namespace tobrink::platform::report {
namespace {

using tobrink::testing::DataDirScope;
using tobrink::testing::EnvScope;
using tobrink::testing::Gate;
using tobrink::testing::LoopbackServer;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
// A ceiling for waits that should succeed. It also limits how long a held handler blocks, so a
// test that fails before opening its gate does not hang.
constexpr std::chrono::seconds kBound{10};

struct Item {
  json::Value header;
  json::Value payload;
};
struct Envelope {
  json::Value header;
  std::vector<Item> items;
};

// Splits the body at newlines and ignores any length given in an item header, so it relies on
// payloads being single-line JSON. An empty body makes lines.at(0) throw, and invalid JSON fails
// in value().
Envelope parse_envelope(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t nl = body.find('\n', start);
    // A last line without a newline ends at the end of the body. With a final newline, start
    // reaches body.size() and no empty extra line is added.
    if (nl == std::string::npos) nl = body.size();
    lines.push_back(body.substr(start, nl - start));
    start = nl + 1;
  }
  Envelope e;
  e.header = json::parse(lines.at(0)).value();
  // After the envelope header, lines pair up as item header and payload: five lines give pairs at
  // 1 and 3, so two items. An item header with no payload line after it is dropped.
  for (std::size_t i = 1; i + 1 < lines.size(); i += 2)
    e.items.push_back({json::parse(lines[i]).value(), json::parse(lines[i + 1]).value()});
  return e;
}

// Absent and non-string values both read as the marker text, so a failed comparison prints
// something instead of dereferencing null. The marker is static because a reference is returned;
// otherwise the reference points into the JSON value, which must outlive it.
const std::string& str(const json::Value* v) {
  static const std::string missing = "<missing>";
  return v && v->is_string() ? v->as_string() : missing;
}

struct Received {
  std::string path;
  std::string auth;
  std::string content_type;
  Envelope envelope;
};

class ReportClient : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so the server already has its port when the DSN is
  // built from it, and the data directory scope is in place before the body writes the marker.
  ReportClient()
      : server_([this](httplib::Server& s) {
          s.Post(R"(/api/\d+/envelope/)", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler runs on a server thread while the test reads from its own, so both sides
            // take this lock.
            std::lock_guard l(mutex_);
            received_.push_back({req.path, req.get_header_value("X-Sentry-Auth"), req.get_header_value("Content-Type"),
                                 parse_envelope(req.body)});
            res.status = 200;
          });
        }),
        dsn_env_(kSentryDsnEnv, "http://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(server_.port()) + "/42") {
    // Consent has to be recorded before the start, which refuses without it.
    EXPECT_TRUE(platform::report::write_marker(platform::report::kTelemetryOptInFile,
                                               platform::report::kTelemetryOptInText));
    EXPECT_TRUE(start_error_reporting());
  }
  // Runs before any member is destroyed, so the client stops while the server can still answer it.
  ~ReportClient() override { stop_error_reporting(); }

  // Hands out a copy made under the lock, so callers can walk it while further envelopes arrive.
  std::vector<Received> received() {
    std::lock_guard l(mutex_);
    return received_;
  }
  // Payloads of every item of that type, in arrival order.
  std::vector<json::Value> items(std::string_view type) {
    std::vector<json::Value> out;
    for (const auto& r : received())
      for (const auto& item : r.envelope.items)
        if (str(item.header.find("type")) == type) out.push_back(item.payload);
    return out;
  }
  // One log item carries a batch of records under "items". The batches are flattened in arrival
  // order, so tests need not care how the records were grouped.
  std::vector<json::Value> log_records() {
    std::vector<json::Value> out;
    for (const auto& batch : items("log"))
      for (const auto& record : batch.find("items")->as_array()) out.push_back(record);
    return out;
  }

  // Guards received_. Both are declared before server_ and therefore destroyed after it, since the
  // handler uses them for as long as the server runs.
  std::mutex mutex_;
  std::vector<Received> received_;
  DataDirScope data_;
  LoopbackServer server_;
  EnvScope dsn_env_;
};

TEST_F(ReportClient, EventArrivesAsScrubbedEnvelope) {
  ReportEvent event;
  event.message = "failed to open /home/alice/ledger.db";
  json::Value nested = json::Value::object();
  json::Value list = json::Value::array();
  list.push_back(R"(C:\Users\bob\AppData)");
  // A number beside the path shows that scrubbing reaches strings inside an array inside an object
  // and leaves other value types as they are.
  list.push_back(7);
  nested.set("paths", list);
  event.extra.set("detail", nested);
  event.extra.set("plain", "D:/Users/carol/x");
  event.contexts.set("app", json::ObjectWriter{}.field("name", "tobrink").done());
  bound_client()->capture_event(event);
  ASSERT_TRUE(flush_reports(kBound));

  auto all = received();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].path, "/api/42/envelope/");
  EXPECT_NE(all[0].auth.find("sentry_key=" + std::string(kKey)), std::string::npos) << all[0].auth;
  EXPECT_EQ(all[0].content_type, "application/x-sentry-envelope");
  const Envelope& env = all[0].envelope;
  ASSERT_EQ(env.items.size(), 1u);
  EXPECT_EQ(str(env.items[0].header.find("type")), "event");
  const json::Value& e = env.items[0].payload;
  // The id appears in both the envelope header and the event payload, and the two must agree.
  EXPECT_EQ(str(env.header.find("event_id")), str(e.find("event_id")));
  EXPECT_NE(env.header.find("sent_at"), nullptr);
  EXPECT_NE(str(env.header.find("dsn")).find(std::string(kKey)), std::string::npos);

  EXPECT_EQ(str(e.find("release")), "tobrink@1.0.1");
  EXPECT_EQ(str(e.find("environment")), "production");
  EXPECT_EQ(str(e.find("level")), "error");
  // The event set no server name and no context but "app", so these checks show that the client
  // adds no machine details of its own.
  EXPECT_EQ(e.find("server_name"), nullptr);
  const json::Value* contexts = e.find("contexts");
  ASSERT_NE(contexts, nullptr);
  EXPECT_EQ(contexts->find("os"), nullptr);
  EXPECT_EQ(contexts->find("device"), nullptr);
  EXPECT_EQ(contexts->find("runtime"), nullptr);
  EXPECT_NE(contexts->find("app"), nullptr);
  EXPECT_EQ(str(e.find("message")), "failed to open /home/<USER>/ledger.db");
  const json::Value& paths = *e.find("extra")->find("detail")->find("paths");
  EXPECT_EQ(paths.as_array()[0].as_string(), R"(C:\Users\<USER>\AppData)");
  EXPECT_EQ(paths.as_array()[1], json::Value(7));
  EXPECT_EQ(str(e.find("extra")->find("plain")), "D:/Users/<USER>/x");
  // An error event without a stack gets the reporting thread's.
  const json::Value* threads = e.find("threads");
  ASSERT_NE(threads, nullptr);
  EXPECT_GT(threads->find("values")->as_array().at(0).find("stacktrace")->find("frames")->size(), 0u);
}

TEST_F(ReportClient, WindowErrorReportsReachTheClient) {
  EXPECT_TRUE(platform::report::error_report_client()->is_active());
  // The boundary name ends up twice: as a bracketed prefix of the message and as a tag. The stack
  // text is scrubbed too; for root's home the first path component itself is replaced, as there is
  // no user name below it.
  services::telemetry::report_window_error("unlock", R"(boom in C:\Users\dave\app)", std::string("at /root/x.js:1"));
  ASSERT_TRUE(flush_reports(kBound));
  auto events = items("event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(str(events[0].find("message")), R"([unlock] boom in C:\Users\<USER>\app)");
  EXPECT_EQ(str(events[0].find("tags")->find("boundary")), "unlock");
  EXPECT_EQ(str(events[0].find("tags")->find("origin")), "webview");
  EXPECT_EQ(str(events[0].find("extra")->find("js_stack")), "at /<USER>/x.js:1");

  // Switching reporting off unbinds the client: nothing more goes out.
  platform::report::error_report_client()->unbind();
  EXPECT_FALSE(platform::report::error_report_client()->is_active());
  EXPECT_EQ(bound_client(), nullptr);
}

TEST_F(ReportClient, BreadcrumbsKeepTheNewestFifty) {
  auto client = bound_client();
  // Sixty crumbs against a limit of fifty: numbers 0 to 9 fall out, leaving 10 to 59, oldest
  // first.
  for (int i = 0; i < 60; ++i) {
    Breadcrumb b;
    b.message = "crumb " + std::to_string(i);
    client->add_breadcrumb(b);
  }
  // Breadcrumbs are read from an event's payload, so an otherwise empty event is captured to carry
  // them.
  client->capture_event(ReportEvent{});
  ASSERT_TRUE(flush_reports(kBound));
  auto events = items("event");
  ASSERT_EQ(events.size(), 1u);
  const auto& crumbs = events[0].find("breadcrumbs")->find("values")->as_array();
  ASSERT_EQ(crumbs.size(), 50u);
  EXPECT_EQ(str(crumbs.front().find("message")), "crumb 10");
  EXPECT_EQ(str(crumbs.back().find("message")), "crumb 59");
}

TEST_F(ReportClient, LogLayerHandsOverEventsBreadcrumbsAndLogs) {
  // If the second call added another layer, each record would be handed over twice, and the event
  // count and both exact lists below would fail.
  install_report_log_layer();
  install_report_log_layer();  // once only
  // Lets debug and trace past the log filter, so their absence below is the layer's choice and not
  // the filter's.
  log::set_filter("trace");
  constexpr const char* kTarget = "tobrink_lib::test::report";
  log::info(kTarget, "opened", {{"path", "/home/erin/db"}, {"count", 3}});
  log::warn(kTarget, "slow");
  log::debug(kTarget, "detail");
  log::trace(kTarget, "finer");
  log::error(kTarget, "failed at /home/erin/x");
  // Set back before the first assertion, since a fatal one leaves the test at once and the trace
  // level would carry over into later tests.
  log::set_filter("info");
  ASSERT_TRUE(flush_reports(kBound));

  auto events = items("event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(str(events[0].find("message")), "failed at /home/<USER>/x");
  EXPECT_EQ(str(events[0].find("logger")), kTarget);
  std::vector<std::string> crumbs;
  for (const auto& c : events[0].find("breadcrumbs")->find("values")->as_array()) crumbs.push_back(str(c.find("message")));
  // Info and warn records become breadcrumbs, debug and trace do not. The error becomes the event
  // itself and is not repeated among its own crumbs.
  EXPECT_EQ(crumbs, (std::vector<std::string>{"opened", "slow"}));
  EXPECT_EQ(str(events[0].find("breadcrumbs")->find("values")->as_array()[0].find("data")->find("path")), "/home/<USER>/db");

  std::vector<std::string> bodies;
  for (const auto& r : log_records()) {
    bodies.push_back(str(r.find("body")));
    const json::Value* attributes = r.find("attributes");
    ASSERT_NE(attributes, nullptr);
    for (const char* removed : {"os.name", "os.version", "server.address"})
      EXPECT_EQ(attributes->find(removed), nullptr) << removed;
    EXPECT_EQ(str(attributes->find("sentry.release")->find("value")), "tobrink@1.0.1");
  }
  // The error is sent as a log record as well as an event; debug and trace are sent as neither.
  EXPECT_EQ(bodies, (std::vector<std::string>{"opened", "slow", "failed at /home/<USER>/x"}));
  // Copied, because the vector returned by log_records() is gone at the end of this statement.
  const json::Value first = log_records().at(0);
  EXPECT_EQ(str(first.find("level")), "info");
  EXPECT_EQ(str(first.find("attributes")->find("path")->find("value")), "/home/<USER>/db");
}

TEST_F(ReportClient, ProgrammingErrorStopIsReportedAsFatal) {
  // Only the notification is called, with no client in sight: starting the reporting must have
  // connected the two. The call returns, so the flush can follow.
  notify_programming_error("invariant broken at /home/al/x");
  ASSERT_TRUE(flush_reports(kBound));
  auto events = items("event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(str(events[0].find("level")), "fatal");
  const json::Value& exception = events[0].find("exception")->find("values")->as_array().at(0);
  EXPECT_EQ(str(exception.find("type")), "ProgrammingError");
  EXPECT_EQ(str(exception.find("value")), "invariant broken at /home/<USER>/x");
}

TEST(ReportClientFlush, ReturnsWithinItsLimitWhenTheServiceHangs) {
  Gate gate;
  auto held = gate.waiter();
  LoopbackServer server([held](httplib::Server& s) {
    s.Post(R"(/api/\d+/envelope/)", [held](const httplib::Request&, httplib::Response& res) {
      held.wait_for(kBound);
      res.status = 200;
    });
  });
  ClientOptions options;
  options.dsn_text = "http://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(server.port()) + "/1";
  auto client = Client::create(options);
  ASSERT_TRUE(client) << client.error();
  (*client)->capture_event(ReportEvent{});
  // The handler is still waiting, so 200 ms pass without an answer and flush reports false. Once
  // the gate opens, a second flush on the same client must succeed.
  EXPECT_FALSE((*client)->flush(std::chrono::milliseconds(200)));
  gate.open();
  EXPECT_TRUE((*client)->flush(kBound));
}

// Carries the DSN and also selects the role: a process that has it set is the child.
constexpr const char* kExitChildDsnEnv = "TOBRINK_TEST_REPORT_EXIT_CHILD_DSN";

// The child half of ExitLetsTheRequestInFlightFinish, in a process of its own: reports
// once and exits as soon as the service has the request (a byte on standard input).
TEST(ReportClientExit, ChildReportsThenExits) {
  const char* dsn = std::getenv(kExitChildDsnEnv);
  if (dsn == nullptr) GTEST_SKIP() << "started by ExitLetsTheRequestInFlightFinish";
  ClientOptions options;
  options.dsn_text = dsn;
  options.attach_stacktrace = false;
  // Must be longer than the parent holds the request, which is at least 300 ms; otherwise exit
  // could give up waiting and the test would prove nothing.
  options.shutdown_timeout = kBound;
  auto client = Client::create(options);
  // _exit skips the exit handlers, and separate codes tell the failed steps apart. The parent
  // prints the raw wait status, where code 3 shows as 768 and code 4 as 1024.
  if (!client) ::_exit(3);
  (*client)->capture_event(ReportEvent{});
  char c = 0;
  // Blocks until the service's handler has the request. End of file returns 0 and counts as a
  // failure.
  if (::read(0, &c, 1) != 1) ::_exit(4);
  // std::exit runs exit handlers and static destructors but does not destroy locals such as
  // client, so the waiting must happen in the exit path and not in the destructor of this handle.
  std::exit(0);
}

// The process exits while a report is on its way: exit waits for the request, since
// OpenSSL's exit handler would free what a request still running uses.
TEST(ReportClientExit, ExitLetsTheRequestInFlightFinish) {
  // Keeps a child from starting children of its own, should the filter ever select this test
  // there.
  if (std::getenv(kExitChildDsnEnv) != nullptr) GTEST_SKIP();
  int arrived[2];
  // Close-on-exec keeps both original descriptors out of the child. An inherited write end would
  // stop it from ever seeing end of file.
  ASSERT_EQ(::pipe2(arrived, O_CLOEXEC), 0);
  std::atomic<bool> in_handler{false};
  Gate gate;
  auto held = gate.waiter();
  LoopbackServer server([&, held](httplib::Server& s) {
    s.Post(R"(/api/\d+/envelope/)", [&, held](const httplib::Request&, httplib::Response& res) {
      // Set before the handler blocks, so the parent knows the request has arrived and stays
      // unanswered until the gate opens.
      in_handler = true;
      const char c = 1;
      (void)!::write(arrived[1], &c, 1);
      held.wait_for(kBound);
      res.status = 200;
    });
  });
  std::string filter = "--gtest_filter=ReportClientExit.ChildReportsThenExits";
  // Linux's link to the running executable, so the child is this same test binary.
  std::string self = "/proc/self/exe";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  std::string dsn_entry = std::string(kExitChildDsnEnv) + "=http://" + std::string(kKey) + "@127.0.0.1:" +
                          std::to_string(server.port()) + "/1";
  std::vector<char*> envp;
  // These are pointers into existing strings, not copies, so dsn_entry must live until the spawn
  // call. The list needs the closing null.
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(dsn_entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 0 does not inherit close-on-exec, so the read end survives as the
  // child's standard input.
  posix_spawn_file_actions_adddup2(&actions, arrived[0], 0);
  // Keeps the child's own test output out of the parent's.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int rc = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(rc, 0);

  // A loaded machine (a sanitizer build starting a second copy of this binary) can take a while.
  for (int i = 0; i < 6000 && !in_handler; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives up after 6000 × 10 ms, one minute. This check is not fatal, so the child is
  // still released and reaped.
  EXPECT_TRUE(in_handler);
  // Time for the child to read its byte and enter exit. Without waiting for the request, it would
  // normally be gone by the end of this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  // With WNOHANG, 0 means the child is still running. Its pid would mean it has ended and is
  // already reaped, which is why the second waitpid depends on this result.
  const pid_t early = ::waitpid(child, &status, WNOHANG);
  EXPECT_EQ(early, 0) << "the child exited with its request in flight";
  gate.open();
  if (early == 0) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(arrived[0]);
  ::close(arrived[1]);
}

TEST(ErrorReportingStart, StartsOnlyWithAUsableDsnAndConsent) {
  const std::string good = "https://" + std::string(kKey) + "@example.com/42";
  struct Case {
    const char* name;
    std::optional<std::string> env;
    bool opted_in;
    bool opted_out;
  } cases[] = {
      {"unset: the built-in DSN, which is empty", std::nullopt, true, false},
      {"set and empty", "", true, false},
      {"not a DSN", "not a dsn", true, false},
      {"no public key", "https://example.com/42", true, false},
      {"plain http to another host", "http://" + std::string(kKey) + "@example.com/42", true, false},
      {"no consent given", good, false, false},
      {"opted out", good, false, true},
      {"opted out after consenting", good, true, true},
  };
  // Fatal assertions need a function returning void. A failure here leaves only the lambda, not
  // the test.
  auto mark = [](std::string_view file, std::string_view text) {
    ASSERT_TRUE(platform::report::write_marker(file, text));
  };
  // The first five cases give consent, so only the DSN can stop them; the last three have a good
  // DSN, so only consent can. With both markers present, the opt-out wins.
  for (const auto& c : cases) {
    // Fresh scopes for each case, so no marker or variable carries over into the next.
    DataDirScope data;
    EnvScope env(kSentryDsnEnv, c.env);
    if (c.opted_in) mark(platform::report::kTelemetryOptInFile, platform::report::kTelemetryOptInText);
    if (c.opted_out) mark(platform::report::kTelemetryOptOutFile, platform::report::kTelemetryOptOutText);
    EXPECT_FALSE(start_error_reporting()) << c.name;
    EXPECT_EQ(bound_client(), nullptr) << c.name;
  }
  // The counterpart to the refusals: the same good DSN with only the opt-in marker does start.
  DataDirScope data;
  EnvScope env(kSentryDsnEnv, good);
  mark(platform::report::kTelemetryOptInFile, platform::report::kTelemetryOptInText);
  EXPECT_TRUE(start_error_reporting());
  EXPECT_EQ(bound_client()->envelope_url(), "https://example.com/api/42/envelope/");
  // No fixture cleans up here, so without this the client would stay bound for later tests.
  stop_error_reporting();
  EXPECT_EQ(bound_client(), nullptr);
}

TEST(ErrorReportingStart, DsnChoiceFromTheVariable) {
  const std::string built_in = "https://" + std::string(kKey) + "@example.com/1";
  // An unset or undecodable variable falls back to the built-in DSN. One set to empty does not: it
  // turns reporting off even though a built-in DSN exists.
  EXPECT_EQ(choose_report_dsn_from(nullptr, built_in), built_in);
  EXPECT_EQ(choose_report_dsn_from("\xff\xfe", built_in), built_in);  // not UTF-8
  EXPECT_EQ(choose_report_dsn_from("", built_in), std::nullopt);
  EXPECT_EQ(choose_report_dsn_from(" https://k@h/2 ", built_in), " https://k@h/2 ");  // no trimming
  EXPECT_EQ(choose_report_dsn_from(nullptr, ""), std::nullopt);
  // Comparing addresses checks that each call returns the same string object.
  EXPECT_EQ(&release_name(), &release_name());
  EXPECT_EQ(release_name(), "tobrink@1.0.1");
}

TEST(ParseDsn, PartsAndErrors) {
  // One text for several rules: the part after the key's colon stays out of public_key, the host
  // is lower-cased, and the extra slashes around the project id are dropped.
  auto dsn = parse_dsn("https://" + std::string(kKey) + ":secret@O1.Ingest.Example.com:8443//42/");
  ASSERT_TRUE(dsn) << dsn.error();
  EXPECT_EQ(dsn->scheme, "https");
  EXPECT_EQ(dsn->public_key, kKey);
  EXPECT_EQ(dsn->host, "o1.ingest.example.com");
  EXPECT_EQ(dsn->port, std::optional<std::uint16_t>(8443));
  EXPECT_EQ(dsn->project_id, "42");

  // The first three fail as URLs, such as port 99999 exceeding 65535, and carry the "dsn parse:"
  // prefix. The others parse as URLs but lack a part that a DSN needs.
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {"not a dsn", "dsn parse: relative URL without a base"},
      {"https://k@example.com:99999/1", "dsn parse: invalid port number"},
      {"https://k@/1", "dsn parse: empty host"},
      {"sentry:k/42", std::string(kDsnMissingHost)},
      {"https://example.com/42", std::string(kDsnMissingKeyOrProject)},
      {"https://k@example.com/", std::string(kDsnMissingKeyOrProject)},
      {"https://k@example.com", std::string(kDsnMissingKeyOrProject)},
  };
  for (const auto& c : cases) {
    auto r = parse_dsn(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  EXPECT_TRUE(is_loopback_host("127.0.0.1"));
  EXPECT_TRUE(is_loopback_host("[::1]"));
  // The whole host must be a loopback address: one that merely begins like it is refused, and so
  // is the name localhost.
  EXPECT_FALSE(is_loopback_host("127.0.0.1.example.com"));
  EXPECT_FALSE(is_loopback_host("localhost"));
}

TEST(ReportFilters, EventLosesIdentityAndScrubsNestedTexts) {
  ReportEvent e;
  e.server_name = "host-1";
  for (const char* key : {"os", "device", "runtime", "app"}) e.contexts.set(key, json::Value::object());
  e.message = "/home/al/a";
  e.logentry_message = "/home/al/b";
  e.exceptions.push_back({"T", R"(C:\Users\al\c)"});
  json::Value deep = json::Value::object();
  // Text and a boolean two levels down: the text must be scrubbed, the boolean kept.
  deep.set("inner", json::Value(json::Value::Array{json::Value("/root/d"), json::Value(true)}));
  e.extra.set("deep", deep);
  Breadcrumb b;
  b.message = "/home/al/e";
  b.data.set("path", "/home/al/f");
  b.data.set("n", 5);
  e.breadcrumbs.push_back(b);

  ReportEvent s = scrub_report_event(e);
  EXPECT_FALSE(s.server_name);
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.contexts.as_object()) keys.push_back(k);
  // Comparing the full key list catches a context wrongly kept as well as "app" wrongly lost.
  EXPECT_EQ(keys, std::vector<std::string>{"app"});
  EXPECT_EQ(s.message, "/home/<USER>/a");
  EXPECT_EQ(s.logentry_message, "/home/<USER>/b");
  EXPECT_EQ(s.exceptions[0].value, R"(C:\Users\<USER>\c)");
  EXPECT_EQ(s.extra.find("deep")->find("inner")->as_array()[0].as_string(), "/<USER>/d");
  EXPECT_EQ(s.extra.find("deep")->find("inner")->as_array()[1], json::Value(true));
  EXPECT_EQ(s.breadcrumbs[0].message, "/home/<USER>/e");
  EXPECT_EQ(str(s.breadcrumbs[0].data.find("path")), "/home/<USER>/f");
  EXPECT_EQ(*s.breadcrumbs[0].data.find("n"), json::Value(5));
}

TEST(ReportFilters, LogLosesIdentityAttributesAndScrubsTexts) {
  ReportLog log;
  log.body = "at /home/al/x";
  // Five attributes go in; the three identity names are removed whole, whatever their value. The
  // two left keep their order, so they are checked by position.
  log.attributes = {{"os.name", "Linux"}, {"os.version", "6.1"}, {"server.address", "host-1"},
                    {"path", "/home/al/y"}, {"count", 2}};
  ReportLog s = scrub_report_log(log);
  EXPECT_EQ(s.body, "at /home/<USER>/x");
  ASSERT_EQ(s.attributes.size(), 2u);
  EXPECT_EQ(s.attributes[0], (json::Value::Member{"path", "/home/<USER>/y"}));
  EXPECT_EQ(s.attributes[1], (json::Value::Member{"count", 2}));
}

}  // namespace
}  // namespace tobrink::platform::report
