/*
 * Compares the commands the app registers with a tab-separated table kept in the test data. Table
 * lines and live commands are both brought into the same four text fields, which are then compared
 * one by one. The comparison runs from the commands to the table: an unknown command fails, while
 * a row with no command only shows in the printed count.
 */
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "shell/ipc/dispatcher.hpp"

using namespace tobrink::shell::ipc;

namespace {

struct Row {
  std::string keys, states, also, runs;
};

// Rows are keyed by name, so a repeated name replaces the earlier row and an unreadable file
// yields an empty map. The size check in the test catches both.
std::map<std::string, Row> load_rows() {
  std::ifstream in(std::string(TOBRINK_TEST_DATA_DIR) + "/command_table.tsv");
  std::map<std::string, Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string name;
    Row r;
    std::getline(ss, name, '\t');
    std::getline(ss, r.keys, '\t');
    std::getline(ss, r.states, '\t');
    std::getline(ss, r.also, '\t');
    std::getline(ss, r.runs, '\t');
    rows[name] = r;
  }
  return rows;
}

std::string join(const std::vector<std::string>& parts) {
  if (parts.empty()) return "-";
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

// A payload parameter k of kind t becomes "k:t", or "k:optional t". Parameters keep their declared
// order, so reordering them counts as a difference.
Row describe(const Command& c) {
  std::vector<std::string> keys, states, also;
  for (const auto& p : c.params) {
    switch (p.source) {
      case ParamInfo::Source::payload: keys.push_back(p.key + ":" + (p.optional ? "optional " : "") + p.kind); break;
      case ParamInfo::Source::state: states.push_back(p.key); break;
      case ParamInfo::Source::window: also.push_back("window"); break;
      case ParamInfo::Source::app: also.push_back("app"); break;
    }
  }
  const char* runs = c.mode == RunMode::task ? "task" : c.mode == RunMode::dispatcher ? "dispatcher" : "in place";
  return {join(keys), join(states), join(also), runs};
}

}  // namespace

TEST(CommandTable, EveryRegisteredCommandMatchesItsRow) {
  const auto rows = load_rows();
  ASSERT_EQ(rows.size(), 306u);
  const CommandTable table = tobrink::app::build_command_table();
  for (const auto& c : table.commands()) {
    auto it = rows.find(c.name);
    ASSERT_NE(it, rows.end()) << "unknown command " << c.name;
    const Row got = describe(c);
    EXPECT_EQ(got.keys, it->second.keys) << c.name;
    EXPECT_EQ(got.states, it->second.states) << c.name;
    EXPECT_EQ(got.also, it->second.also) << c.name;
    EXPECT_EQ(got.runs, it->second.runs) << c.name;
  }
  std::cout << table.commands().size() << " of " << rows.size() << " commands registered\n";
}
