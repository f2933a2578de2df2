// Commands of the shell itself: the version and the local user.
#include "commands/common.hpp"
#include "commands/registry.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

// Answers two calls: a fixed version string that needs no state, and the id of the local user.
constexpr const char* kVersion = "1.0.1";
constexpr UserLookup kUser{"tobrink_lib::commands::users", "users_get_or_create: query failed"};

// with_user does all the work of finding the user; the callback leaves the connection unused and
// returns the id as a plain JSON number.
CommandResult users_get_or_create(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection&, int64_t user) -> CommandResult { return json::Value(user); });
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
