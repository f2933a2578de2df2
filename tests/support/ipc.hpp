// Drives commands the way a page does: through App::invoke and the dispatcher,
// waiting for the one answer.
#pragma once
#include <memory>
#include <string>

#include "app/command_table.hpp"
#include "commands/db_session.hpp"
#include "core/json/json.hpp"
#include "platform/framework/app.hpp"
#include "shell/environment.hpp"
#include "shell/ipc/dispatcher.hpp"

namespace tobrink::testing {

struct Reply {
  bool ok = false;
  json::Value value;
  bool answered = false;
  // The rejection text ("" when resolved).
  std::string error() const { return !ok && value.is_string() ? value.as_string() : std::string(); }
  std::string text() const { return json::dump(value); }
};

class IpcHarness {
 public:
  explicit IpcHarness(std::vector<platform::framework::WindowConfig> windows = {{.label = "main"}})
      : app(std::move(windows)), table(app::build_command_table()) {
    app.set_invoke_handler([this](platform::framework::InvokeCall call) {
      return shell::ipc::dispatch_command(table, std::move(call));
    });
    use(shell::Environment{});
  }

  // The environment the commands reach out through from here on (the real one until
  // a test hands over another).
  void use(shell::Environment env) { app.manage(std::make_shared<shell::Environment>(std::move(env))); }

  // A start-up snapshot left running by db_open belongs to this test's data folder.
  ~IpcHarness() { commands::wait_for_startup_snapshots(); }

  Reply call(const std::string& command, const std::string& payload_json = "{}", const std::string& window = "main") {
    auto parsed = json::parse(payload_json);
    return call_payload(command, parsed ? platform::framework::Payload(*parsed)
                                        : platform::framework::Payload(platform::framework::Bytes(payload_json.begin(), payload_json.end())),
                        window);
  }

  Reply call_payload(const std::string& command, platform::framework::Payload payload, const std::string& window = "main") {
    auto responder = std::make_shared<platform::framework::CapturingResponder>();
    app.invoke({command, std::move(payload), window, &app, responder});
    auto answer = responder->wait();
    if (!answer) return {};
    return {answer->ok, answer->value, true};
  }

  platform::framework::App app;
  shell::ipc::CommandTable table;
};

}  // namespace tobrink::testing
