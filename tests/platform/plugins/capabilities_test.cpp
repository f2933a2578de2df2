/*
 * Checks which framework commands each window may call, first in the bare grant table and then
 * through an App with the plugins installed. A call is judged by the window's label and the
 * command, and event commands are judged again by the event's name. The fixture puts recorders in
 * place of the URI launcher and the program's command handler, so a test can see that a refused
 * call had no effect as well as read its message. Comparing the exact message also shows which of
 * the two checks refused. The last test leaves the plugins out to show what the App does by
 * itself.
 */
#include "platform/plugins/capabilities.hpp"

#include <gtest/gtest.h>

#include "platform/plugins/opener.hpp"
#include "platform/plugins/plugins.hpp"
#include "plugin_support.hpp"

using namespace tobrink;
using platform::framework::App;
using platform::framework::InvokeCall;
using platform::framework::WindowConfig;
using tobrink::testing::call;
using tobrink::testing::text_of;

namespace {

// The three windows with allow-lists for the program's commands, as start-up makes them.
std::vector<WindowConfig> windows() {
  // Sets no allow-list, unlike the other two windows, which are each limited to db_unlock.
  WindowConfig main{.label = "main", .page = "index.html"};
  WindowConfig unlock{.label = "unlock", .page = "unlock.html"};
  unlock.allowed_commands = {"db_unlock"};
  WindowConfig setup{.label = "setup", .page = "setup.html"};
  setup.allowed_commands = {"db_unlock"};
  return {main, unlock, setup};
}

// Holds an App with the three windows and records every URI launched and every command that
// reaches the program's handler.
class PluginCapabilities : public ::testing::Test {
 protected:
  PluginCapabilities() : app_(windows()) {
    // The launcher is shared beyond this fixture, so the one it replaces is kept for the
    // destructor to put back.
    previous_ = platform::plugins::set_uri_launcher([this](const std::string& uri) -> std::expected<void, std::string> {
      launched_.push_back(uri);
      return {};
    });
    // Answers each command with the fixed text "program", so a reply made here differs from any
    // refusal.
    app_.set_invoke_handler([this](InvokeCall c) {
      program_calls_.push_back(c.command);
      c.responder->resolve(json::Value("program"));
      return true;
    });
    // The empty list means no start arguments, so no start-up link is pending.
    platform::plugins::install_plugins(app_, {});
  }
  // The launcher set by the constructor captures this fixture, so it must not stay installed after
  // launched_ is gone.
  ~PluginCapabilities() override { platform::plugins::set_uri_launcher(previous_); }

  App app_;
  std::vector<std::string> launched_;
  std::vector<std::string> program_calls_;
  platform::plugins::UriLauncher previous_;
};

// The payload is always 7, which lets a listener's copy be compared with what was sent.
json::Value emit_args(std::string_view event) {
  json::Value args = json::Value::object();
  args.set("event", json::Value(event));
  args.set("payload", json::Value(7));
  return args;
}

// Also used for commands that take no URL, where the refusal depends on the command and the window
// and not on the arguments.
json::Value url_args(std::string_view url) {
  json::Value args = json::Value::object();
  args.set("url", json::Value(url));
  return args;
}

}  // namespace

// Labels match exactly: "Main", an empty label and an unknown one are granted nothing. The
// standalone pages are granted the event commands here; which events they may name is a separate
// check, tested below.
TEST(PluginGrants, TableByWindow) {
  using namespace platform::plugins;
  struct Case {
    std::string_view label, command;
    bool granted;
  } cases[] = {
      {"main", kEventEmit, true},          {"main", kOpenerOpenUrl, true},
      {"main", kOpenerReveal, true},       {"main", kUpdaterCheck, true},
      {"main", kUpdaterDownloadAndInstall, true},
      {"main", kDeepLinkGetCurrent, true}, {"main", "plugin:deep-link|register", false},
      {"main", "plugin:deep-link|is_registered", false},
      {"main", "plugin:opener|open_path", false},
      {"unlock", kEventEmit, true},        {"unlock", kEventListen, true},
      {"unlock", kEventUnlisten, true},    {"unlock", kEventEmitTo, true},
      {"setup", kEventEmit, true},         {"setup", kEventListen, true},
      {"unlock", kOpenerOpenUrl, false},   {"unlock", kUpdaterCheck, false},
      {"unlock", kDeepLinkGetCurrent, false},
      {"setup", kOpenerOpenUrl, false},    {"setup", kUpdaterDownload, false},
      {"setup", kDeepLinkGetCurrent, false},
      {"other", kEventEmit, false},        {"", kEventEmit, false},
      {"Main", kEventEmit, false},
  };
  for (const auto& c : cases) EXPECT_EQ(command_granted(c.label, c.command), c.granted) << c.label << " " << c.command;
}

