// Telemetry markers, the report scrubber and the window error reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/log.hpp"
#include "platform/report/markers.hpp"
#include "platform/report/report_client.hpp"
#include "platform/report/scrub.hpp"
#include "support/ipc.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace tel = platform::report;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CapturingClient : public tel::ErrorReportClient {
 public:
  bool is_active() const override { return active; }
  void capture_error_message(const tel::ReportMessage& r) override {
    if (active) reports.push_back(r);
  }
  void unbind() override { active = false; }
  bool active = true;
  std::vector<tel::ReportMessage> reports;
};

class Telemetry : public ::testing::Test {
 protected:
  Telemetry() : h({{.label = "main"}, {.label = "unlock"}, {.label = "setup"}}) {
    client = std::make_shared<CapturingClient>();
    tel::set_error_report_client(client);
  }
  ~Telemetry() override { tel::set_error_report_client(nullptr); }

  std::string call(const char* command, const std::string& payload = "{}", const char* window = "main") {
    auto r = h.call(command, payload, window);
    return r.ok ? r.text() : "ERR " + r.error();
  }

  // The window reports below go out only with the user's consent.
  void consent() { ASSERT_TRUE(tel::write_marker(tel::kTelemetryOptInFile, tel::kTelemetryOptInText)); }

  tobrink::testing::DataDirScope data;
  tobrink::testing::IpcHarness h;
  std::shared_ptr<CapturingClient> client;
};

}  // namespace

TEST_F(Telemetry, ReportingWaitsForConsent) {
  // Only the consent marker without an opt-out turns reporting on; an opt-out an
  // older build left keeps the user's choice.
  struct Case {
    bool opt_in, opt_out, enabled;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, false}, {true, true, false}};
  for (const auto& c : cases) {
    fs::remove(data.file("telemetry-opt-in"));
    fs::remove(data.file("telemetry-opt-out"));
    fs::create_directories(data.path());
    if (c.opt_in) std::ofstream(data.file("telemetry-opt-in")) << "x";
    if (c.opt_out) std::ofstream(data.file("telemetry-opt-out")) << "x";
    EXPECT_EQ(call("telemetry_get_reporting_enabled"), c.enabled ? "true" : "false") << c.opt_in << c.opt_out;
    EXPECT_EQ(tel::reporting_consented(), c.enabled);
    client->reports.clear();
    EXPECT_EQ(call("report_window_error", R"({"message":"boom"})", "setup"), "null");
    EXPECT_EQ(client->reports.size(), c.enabled ? 1u : 0u) << c.opt_in << c.opt_out;
  }
}

TEST_F(Telemetry, ReportingMarker) {
  EXPECT_EQ(call("telemetry_get_reporting_enabled"), "false") << "off until the user turns it on";
  EXPECT_EQ(call("telemetry_set_reporting_enabled", R"({"args":{"enabled":true}})"), "null");
  EXPECT_EQ(read_file(data.file("telemetry-opt-in")), "reporting enabled by user\n");
  EXPECT_EQ(call("telemetry_get_reporting_enabled"), "true");

  EXPECT_EQ(call("telemetry_set_reporting_enabled", R"({"args":{"enabled":false}})"), "null");
  EXPECT_EQ(read_file(data.file("telemetry-opt-out")), "reporting disabled by user\n");
  EXPECT_EQ(read_file(data.file("telemetry-opt-out")).size(), 27u);
  EXPECT_FALSE(fs::exists(data.file("telemetry-opt-in")));
  EXPECT_EQ(call("telemetry_get_reporting_enabled"), "false");
  EXPECT_FALSE(client->active) << "switching off unbinds the client at once";

  client->active = true;  // even a bound client gets nothing while the marker exists
  EXPECT_EQ(call("report_window_error", R"({"message":"boom"})", "setup"), "null");
  EXPECT_TRUE(client->reports.empty());

  EXPECT_EQ(call("telemetry_set_reporting_enabled", R"({"args":{"enabled":true}})"), "null");
  EXPECT_FALSE(fs::exists(data.file("telemetry-opt-out")));
  EXPECT_EQ(call("telemetry_get_reporting_enabled"), "true");
}

