#include "db/db_handle.hpp"

namespace tobrink::db {

std::expected<DbGuard, std::string> lock_db_handle(DbHandle& handle) {
  auto guard = handle.conn.lock();
  if (!guard) return std::unexpected(std::string(kInternalError));
  return std::move(*guard);
}

}  // namespace tobrink::db
