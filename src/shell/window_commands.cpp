#include "shell/window_commands.hpp"

namespace tobrink::shell {

// What the unlock page calls; everything else from that window is refused.
const std::vector<std::string>& unlock_window_commands() {
  static const std::vector<std::string> commands = {"db_unlock", "db_unlock_quit", "verify_unlock_window_integrity",
                                                    "report_window_error", "tobrink_version"};
  return commands;
}

// What the setup page calls.
const std::vector<std::string>& setup_window_commands() {
  static const std::vector<std::string> commands = unlock_window_commands();
  return commands;
}

}  // namespace tobrink::shell
