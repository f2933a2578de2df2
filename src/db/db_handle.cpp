#include "db/db_handle.hpp"

namespace tobrink::db {

core::Result<DbGuard> lock_db_handle(DbHandle& handle) {
  auto guard = handle.conn.lock();
  if (!guard) return std::unexpected(core::Status::internal());
  return std::move(*guard);
}

core::Result<DbGuard> lock_open_db(DbHandle& handle) {
  auto guard = lock_db_handle(handle);
  if (guard && !(**guard).has_value()) return std::unexpected(core::Status::db_not_open());
  return guard;
}

}  // namespace tobrink::db
