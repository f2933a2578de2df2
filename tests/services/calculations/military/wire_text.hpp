// The text a page receives for a military engine's failure.
#pragma once
#include <string>

#include "commands/common.hpp"

inline std::string wire(const tobrink::core::Status& s) { return tobrink::commands::to_ipc(s); }
