// The single local user: every user-scoped statement uses the id returned here.
// get_or_create_user runs on the caller's connection under its hold of dbHandle; no
// transaction. lock_local_user is the start most user-scoped work shares: lock
// dbHandle, check that a database is open, resolve the user.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "db/db_handle.hpp"

namespace tobrink::db {

inline constexpr const char* kLocalUserEmail = "local@tobrink.invalid";

db::SqlResult<int64_t> get_or_create_user(db::Connection& conn);

// The user's email; none when the user has no row or no email.
db::SqlResult<std::optional<std::string>> user_email(db::Connection& conn, int64_t user_id);

// The local user's id, or an internal status after an ERROR event `failure` at `target`
// carrying the lookup's cause in field "error".
core::Result<int64_t> resolve_local_user(db::Connection& conn, std::string_view target,
                                         std::string_view failure);

// dbHandle's lock with an open database and the local user's id. The lock is held for
// as long as the value lives: let it go before asking a remote peer.
struct LockedUser {
  DbGuard guard;
  int64_t user = 0;
  db::Connection& conn() { return **guard; }
};

// The error: internal when the lock is poisoned, db_not_open when no database is
// open, else resolve_local_user's.
core::Result<LockedUser> lock_local_user(DbHandle& handle, std::string_view target,
                                         std::string_view failure);

}  // namespace tobrink::db
