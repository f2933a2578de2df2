// tobrink_e2e_host: a small program for the end-to-end tests of the pages. It serves
// the real embedded asset set through the browser host, with the windows `main` and
// `unlock`, and answers the unlock window's commands with test doubles that follow
// the real commands' reply shapes:
//   db_unlock        the password "correct horse" unlocks; "lockout-65" answers
//                    locked_out with 65 s; "lockout-0" with 0 s; "reject" fails the
//                    call; anything else is wrong_password
//   db_status        needs_unlock, then closed after the unlock, open after db_open
//   db_open          must_unlock_first before the unlock, else open
//   db_unlock_quit   ends the program with status 0
//   verify_unlock_window_integrity (the real check), report_window_error (kept for
//   e2e_reported_errors), e2e_emit (emits an event before it answers)
// It prints the browser host's window lines, then "e2e-host: ready", and ends when
// its standard input closes. Nothing here is part of the program.
#include <atomic>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "platform/framework/app.hpp"
#include "platform/framework/browser_host.hpp"
#include "shell/integrity/page_check.hpp"
#include "shell/ipc/command.hpp"
#include "shell/ipc/dispatcher.hpp"
#include "app/command_table.hpp"

namespace fw = tobrink::platform::framework;
namespace ipc = tobrink::shell::ipc;
namespace json = tobrink::json;

namespace {

constexpr const char* kRightPassword = "correct horse";

struct FakeCore {
  std::mutex mutex;
  bool unlocked = false;
  bool open = false;
  std::vector<json::Value> reported;
};

json::Value unlock_result(bool ok, const char* reason, std::optional<int> remaining = std::nullopt) {
  json::Value v = json::Value::object();
  v.push_member("ok", ok);
  v.push_member("reason", reason ? json::Value(reason) : json::Value(nullptr));
  if (remaining) v.push_member("remainingSeconds", *remaining);
  return v;
}

json::Value db_state(const char* state) {
  json::Value v = json::Value::object();
  v.push_member("state", state);
  return v;
}

ipc::CommandTable fake_commands(FakeCore& core) {
  ipc::CommandTable t;
  t.add(ipc::make_command(
      "db_unlock", ipc::RunMode::in_place,
      [&core](const fw::Window& window, fw::App& app, std::string password) -> ipc::CommandResult {
        if (window.label != "unlock") return unlock_result(false, "invalid_payload");
        if (password == "reject") return ipc::err("internal_error");
        if (password == "lockout-65") return unlock_result(false, "locked_out", 65);
        if (password == "lockout-0") return unlock_result(false, "locked_out", 0);
        if (password != kRightPassword) return unlock_result(false, "wrong_password");
        {
          std::lock_guard l(core.mutex);
          core.unlocked = true;
        }
        app.hide_window("unlock");
        app.show_window("main");
        app.focus_window("main");
        return unlock_result(true, nullptr);
      },
      ipc::CallingWindow{}, ipc::AppHandle{}, ipc::Arg<std::string>{"password"}));
  t.add(ipc::make_command("db_status", ipc::RunMode::in_place, [&core]() -> ipc::CommandResult {
    std::lock_guard l(core.mutex);
    return db_state(core.open ? "open" : core.unlocked ? "closed" : "needs_unlock");
  }));
  t.add(ipc::make_command("db_open", ipc::RunMode::in_place, [&core]() -> ipc::CommandResult {
    std::lock_guard l(core.mutex);
    if (!core.unlocked) return ipc::err("must_unlock_first");
    core.open = true;
    return db_state("open");
  }));
  t.add(ipc::make_command(
      "db_unlock_quit", ipc::RunMode::in_place,
      [](const fw::Window& window, fw::App& app) -> ipc::CommandResult {
        if (window.label == "unlock") app.request_exit(0);
        return ipc::ok();
      },
      ipc::CallingWindow{}, ipc::AppHandle{}));
  t.add(ipc::make_command(
      "verify_unlock_window_integrity", ipc::RunMode::in_place,
      [](const fw::Window& window, fw::App& app) -> ipc::CommandResult {
        if (window.label != "unlock") return ipc::err("unauthorized_caller");
        auto asset = app.asset("unlock.html");
        if (!asset) return ipc::err("integrity_failed");
        std::string_view bytes(reinterpret_cast<const char*>(asset->body.data()), asset->body.size());
        if (!tobrink::shell::integrity::verify_unlock_page(bytes)) return ipc::err("integrity_failed");
        return ipc::ok();
      },
      ipc::CallingWindow{}, ipc::AppHandle{}));
  t.add(ipc::make_command(
      "report_window_error", ipc::RunMode::in_place,
      [&core](const fw::Window& window, std::string message, std::optional<std::string> stack) -> ipc::CommandResult {
        json::Value v = json::Value::object();
        v.push_member("label", window.label);
        v.push_member("message", message);
        v.push_member("stack", stack ? json::Value(*stack) : json::Value(nullptr));
        std::lock_guard l(core.mutex);
        core.reported.push_back(std::move(v));
        return ipc::ok();
      },
      ipc::CallingWindow{}, ipc::Arg<std::string>{"message"}, ipc::OptArg<std::string>{"stack"}));
  t.add(ipc::make_command(
      "e2e_emit", ipc::RunMode::in_place,
      [](fw::App& app, std::string event, std::string text) -> ipc::CommandResult {
        app.emit(event, json::Value(text));
        return ipc::ok();
      },
      ipc::AppHandle{}, ipc::Arg<std::string>{"event"}, ipc::Arg<std::string>{"text"}));
  t.add(ipc::make_command("e2e_reported_errors", ipc::RunMode::in_place, [&core]() -> ipc::CommandResult {
    std::lock_guard l(core.mutex);
    json::Value list = json::Value::array();
    for (const auto& v : core.reported) list.as_array().push_back(v);
    return list;
  }));
  return t;
}

}  // namespace

int main() {
  fw::App app({
      {.label = "main", .title = "Tobrink", .page = "index.html", .width = 1400, .height = 900},
      {.label = "unlock", .title = "Tobrink — Unlock", .page = "unlock.html", .width = 420, .height = 280,
       .resizable = false, .decorations = false, .always_on_top = true},
  });
  const auto& assets = tobrink::platform::assets::embedded_assets();
  tobrink::platform::assets::install_page_protocol(app, assets, tobrink::platform::assets::production_policy());

  FakeCore core;
  const ipc::CommandTable table = fake_commands(core);
  app.set_invoke_handler([&table](fw::InvokeCall call) { return ipc::dispatch_command(table, std::move(call)); });

  auto host = fw::BrowserHost::start(app);
  if (!host) {
    std::cerr << "e2e-host: " << host.error() << "\n";
    return 1;
  }
  app.show_window("main");
  app.show_window("unlock");
  std::cout << "e2e-host: ready" << std::endl;

  std::thread stdin_watch([&app] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    app.request_exit(0);
  });
  stdin_watch.detach();
  // Straight out: closing the server would wait for idle keep-alive connections.
  const int status = (*host)->run();
  std::cout << "e2e-host: exit " << status << std::endl;
  std::_Exit(status);
}
