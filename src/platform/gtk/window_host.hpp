// Where the program finds its window host without linking GTK: the GTK host
// registers its start function here when it is linked in (only the desktop program
// links it), and the start-up sequence asks for it. Tests and console tools link
// the core alone and find nothing registered.
// Thread-safe.
#pragma once
#include <expected>
#include <memory>
#include <string>

#include "platform/framework/app.hpp"

namespace tobrink::platform::gtk {

using WindowHostStart = std::expected<std::unique_ptr<framework::Host>, std::string> (*)(framework::App& app);

void register_window_host(WindowHostStart start);
// nullptr when no window host is linked in.
WindowHostStart registered_window_host();

}  // namespace tobrink::platform::gtk
