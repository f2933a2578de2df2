// The three windows of the application context (main, unlock, setup) with the
// commands each standalone window may call.
#pragma once
#include <vector>

#include "platform/framework/app.hpp"

namespace tobrink::app {

std::vector<platform::framework::WindowConfig> declared_windows();

}  // namespace tobrink::app
