// The shape most database commands share: lock dbHandle ("internal_error" when
// poisoned), "db_not_open" when no database is open, then the area's statements on
// the connection. The lock is released before the answer is written.
#pragma once
#include <utility>

#include "db/db_handle.hpp"
#include "shell/ipc/command.hpp"

namespace tobrink::commands {

template <typename Fn>
shell::ipc::CommandResult with_connection(db::DbHandle& handle, Fn&& fn) {
  auto guard = db::lock_db_handle(handle);
  if (!guard) return std::unexpected(guard.error());
  auto& slot = **guard;
  if (!slot.has_value()) return std::unexpected(std::string(db::kDbNotOpen));
  return std::forward<Fn>(fn)(*slot);
}

}  // namespace tobrink::commands
