// dbHandle: the one optional database connection behind a mutex. lock_db_handle is
// the only way commands and tasks reach it; a lock poisoned by a programming-error
// stop is an internal status.
#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::db {

// Managed state, held by shared_ptr: work left to the runtime after a command has
// answered keeps the handle alive through shared_from_this.
struct DbHandle : std::enable_shared_from_this<DbHandle> {
  Guarded<std::optional<db::Connection>> conn;
};

using DbGuard = Guarded<std::optional<db::Connection>>::Guard;

core::Result<DbGuard> lock_db_handle(DbHandle& handle);

// The lock with a database open (`**guard` holds a connection); else internal or
// db_not_open.
core::Result<DbGuard> lock_open_db(DbHandle& handle);

}  // namespace tobrink::db
