#include "platform/gtk/window_host.hpp"

#include <dlfcn.h>

#include <system_error>

namespace tobrink::platform::gtk {

namespace {

std::string load_error() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

}  // namespace

std::vector<std::filesystem::path> window_module_paths(const std::filesystem::path& program_dir) {
  return {program_dir / kWindowModuleFile, program_dir.parent_path() / "lib" / "tobrink" / kWindowModuleFile};
}

std::expected<WindowHostStart, std::string> load_window_host(const std::filesystem::path& program_dir) {
  const auto paths = window_module_paths(program_dir);
  const std::filesystem::path* found = nullptr;
  for (const auto& p : paths) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) {
      found = &p;
      break;
    }
  }
  if (!found) {
    std::string looked;
    for (const auto& p : paths) looked += (looked.empty() ? "" : " or ") + p.string();
    return std::unexpected("the window module " + std::string(kWindowModuleFile) + " is missing (looked for " + looked +
                           "); reinstall the program, or set TOBRINK_WEBVIEW=browser to use the browser host");
  }
  dlerror();
  // Never closed: GTK and WebKit leave threads and handlers behind that outlive any host.
  void* handle = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected("the window module " + found->string() + " cannot be loaded: " + load_error());
  const auto* entry = static_cast<const WindowHostEntry*>(dlsym(handle, kWindowModuleEntry));
  if (!entry || !entry->start) {
    dlclose(handle);
    return std::unexpected("the file " + found->string() + " is not a window module of this program");
  }
  if (entry->interface_version != kWindowHostInterface) {
    dlclose(handle);
    return std::unexpected("the window module " + found->string() + " belongs to another version of the program");
  }
  return entry->start;
}

std::filesystem::path program_folder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path();
}

}  // namespace tobrink::platform::gtk
