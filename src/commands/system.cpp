// Commands of the shell itself: the version and the local user.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/db_handle.hpp"
#include "core/local_user.hpp"
#include "core/log.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

constexpr const char* kVersion = "1.0.1";
constexpr const char* kUsersTarget = "tobrink_lib::commands::users";

CommandResult users_get_or_create(core::DbHandle& db) {
  return with_connection(db, [](db::Connection& conn) -> CommandResult {
    auto id = core::get_or_create_user(conn);
    if (!id) {
      log::error(kUsersTarget, "users_get_or_create: query failed", {{"error", id.error().message}});
      return err(core::kInternalError);
    }
    return json::Value(*id);
  });
}

}  // namespace

ipc_commands system_commands() {
  ipc_commands c;
  c.push_back(make_command("tobrink_version", RunMode::dispatcher, [] { return CommandResult(json::Value(kVersion)); }));
  c.push_back(make_command("users_get_or_create", RunMode::in_place, users_get_or_create,
                           State<core::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
