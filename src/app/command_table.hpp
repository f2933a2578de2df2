// The command table of the program: every area's commands, in one place, so the
// shell and the areas never name each other.
#pragma once
#include "shell/ipc/dispatcher.hpp"

namespace tobrink::app {

// Every command of the program, area by area.
shell::ipc::CommandTable build_command_table();

}  // namespace tobrink::app
