#include "db/local_user.hpp"

namespace tobrink::db {

db::SqlResult<int64_t> get_or_create_user(db::Connection& conn) {
  auto existing = conn.query_row("SELECT id FROM users ORDER BY id ASC LIMIT 1", {},
                                 [](const db::Row& r) { return r.get_i64(0); });
  if (existing) return *existing;
  // Any failure of the lookup falls through to the insert, whose error is the one reported.
  auto inserted = conn.execute("INSERT INTO users (email, password) VALUES (?1, ?2)", {kLocalUserEmail, ""});
  if (!inserted) return std::unexpected(inserted.error());
  return conn.last_insert_rowid();
}

}  // namespace tobrink::db
