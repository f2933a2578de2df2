// Where the program finds its window host. The GTK host is a module of its own
// (tobrink-gtk.so), opened only when a real window is needed: a start with the
// browser host, the crash watcher and the console tools never load GTK or WebKit.
// The module sits next to the program in the build tree, or in ../lib/tobrink beside
// the program's folder when installed. It binds the core and platform code it calls
// to the program's own copy (the program exports the tobrink:: symbols), so the two
// must come from one build; kWindowHostInterface guards the entry's shape.
// Thread-safe.
#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/app.hpp"

namespace tobrink::platform::gtk {

inline constexpr std::string_view kWindowModuleFile = "tobrink-gtk.so";
// The one symbol the program looks up: a WindowHostEntry.
inline constexpr const char* kWindowModuleEntry = "tobrink_window_host_entry";
inline constexpr int kWindowHostInterface = 1;

// Opens the display and every declared window (see gtk_host.hpp); fails in words
// when there is no display.
using WindowHostStart = std::expected<std::unique_ptr<framework::Host>, std::string> (*)(framework::App& app);

struct WindowHostEntry {
  int interface_version = 0;
  WindowHostStart start = nullptr;
};

// The places looked at for a program in program_dir, in order.
std::vector<std::filesystem::path> window_module_paths(const std::filesystem::path& program_dir);

// Opens the first of window_module_paths that exists and returns its start function;
// the module then stays loaded until the process ends. The error says in words what
// is missing or wrong, naming the file.
std::expected<WindowHostStart, std::string> load_window_host(const std::filesystem::path& program_dir);

// The folder of the running program's file; empty when it cannot be read.
std::filesystem::path program_folder();

}  // namespace tobrink::platform::gtk
