// What the twin's commands share: the user every twin command resolves, the closed-
// database reply, and the lock-check-user shape they all begin with. The shape locks
// dbHandle ("internal_error" when poisoned), answers "db_not_open" when no database is
// open, resolves the user, and runs fn(conn, user) with the lock held.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "db/db_handle.hpp"
#include "shell/ipc/command.hpp"

namespace tobrink::commands {

inline constexpr const char* kTwinTarget = "tobrink_lib::commands::twin";

// The local user's id, or "internal_error" after an ERROR event
// "twin: get_or_create_user failed".
std::expected<int64_t, std::string> twin_current_user(db::Connection& conn);
std::string db_not_open_error();

template <typename Fn>
shell::ipc::CommandResult with_twin_user(db::DbHandle& handle, Fn&& fn) {
  auto guard = db::lock_db_handle(handle);
  if (!guard) return std::unexpected(guard.error());
  auto& slot = **guard;
  if (!slot.has_value()) return std::unexpected(db_not_open_error());
  auto user = twin_current_user(*slot);
  if (!user) return std::unexpected(user.error());
  return std::forward<Fn>(fn)(*slot, *user);
}

}  // namespace tobrink::commands
