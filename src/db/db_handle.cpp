#include "db/db_handle.hpp"

namespace tobrink::db {

std::expected<DbGuard, std::string> lock_db_handle(DbHandle& handle) {
  auto guard = handle.conn.lock();
  if (!guard) return std::unexpected(std::string(kInternalError));
  return std::move(*guard);
}

std::expected<DbGuard, std::string> lock_open_db(DbHandle& handle) {
  auto guard = lock_db_handle(handle);
  if (guard && !(**guard).has_value()) return std::unexpected(std::string(kDbNotOpen));
  return guard;
}

}  // namespace tobrink::db
