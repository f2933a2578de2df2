#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/command_table.hpp"
#include "app/windows.hpp"
#include "core/json/text.hpp"
#include "platform/framework/app.hpp"
#include "platform/assets/asset_set.hpp"
#include "shell/environment.hpp"
#include "shell/ipc/dispatcher.hpp"
#include "commands/window_commands.hpp"

using namespace tobrink;

namespace {

// The program commands whose names the built page's script holds as string literals
// (in any of the three quotes the minifier may choose).
std::set<std::string> commands_named_in(const std::string& page, const shell::ipc::CommandTable& table) {
  std::set<std::string> named;
  for (const auto& c : table.commands())
    for (char quote : {'"', '\'', '`'})
      if (page.find(quote + c.name + quote) != std::string::npos) named.insert(c.name);
  return named;
}

}  // namespace

TEST(WindowCommands, EachStandaloneWindowMayCallExactlyWhatItsPageCalls) {
  const auto table = app::build_command_table();
  struct Case {
    const char* page;
    const std::vector<std::string>& allowed;
    // Granted beyond what the page names: the window's own integrity check.
    const char* own_check;
  };
  const Case cases[] = {{"/setup.html", commands::setup_window_commands(), "setup_verify_window_integrity"}};
  for (const auto& c : cases) {
    for (const auto& name : c.allowed) EXPECT_NE(table.find(name), nullptr) << name << " is not a command";
    const auto page = platform::assets::embedded_assets().read(c.page);
    ASSERT_TRUE(page) << c.page;
    std::set<std::string> allowed(c.allowed.begin(), c.allowed.end());
    EXPECT_EQ(allowed.size(), c.allowed.size()) << "a name listed twice";
    EXPECT_EQ(allowed.erase(c.own_check), 1u) << c.own_check;
    EXPECT_EQ(commands_named_in(*page, table), allowed) << c.page;
  }
}

// The integrity check of each standalone window is its own to call: from that window
// it runs (and fails here, with no page served), from no other.
TEST(WindowCommands, EachStandaloneWindowMayCallItsOwnIntegrityCheck) {
  static const auto table = app::build_command_table();
  platform::framework::App app(app::declared_windows());
  app.manage(std::make_shared<shell::Environment>());
  app.set_invoke_handler([](platform::framework::InvokeCall call) { return shell::ipc::dispatch_command(table, std::move(call)); });
  struct Case {
    const char* window;
    const char* command;
    const char* want;
  } cases[] = {
      {"setup", "setup_verify_window_integrity", "integrity_failed"},
      {"unlock", "verify_unlock_window_integrity", "integrity_failed"},
      {"unlock", "setup_verify_window_integrity", "unauthorized_caller"},
      {"setup", "verify_unlock_window_integrity", "unauthorized_caller"},
  };
  for (const auto& c : cases) {
    auto responder = std::make_shared<platform::framework::CapturingResponder>();
    app.invoke({c.command, json::Value::object(), c.window, &app, responder});
    auto answer = responder->wait();
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value.is_string() ? answer->value.as_string() : json::dump(answer->value), c.want)
        << c.window << " " << c.command;
  }
}
