/*
 * Opens an encrypted SQLite database in the order SQLCipher needs: open, busy timeout, cipher
 * compatibility, then the key. Separate helpers name or delete the files beside the database and
 * list the applied migrations.
 */
#include "db/settings.hpp"

#include <sqlite3.h>
#include <unistd.h>

namespace tobrink::db {

core::SecretString raw_key_text(std::span<const unsigned char> key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The reserve is exact, two quotes and the x plus two digits a byte (67 for a 32-byte key), so
  // the string never reallocates and leaves part of the key in freed memory.
  text.reserve(3 + key.size() * 2);
  text += "x'";
  for (unsigned char b : key) {
    // High half first, then low: the byte 0x0a becomes "0a".
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0f]);
  }
  text += "'";
  return core::SecretString(std::move(text));
}

SqlResult<void> set_cipher_compatibility(Connection& conn) {
  return conn.execute_batch("PRAGMA cipher_compatibility = 4;");
}

SqlResult<void> apply_key(Connection& conn, std::span<const unsigned char> key) {
  // Through the key API, so the key never becomes SQL text.
  core::SecretString text = raw_key_text(key);
  // Success here does not prove the key right; a wrong one shows up when the database is first
  // read.
  const int rc = sqlite3_key_v2(conn.raw(), "main", text.view().data(), static_cast<int>(text.view().size()));
  if (rc != SQLITE_OK) return std::unexpected(conn.last_error());
  return {};
}

SqlResult<Connection> open_keyed(const std::filesystem::path& path, Connection::Mode mode,
                                 std::span<const unsigned char> key) {
  auto conn = Connection::open(path, mode);
  if (!conn) return conn;
  // A side connection (the reader, the start-up check) waits out the writer's locks.
  sqlite3_busy_timeout(conn->raw(), 10'000);
  if (auto c = set_cipher_compatibility(*conn); !c) return std::unexpected(c.error());
  if (auto k = apply_key(*conn, key); !k) return std::unexpected(k.error());
  return conn;
}

// The suffix is appended to the full name, so "app.db" gives "app.db-wal".
std::filesystem::path wal_path(const std::filesystem::path& db_path) { return db_path.native() + "-wal"; }
std::filesystem::path shm_path(const std::filesystem::path& db_path) { return db_path.native() + "-shm"; }

void remove_wal_shm_sidecars(const std::filesystem::path& db_path) {
  ::unlink(wal_path(db_path).c_str());
  ::unlink(shm_path(db_path).c_str());
}

SqlResult<std::vector<uint32_t>> read_applied_versions(Connection& conn) {
  return conn.query_all("SELECT version FROM schema_version ORDER BY version", {},
                        [](const Row& row) -> SqlResult<uint32_t> {
                          auto v = row.get_i64(0);
                          if (!v) return std::unexpected(v.error());
                          // SQLite integers are signed 64-bit, so the range is checked before
                          // narrowing; 4294967296 would otherwise turn into version 0.
                          if (*v < 0 || *v > int64_t(UINT32_MAX)) {
                            SqlError e;
                            e.kind = SqlError::Kind::Other;
                            e.message = "Integral value out of range at index 0: " + std::to_string(*v);
                            return std::unexpected(e);
                          }
                          return uint32_t(*v);
                        });
}

}  // namespace tobrink::db