TEST_F(Telemetry, CrashUploadMarker) {
  EXPECT_EQ(call("telemetry_get_crash_upload_enabled"), "false");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(call("telemetry_set_crash_upload_enabled", R"({"args":{"enabled":true}})"), "null");
  EXPECT_EQ(read_file(data.file("crash-minidump-upload-opt-in")), "crash minidump upload enabled by user\n");
  EXPECT_EQ(read_file(data.file("crash-minidump-upload-opt-in")).size(), 38u);
  EXPECT_EQ(call("telemetry_get_crash_upload_enabled"), "true");
  EXPECT_TRUE(tel::crash_upload_opted_in());
  EXPECT_EQ(call("telemetry_set_crash_upload_enabled", R"({"args":{"enabled":false}})"), "null");
  EXPECT_EQ(call("telemetry_set_crash_upload_enabled", R"({"args":{"enabled":false}})"), "null");
  EXPECT_EQ(call("telemetry_get_crash_upload_enabled"), "false");
}

TEST_F(Telemetry, FolderInPlaceOfAMarkerFailsBothWays) {
  struct Case {
    const char* command;
    const char* marker;
    const char* event;
  } cases[] = {
      {"telemetry_set_reporting_enabled", "telemetry-opt-out", "failed to persist telemetry preference"},
      {"telemetry_set_crash_upload_enabled", "crash-minidump-upload-opt-in", "failed to persist crash-upload preference"},
  };
  for (const auto& c : cases) {
    fs::create_directories(data.file(c.marker));  // an empty folder: unlinking must still fail
    for (const char* enabled : {"true", "false"}) {
      log::CaptureSink logs;
      EXPECT_EQ(call(c.command, std::string(R"({"args":{"enabled":)") + enabled + "}}"), "ERR internal_error")
          << c.command << " " << enabled;
      auto events = logs.find(c.event, "tobrink_lib::commands::telemetry");
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].level, log::Level::Error);
      EXPECT_NE(events[0].field("error"), nullptr);
      EXPECT_TRUE(fs::is_directory(data.file(c.marker)));
    }
  }
  EXPECT_TRUE(client->active) << "a failed opt-out does not unbind";
}

TEST_F(Telemetry, SettersRefuseMalformedArgs) {
  EXPECT_NE(call("telemetry_set_reporting_enabled", "{}").find("missing required key args"), std::string::npos);
  EXPECT_EQ(call("telemetry_set_crash_upload_enabled", R"({"args":{"enabled":"yes"}})").rfind(
                "ERR invalid args `args` for command `telemetry_set_crash_upload_enabled`", 0),
            0u);
}

TEST_F(Telemetry, WindowErrorReports) {
  consent();
  EXPECT_EQ(call("report_window_error", R"({"message":"from main"})", "main"), "null");
  EXPECT_EQ(call("report_window_error", R"({"message":"odd"})", "Setup"), "null");
  EXPECT_TRUE(client->reports.empty()) << "only the setup and unlock windows report";

  EXPECT_EQ(call("report_window_error", R"({"message":"at C:\\Users\\alice\\AppData x","stack":null})", "unlock"), "null");
  EXPECT_EQ(call("report_window_error", R"({"message":"at C:/Users/alice/AppData","stack":""})", "setup"), "null");
  EXPECT_EQ(call("report_window_error", R"({"message":"m","stack":"at /home/bob/app.js:1"})", "setup"), "null");
  ASSERT_EQ(client->reports.size(), 3u);
  const auto& a = client->reports[0];
  EXPECT_EQ(a.message, "[unlock] at C:\\Users\\<USER>\\AppData x");
  EXPECT_EQ(a.tags, (std::vector<std::pair<std::string, std::string>>{{"boundary", "unlock"}, {"origin", "webview"}}));
  EXPECT_FALSE(a.js_stack);
  EXPECT_EQ(client->reports[1].message, "[setup] at C:/Users/<USER>/AppData");
  EXPECT_EQ(client->reports[1].js_stack, std::optional<std::string>(""));
  EXPECT_EQ(client->reports[2].js_stack, std::optional<std::string>("at /home/<USER>/app.js:1"));

  EXPECT_NE(call("report_window_error", R"({"stack":"s"})", "setup").find("missing required key message"), std::string::npos);
  EXPECT_EQ(client->reports.size(), 3u);
}

