/*
 * Checks a database for damage and keeps the verdict in one process-wide atomic flag, which
 * callers set and read separately: the checks themselves never change it. It also builds the error
 * that reports damage and finds the backup to offer.
 */
#include "db/integrity.hpp"

#include <sqlite3.h>

#include <atomic>

#include "db/backup.hpp"
#include "db/settings.hpp"

namespace tobrink::db {

namespace fs = std::filesystem;

namespace {
std::atomic<bool> g_damaged{false};
}

DbResult<bool> quick_check(Connection& conn) {
  auto r = conn.query_row("PRAGMA quick_check(1)", {}, [](const Row& row) { return row.get_text(0); });
  if (!r) {
    // A page that does not read is what the check looks for.
    if (r.error().code == SQLITE_CORRUPT || r.error().code == SQLITE_NOTADB) return false;
    // Any other failure, such as a busy database, says nothing about damage and stays an error.
    return std::unexpected(DbError::db(r.error()));
  }
  return *r == "ok";
}

DbResult<bool> quick_check_file(const fs::path& path, std::span<const unsigned char> key) {
  auto conn = open_keyed(path, Connection::Mode::ReadOnly, key);
  // A failed open is an error whatever its code; only the check itself turns SQLITE_CORRUPT into
  // false.
  if (!conn) return std::unexpected(DbError::db(conn.error()));
  auto ok = quick_check(*conn);
  (void)conn->close();
  return ok;
}

void mark_database_damaged(bool damaged) { g_damaged.store(damaged); }
bool database_damaged() { return g_damaged.load(); }

void stop_writes_on_damage(Connection& live) {
  mark_database_damaged(true);
  (void)live.execute_batch("PRAGMA query_only = ON;");
}

DbError damaged_error() {
  SqlError e;
  e.code = SQLITE_CORRUPT;
  e.extended_code = SQLITE_CORRUPT;
  e.message = kDamagedText;
  return DbError::db(e);
}

std::optional<std::string> newest_backup_name() {
  std::error_code ec;
  std::optional<std::string> newest;
  // A missing or unreadable directory ends the loop, leaving the newest name found so far, or
  // none.
  for (fs::directory_iterator it(backup_dir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The names carry the time they were taken.
    if (is_backup_file_name(name) && (!newest || name > *newest)) newest = name;
  }
  return newest;
}

}  // namespace tobrink::db
