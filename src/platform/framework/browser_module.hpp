// Where the program finds its browser host. The host and the HTTP library under it are
// a module of their own (tobrink-browser.so): the library's load (its TLS set-up above
// all) would otherwise be a few milliseconds before main. The program opens the module
// once its window lines are out (browser_address.hpp), and a start whose windows open
// never does. Like the window module it sits next to the program in the build tree, or
// in ../lib/tobrink beside the program's folder when installed, and binds the core and
// platform code it calls to the program's own copy, so the two must come from one
// build; kBrowserHostInterface guards the entry's shape.
// Thread-safe.
#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/app.hpp"
#include "platform/framework/browser_host.hpp"

namespace tobrink::platform::framework {

inline constexpr std::string_view kBrowserModuleFile = "tobrink-browser.so";
// The one symbol the program looks up: a BrowserHostEntry.
inline constexpr const char* kBrowserModuleEntry = "tobrink_browser_host_entry";
inline constexpr int kBrowserHostInterface = 1;

// BrowserHost::start (browser_host.hpp).
using BrowserHostStart = std::expected<std::unique_ptr<Host>, std::string> (*)(App& app, BrowserHostOptions options);

struct BrowserHostEntry {
  int interface_version = 0;
  BrowserHostStart start = nullptr;
};

// The places looked at for a program in program_dir, in order.
std::vector<std::filesystem::path> browser_module_paths(const std::filesystem::path& program_dir);

// The first of browser_module_paths that exists; the error names the places looked at.
std::expected<std::filesystem::path, std::string> find_browser_module(const std::filesystem::path& program_dir);
// Opens the module file and returns its start function; the module then stays loaded
// until the process ends. The error says in words what is wrong, naming the file.
std::expected<BrowserHostStart, std::string> open_browser_module(const std::filesystem::path& module);
// find_browser_module, then open_browser_module.
std::expected<BrowserHostStart, std::string> load_browser_host(const std::filesystem::path& program_dir);

}  // namespace tobrink::platform::framework
