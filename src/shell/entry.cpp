#include "shell/entry.hpp"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "platform/framework/browser_host.hpp"
#include "platform/gtk/window_host.hpp"
#include "shell/boot.hpp"
#include "shell/ipc/dispatcher.hpp"

namespace tobrink::shell {

namespace {

constexpr std::string_view kSwitch = "--crash-dumper-pid=";

std::optional<uint32_t> parse_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return uint32_t(value);
}

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

Role decide_role(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (std::string_view(a).substr(0, kSwitch.size()) != kSwitch) continue;
    auto pid = parse_pid(std::string_view(a).substr(kSwitch.size()));
    if (!pid) return {Role::Kind::Malformed, 0};
    return {Role::Kind::Watcher, *pid};
  }
  return {};
}

int run_app(const std::vector<std::string>& args) {
  // libcurl runs without signals; a closed peer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  log::init_from_env();

  platform::framework::App app(declared_windows());
  static const ipc::CommandTable table = ipc::build_command_table();
  app.set_invoke_handler([](platform::framework::InvokeCall call) { return ipc::dispatch_command(table, std::move(call)); });
  platform::assets::install_page_protocol(app, platform::assets::embedded_assets(), platform::assets::production_policy());

  const char* webview = std::getenv("TOBRINK_WEBVIEW");
  const bool browser = (webview && std::string_view(webview) == "browser") || !has_display();
  std::unique_ptr<platform::framework::Host> host;
  if (!browser) {
    // Registered when the GTK host is linked in (the desktop program). Its windows
    // exist before the setup hook, as the hook expects, and take no call before run().
    if (auto start_windows = platform::gtk::registered_window_host()) {
      auto windows = start_windows(app);
      if (windows) host = std::move(*windows);
      else std::cerr << "tobrink: " << windows.error() << "; starting the browser host\n";
    } else {
      std::cerr << "tobrink: no window host in this build; starting the browser host (set TOBRINK_WEBVIEW=browser "
                   "to choose it explicitly)\n";
    }
  }
  auto options = platform::framework::browser_host_options_from_env();
  if (!host && !options) {
    std::cerr << "tobrink: " << options.error() << "\n";
    return 1;
  }
  // The managed state exists before the first page can call a command.
  boot_setup(app);
  if (!host) {
    auto browser_host = platform::framework::BrowserHost::start(app, *options);
    if (!browser_host) {
      std::cerr << "tobrink: " << browser_host.error() << "\n";
      return 1;
    }
    host = std::move(*browser_host);
  }
  return host->run();
}

}  // namespace tobrink::shell
