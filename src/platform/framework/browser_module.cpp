/*
 * Settles how the browser host gets into the process: its port comes from the environment, its
 * code from a shared module opened at run time. load_browser_host chains the search for the file
 * and the opening of it, and the caller receives a plain function pointer into the module.
 * Failures come back as error texts, and the functions keep no state between calls.
 */
#include "platform/framework/browser_module.hpp"

#include <dlfcn.h>

#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace tobrink::platform::framework {

namespace {

constexpr const char* kPortVariable = "TOBRINK_BROWSER_PORT";

std::string open_error() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

}  // namespace

std::expected<BrowserHostOptions, std::string> browser_host_options_from_env() {
  BrowserHostOptions options;
  const char* value = std::getenv(kPortVariable);
  if (!value || !*value) return options;
  std::string_view text(value);
  // The whole text has to be the number: "80x" stops at the x, "99999999999" overflows int and
  // sets ec, and "70000" parses but is out of range.
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
    return std::unexpected(fmt::format("{} is not a port: {}", kPortVariable, text));
  options.port = port;
  return options;
}

std::vector<std::filesystem::path> browser_module_paths(const std::filesystem::path& program_dir) {
  return {program_dir / kBrowserModuleFile, program_dir.parent_path() / "lib" / "tobrink" / kBrowserModuleFile};
}

std::expected<std::filesystem::path, std::string> find_browser_module(const std::filesystem::path& program_dir) {
  const auto paths = browser_module_paths(program_dir);
  for (const auto& p : paths) {
    // With an error_code, a place that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  std::string looked;
  for (const auto& p : paths) looked += (looked.empty() ? "" : " or ") + p.string();
  return std::unexpected("the browser host module " + std::string(kBrowserModuleFile) + " is missing (looked for " +
                         looked + "); reinstall the program");
}

std::expected<BrowserHostStart, std::string> open_browser_module(const std::filesystem::path& module) {
  // Drops any older error, so that open_error reports this dlopen.
  dlerror();
  // Never closed: the server's threads and the TLS library's state outlive any host.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected("the browser host module " + module.string() + " cannot be loaded: " + open_error());
  const auto* entry = static_cast<const BrowserHostEntry*>(dlsym(handle, kBrowserModuleEntry));
  if (!entry || !entry->start) {
    dlclose(handle);
    return std::unexpected("the file " + module.string() + " is not a browser host module of this program");
  }
  // Checked before start is handed out: the pointer's type only holds for an entry of the same
  // interface.
  if (entry->interface_version != kBrowserHostInterface) {
    dlclose(handle);
    return std::unexpected("the browser host module " + module.string() + " belongs to another version of the program");
  }
  return entry->start;
}

std::expected<BrowserHostStart, std::string> load_browser_host(const std::filesystem::path& program_dir) {
  auto module = find_browser_module(program_dir);
  if (!module) return std::unexpected(module.error());
  return open_browser_module(*module);
}

}  // namespace tobrink::platform::framework
