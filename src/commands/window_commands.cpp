#include "commands/window_commands.hpp"

namespace tobrink::commands {

// What the unlock page calls; everything else from that window is refused.
const std::vector<std::string>& unlock_window_commands() {
  static const std::vector<std::string> commands = {"db_unlock", "db_unlock_quit", "verify_unlock_window_integrity",
                                                    "report_window_error", "tobrink_version"};
  return commands;
}

// What the setup wizard calls: its reads (the year's TSP limits among them), the saves of
// its steps, closing itself and the error relay.
const std::vector<std::string>& setup_window_commands() {
  static const std::vector<std::string> commands = {
      "settings_list_localities", "tsp_profile_get",          "settings_get_gs_profile", "settings_gs_salary_lookup",
      "settings_set_display_name", "app_config_set",          "settings_set_gs_profile", "tsp_profile_upsert",
      "setup_close_window",        "setup_verify_window_integrity", "report_window_error",
      "tsp_get_contribution_limits"};
  return commands;
}

}  // namespace tobrink::commands
