#include "db/local_user.hpp"

#include "core/log.hpp"
#include "db/user_lookup.hpp"

namespace tobrink::db {

db::SqlResult<int64_t> find_local_user(db::Connection& conn) {
  return conn.query_row("SELECT id FROM users ORDER BY id ASC LIMIT 1", {}, [](const db::Row& r) { return r.get_i64(0); });
}

db::SqlResult<int64_t> get_or_create_user(db::Connection& conn) {
  auto existing = find_local_user(conn);
  if (existing) return *existing;
  // Any failure of the lookup falls through to the insert, whose error is the one reported.
  auto inserted = conn.execute("INSERT INTO users (email, password) VALUES (?1, ?2)", {kLocalUserEmail, ""});
  if (!inserted) return std::unexpected(inserted.error());
  return conn.last_insert_rowid();
}

db::SqlResult<std::optional<std::string>> user_email(db::Connection& conn, int64_t user_id) {
  auto email =
      conn.query_optional("SELECT email FROM users WHERE id = ?1", {user_id}, [](const db::Row& r) { return r.get_opt_text(0); });
  if (!email) return std::unexpected(email.error());
  return *email ? **email : std::nullopt;
}

core::Result<int64_t> resolve_local_user(db::Connection& conn, std::string_view target,
                                         std::string_view failure) {
  auto id = get_or_create_user(conn);
  if (!id) {
    log::error(target, failure, {{"error", id.error().message}});
    return std::unexpected(core::Status::internal());
  }
  return *id;
}

core::Result<LockedUser> lock_local_user(DbHandle& handle, std::string_view target,
                                         std::string_view failure) {
  auto guard = lock_open_db(handle);
  if (!guard) return std::unexpected(guard.error());
  auto user = resolve_local_user(***guard, target, failure);
  if (!user) return std::unexpected(user.error());
  return LockedUser{std::move(*guard), *user};
}

}  // namespace tobrink::db
