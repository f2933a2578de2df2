// The single local user: every user-scoped statement uses the id returned here.
// Runs on the caller's connection under its hold of dbHandle; no transaction.
#pragma once
#include <cstdint>

#include "db/connection.hpp"

namespace tobrink::db {

inline constexpr const char* kLocalUserEmail = "local@tobrink.invalid";

db::SqlResult<int64_t> get_or_create_user(db::Connection& conn);

}  // namespace tobrink::db
