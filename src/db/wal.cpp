/*
 * Runs SQLite's truncating checkpoint and reads the busy flag from column 0.
 */
#include "db/wal.hpp"

namespace tobrink::db {

bool checkpoint_wal_truncate(Connection& conn) {
  auto busy = conn.query_row("PRAGMA wal_checkpoint(TRUNCATE)", {}, [](const Row& r) { return r.get_i64(0); });
  return busy && *busy == 0;
}

}  // namespace tobrink::db