// The standalone pages may use the event commands, but their capabilities name no
// event: whatever they emit (a forged link, a change of accounts) is refused, and so
// is listening; they call nothing else either.
TEST_F(PluginCapabilities, StandalonePagesNeitherEmitNorListenAndCallNothingElse) {
  // Filled by every event that gets through, so an emit that was refused but still delivered would
  // show up here.
  std::vector<std::pair<std::string, json::Value>> seen;
  app_.listen([&](const std::string& e, const json::Value& p) { seen.emplace_back(e, p); });
  for (const char* label : {"unlock", "setup"}) {
    // Three events by three commands make nine refused calls for each label, eighteen in all.
    for (const char* event : {"page-ready", "deep-link://new-url", "plaid:accounts-changed"})
      for (const char* command : {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen"}) {
        json::Value args = emit_args(event);
        // Supplies the target window that emit_to addresses, so that a missing argument cannot be
        // the reason for the refusal.
        if (std::string_view(command).ends_with("emit_to")) args.set("target", json::Value("main"));
        auto refused = call(app_, command, label, args);
        EXPECT_FALSE(refused.ok) << label << " " << command << " " << event;
        // The message names the event and not the command: the command itself is granted, and the
        // event check is what refuses.
        EXPECT_EQ(text_of(refused.value), platform::plugins::event_not_allowed_message(event, label));
      }

    for (const char* command : {"plugin:opener|open_url", "plugin:updater|check", "plugin:updater|download_and_install",
                                "plugin:deep-link|get_current", "plugin:window|close", "plugin:path|resolve_directory"}) {
      auto refused = call(app_, command, label, url_args("https://example.com"));
      EXPECT_FALSE(refused.ok) << label << " " << command;
      // Here the command is not granted at all, so the other message is expected.
      EXPECT_EQ(text_of(refused.value), platform::plugins::not_allowed_message(command, label));
    }
  }
  // Has to come before the main window's emit below, which adds the one event allowed through.
  EXPECT_TRUE(seen.empty());
  // The main window's pages announce a change of accounts, and nothing the program
  // alone emits.
  EXPECT_TRUE(call(app_, "plugin:event|emit", "main", emit_args("plaid:accounts-changed")).ok);
  auto forged = call(app_, "plugin:event|emit", "main", emit_args("deep-link://new-url"));
  EXPECT_EQ(text_of(forged.value), platform::plugins::event_not_allowed_message("deep-link://new-url", "main"));
  // Only the permitted event was delivered; the forged link from the main window left no trace.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "plaid:accounts-changed");
  EXPECT_EQ(seen[0].second, json::Value(7));
  // Both standalone pages asked to open a URL above, and neither request reached the launcher.
  EXPECT_TRUE(launched_.empty());
  // The program's allow-lists neither block nor receive framework commands.
  EXPECT_TRUE(program_calls_.empty());
}

TEST_F(PluginCapabilities, UnknownWindowGetsNothing) {
  for (const char* command : {"plugin:event|emit", "plugin:opener|open_url", "plugin:deep-link|get_current"}) {
    // The label "second" belongs to no window of this App. The event arguments go to all three
    // commands, since the refusal comes before they matter.
    auto answer = call(app_, command, "second", emit_args("x"));
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(text_of(answer.value), platform::plugins::not_allowed_message(command, "second"));
  }
}

TEST_F(PluginCapabilities, MainCannotRegisterTheScheme) {
  // Even the main window, which may read the current link, is not granted registration.
  auto answer = call(app_, "plugin:deep-link|register", "main", url_args("tobrink"));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(text_of(answer.value), platform::plugins::not_allowed_message("plugin:deep-link|register", "main"));
}

TEST_F(PluginCapabilities, ProgramCommandsStillReachTheDispatcher) {
  EXPECT_TRUE(call(app_, "db_unlock", "unlock").ok);
  // This command is not in the unlock window's allow-list, so it is answered before the program's
  // handler; the recorded calls below therefore hold db_unlock alone.
  EXPECT_EQ(text_of(call(app_, "tobrink_version", "unlock").value), "unauthorized_caller");
  EXPECT_EQ(program_calls_, std::vector<std::string>{"db_unlock"});
}

TEST_F(PluginCapabilities, EmitChecksItsArguments) {
  // Sent from the main window, which is granted emit, so the event name with a space in it is what
  // fails.
  auto bad_name = call(app_, "plugin:event|emit", "main", emit_args("no spaces"));
  EXPECT_FALSE(bad_name.ok);
  auto missing = call(app_, "plugin:event|emit", "main", json::Value::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(text_of(missing.value).find("missing field `event`"), std::string::npos) << text_of(missing.value);
  // Raw bytes stand where JSON arguments are expected. The call is built by hand with its own
  // responder, because the call helper is used with JSON values here.
  auto bytes = std::make_shared<platform::framework::CapturingResponder>();
  app_.invoke({"plugin:event|emit", platform::framework::Bytes{1, 2}, "main", &app_, bytes});
  EXPECT_FALSE(bytes->wait()->ok);
}

TEST(PluginHook, WithoutPluginsFrameworkCommandsAreNotFound) {
  // A bare App without install_plugins, so nothing is there to answer framework commands.
  App app(windows());
  bool reached = false;
  app.set_invoke_handler([&](InvokeCall c) {
    reached = true;
    c.responder->resolve(json::Value());
    return true;
  });
  auto answer = call(app, "plugin:event|emit", "main", emit_args("x"));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(text_of(answer.value), "Command plugin:event|emit not found");
  // The unanswered command is not passed on to the program's handler, which would have resolved
  // it.
  EXPECT_FALSE(reached);
}
