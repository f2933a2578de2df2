// The unlock window's commands, answered by the dispatcher itself before the
// database is open. Their bodies live in shell/unlock/.
#include "commands/registry.hpp"
#include "shell/state.hpp"
#include "shell/unlock/commands.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
using platform::framework::App;
using platform::framework::Window;

ipc_commands unlock_commands() {
  ipc_commands c;
  c.push_back(make_command(
      "db_unlock", RunMode::dispatcher,
      [](const Window& window, App& app, shell::BootContext& boot, shell::UnlockSession& session,
         std::string password) -> CommandResult {
        return shell::unlock::respond_unlock_result(
            shell::unlock::db_unlock(window, app, boot, session, std::move(password)));
      },
      CallingWindow{}, AppHandle{}, State<shell::BootContext>{"boot"}, State<shell::UnlockSession>{"session"},
      Arg<std::string>{"password"}));
  c.push_back(make_command(
      "db_unlock_quit", RunMode::dispatcher,
      [](const Window& window, App& app) -> CommandResult {
        shell::unlock::db_unlock_quit(window, app);
        return ok();
      },
      CallingWindow{}, AppHandle{}));
  c.push_back(make_command("verify_unlock_window_integrity", RunMode::dispatcher,
                           &shell::unlock::verify_unlock_window_integrity, CallingWindow{}, AppHandle{}));
  return c;
}

}  // namespace tobrink::commands
