// What every keyed connection shares: the raw-key text SQLCipher receives, the
// cipher settings set before the key, the files beside a database, and the table
// of applied migrations with its reader.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/secret.hpp"
#include "db/db_error.hpp"

namespace tobrink::db {

inline constexpr const char* kSchemaVersionDdl =
    "CREATE TABLE IF NOT EXISTS schema_version (\n"
    "  version INTEGER PRIMARY KEY,\n"
    "  name TEXT NOT NULL,\n"
    "  applied_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
    ")";

// The database key and the optional master key, lent to the migrations for the
// length of one call.
struct MigrationContext {
  std::span<const unsigned char> db_key;
  std::optional<std::span<const unsigned char>> master_key;
};

// x'<64 lower-case hex digits>': SQLCipher runs no key derivation of its own.
// The text is key material: it wipes itself.
core::SecretString raw_key_text(std::span<const unsigned char> key);

// PRAGMA cipher_compatibility = 4; must run before the key is set.
SqlResult<void> set_cipher_compatibility(Connection& conn);
// The raw-key text through sqlite3_key_v2 (never spliced into SQL).
SqlResult<void> apply_key(Connection& conn, std::span<const unsigned char> key);
// Opens `path` and keys it as above; the first page is not read yet.
SqlResult<Connection> open_keyed(const std::filesystem::path& path, Connection::Mode mode,
                                 std::span<const unsigned char> key);

std::filesystem::path wal_path(const std::filesystem::path& db_path);
std::filesystem::path shm_path(const std::filesystem::path& db_path);
// Deletes "-wal" then "-shm", ignoring every error.
void remove_wal_shm_sidecars(const std::filesystem::path& db_path);

SqlResult<std::vector<uint32_t>> read_applied_versions(Connection& conn);

}  // namespace tobrink::db
