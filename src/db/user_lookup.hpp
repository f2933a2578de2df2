// The local user's id read without creating the row: for work that must not add a
// user (start-up checks, the boot-event drain). Everything user-scoped uses
// get_or_create_user (db/local_user.hpp) instead.
#pragma once
#include <cstdint>

#include "db/connection.hpp"

namespace tobrink::db {

// The lowest user id; SqlError::no_rows() when there is none.
SqlResult<int64_t> find_local_user(Connection& conn);

}  // namespace tobrink::db
