// dbHandle: the one optional database connection behind a mutex. lock_db_handle is
// the only way commands and tasks reach it; a lock poisoned by a programming-error
// stop answers "internal_error".
#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "db/connection.hpp"

namespace tobrink::db {

inline constexpr const char* kInternalError = "internal_error";
inline constexpr const char* kDbNotOpen = "db_not_open";

// Managed state, held by shared_ptr: work left to the runtime after a command has
// answered keeps the handle alive through shared_from_this.
struct DbHandle : std::enable_shared_from_this<DbHandle> {
  Guarded<std::optional<db::Connection>> conn;
};

using DbGuard = Guarded<std::optional<db::Connection>>::Guard;

std::expected<DbGuard, std::string> lock_db_handle(DbHandle& handle);

// The lock with a database open (`**guard` holds a connection); the error is the
// reply text, "internal_error" or "db_not_open".
std::expected<DbGuard, std::string> lock_open_db(DbHandle& handle);

}  // namespace tobrink::db
