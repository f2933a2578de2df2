// Commands of the shell itself: the version and the local user.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "db/db_handle.hpp"
#include "db/local_user.hpp"
#include "core/log.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

constexpr const char* kVersion = "1.0.1";
constexpr const char* kUsersTarget = "tobrink_lib::commands::users";

CommandResult users_get_or_create(db::DbHandle& db) {
  return with_connection(db, [](db::Connection& conn) -> CommandResult {
    auto id = db::get_or_create_user(conn);
    if (!id) {
      log::error(kUsersTarget, "users_get_or_create: query failed", {{"error", id.error().message}});
      return err(db::kInternalError);
    }
    return json::Value(*id);
  });
}

}  // namespace

ipc_commands system_commands() {
  ipc_commands c;
  c.push_back(make_command("tobrink_version", RunMode::dispatcher, [] { return CommandResult(json::Value(kVersion)); }));
  c.push_back(make_command("users_get_or_create", RunMode::in_place, users_get_or_create,
                           State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
