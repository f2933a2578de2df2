#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/command_table.hpp"
#include "platform/assets/asset_set.hpp"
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
  };
  const Case cases[] = {{"/setup.html", commands::setup_window_commands()}};
  for (const auto& c : cases) {
    for (const auto& name : c.allowed) EXPECT_NE(table.find(name), nullptr) << name << " is not a command";
    const auto page = platform::assets::embedded_assets().read(c.page);
    ASSERT_TRUE(page) << c.page;
    const std::set<std::string> allowed(c.allowed.begin(), c.allowed.end());
    EXPECT_EQ(allowed.size(), c.allowed.size()) << "a name listed twice";
    EXPECT_EQ(commands_named_in(*page, table), allowed) << c.page;
  }
}