TEST_F(Telemetry, WindowReportCutsAfterScrubbing) {
  consent();
  // 2,500 characters whose head shrinks when the key is masked.
  const std::string key = "sk-ant-" + std::string(100, 'k');
  const std::string tail = " " + std::string(2500 - key.size() - 2, 'm') + "\xC3\xA9";  // ends in é
  const std::string message = key + tail;
  const std::string stack(5000, 's');
  const std::string payload = R"({"message":")" + message + R"(","stack":")" + stack + "\"}";
  EXPECT_EQ(call("report_window_error", payload, "setup"), "null");
  ASSERT_EQ(client->reports.size(), 1u);
  const std::string masked = "sk-ant-<REDACTED>" + tail;
  EXPECT_EQ(client->reports[0].message, "[setup] " + masked.substr(0, 2000));
  EXPECT_EQ(client->reports[0].js_stack, std::optional<std::string>(std::string(4000, 's')));

  std::string accented;
  for (int i = 0; i < 2100; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(call("report_window_error", R"({"message":")" + accented + "\"}", "unlock"), "null");
  EXPECT_EQ(client->reports[1].message, "[unlock] " + accented.substr(0, 4000)) << "the cut counts characters";
}

TEST_F(Telemetry, DefaultClientLogsScrubbedReports) {
  consent();
  tel::set_error_report_client(nullptr);
  log::CaptureSink logs;
  EXPECT_EQ(call("report_window_error", R"({"message":"C:\\Users\\eve\\x","stack":"/home/eve/s"})", "setup"), "null");
  auto events = logs.find("[setup] C:\\Users\\<USER>\\x", "tobrink_lib::services::telemetry");
  ASSERT_EQ(events.size(), 1u);
  ASSERT_NE(events[0].field("js_stack"), nullptr);
  EXPECT_EQ(*events[0].field("js_stack"), "/home/<USER>/s");
  EXPECT_EQ(*events[0].field("boundary"), "setup");
  tel::error_report_client()->unbind();
  logs.clear();
  EXPECT_EQ(call("report_window_error", R"({"message":"again"})", "setup"), "null");
  EXPECT_TRUE(logs.find("[setup] again").empty()) << "an unbound stand-in reports nothing";
}

TEST(ScrubReportText, Cases) {
  const std::string k19(19, 'a'), k20(20, 'b');
  struct Case {
    std::string in;
    std::optional<std::string> out;  // none: left alone without a rewrite
  } cases[] = {
      {"plain text", std::nullopt},
      {"c:\\users\\al\\x", std::nullopt},  // the pre-check is case-sensitive
      {R"(C:\Users\alice\Documents)", R"(C:\Users\<USER>\Documents)"},
      {"D:/Users/bob/a and E:/Users/carol", "D:/Users/<USER>/a and E:/Users/<USER>"},
      {R"({"path":"C:\\Users\\alice\\AppData"})", R"({"path":"C:\\Users\\<USER>\\AppData"})"},
      {R"(C:\/Users/\dave"x)", R"(C:\/Users/\<USER>"x)"},
      {"C:\\Users\\eve\u00A0rest", "C:\\Users\\<USER>\u00A0rest"},
      {"C:\\Users/mixed", std::nullopt},  // backslash before Users, slash after: no pre-check hit
      {"/Users/frank/Library", "/Users/frank/Library"},  // passes the pre-check, nothing to mask
      {"/home/grace/.local/share and /home//henry", "/home/<USER>/.local/share and /home//<USER>"},
      {"/root/.local/share and \"/root/x\"", "/<USER>/.local/share and \"/<USER>/x\""},
      {"/opt/root/lib and /rooted/x", "/opt/root/lib and /rooted/x"},  // not root's home
      {"key sk-ant-" + k19 + " end", "key sk-ant-" + k19 + " end"},
      {"key sk-ant-" + k20 + "-_9 end", "key sk-ant-<REDACTED> end"},
      {"sk-ant-" + k20 + " at C:\\Users\\ivy\\k", "sk-ant-<REDACTED> at C:\\Users\\<USER>\\k"},
  };
  for (const auto& c : cases) EXPECT_EQ(tel::scrub_report_text(c.in), c.out) << c.in;
  EXPECT_EQ(tel::scrubbed("nothing here"), "nothing here");
}
