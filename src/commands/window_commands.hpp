// The program commands each standalone window may call; the main window is not limited.
#pragma once
#include <string>
#include <vector>

namespace tobrink::commands {

const std::vector<std::string>& unlock_window_commands();
const std::vector<std::string>& setup_window_commands();

}  // namespace tobrink::commands
