// tobrink_e2e_setup_host: the end-to-end tests' stand-in for the desktop program
// around the setup window. It starts like the program does (declared windows, the
// real asset set, every real command, the start-up hook on the data folder named by
// TOBRINK_DATA_DIR) behind the browser host, and adds one command for the tests:
//   e2e_window_visible {label}   whether the core holds that window shown
//   e2e_opened                   the addresses the opener was asked to launch; nothing
//                                is launched
//   e2e_set_now {at?}            pins the program's clock at an RFC 3339 instant, or
//                                lets it run again without one (dated fixtures)
// It prints the browser host's window lines, then "e2e-host: ready", and ends when
// its standard input closes. Nothing here is part of the program.
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/timestamp.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "platform/framework/app.hpp"
#include "platform/framework/browser_host.hpp"
#include "platform/plugins/opener.hpp"
#include "platform/plugins/plugins.hpp"
#include "shell/boot.hpp"
#include "shell/ipc/command.hpp"
#include "shell/ipc/dispatcher.hpp"
#include "app/command_table.hpp"
#include "app/windows.hpp"

namespace fw = tobrink::platform::framework;
namespace ipc = tobrink::shell::ipc;
namespace assets = tobrink::platform::assets;

int main() {
  fw::App app(tobrink::app::declared_windows());
  assets::install_page_protocol(app, assets::embedded_assets(), assets::production_policy());

  static std::mutex opened_mutex;
  static std::vector<std::string> opened;
  tobrink::platform::plugins::set_uri_launcher([](const std::string& uri) -> std::expected<void, std::string> {
    std::lock_guard l(opened_mutex);
    opened.push_back(uri);
    return {};
  });

  static const ipc::CommandTable program = tobrink::app::build_command_table();
  static ipc::CommandTable extra;
  extra.add(ipc::make_command(
      "e2e_window_visible", ipc::RunMode::in_place,
      [](fw::App& a, std::string label) -> ipc::CommandResult { return tobrink::json::Value(a.window_visible(label)); },
      ipc::AppHandle{}, ipc::Arg<std::string>{"label"}));
  extra.add(ipc::make_command("e2e_opened", ipc::RunMode::in_place, []() -> ipc::CommandResult {
    std::lock_guard l(opened_mutex);
    tobrink::json::Value list = tobrink::json::Value::array();
    for (const auto& u : opened) list.as_array().push_back(tobrink::json::Value(u));
    return list;
  }));
  extra.add(ipc::make_command(
      "e2e_set_now", ipc::RunMode::in_place,
      [](std::optional<std::string> at) -> ipc::CommandResult {
        if (!at) {
          tobrink::core::set_fixed_now(std::nullopt);
          return ipc::ok();
        }
        auto instant = tobrink::core::parse_rfc3339(*at);
        if (!instant) return ipc::err("invalid_input: not an RFC 3339 instant");
        tobrink::core::set_fixed_now(std::chrono::time_point_cast<std::chrono::system_clock::duration>(*instant));
        return ipc::ok();
      },
      ipc::OptArg<std::string>{"at"}));
  app.set_invoke_handler([](fw::InvokeCall call) {
    if (extra.find(call.command)) return ipc::dispatch_command(extra, std::move(call));
    return ipc::dispatch_command(program, std::move(call));
  });
  tobrink::platform::plugins::install_plugins(app, {});

  tobrink::shell::boot_setup(app);
  auto host = fw::BrowserHost::start(app);
  if (!host) {
    std::cerr << "e2e-host: " << host.error() << "\n";
    return 1;
  }
  std::cout << "e2e-host: ready" << std::endl;

  std::thread stdin_watch([&app] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    app.request_exit(0);
  });
  stdin_watch.detach();
  const int status = (*host)->run();
  std::cout << "e2e-host: exit " << status << std::endl;
  std::_Exit(status);
}
