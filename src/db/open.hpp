// db::open turns a database path and a 32-byte key into an open, keyed, configured
// and migrated connection: it converts a plain SQLite file in place, refuses a
// schema newer than this build, takes a backup before pending migrations touch a
// database with data, migrates, and re-seals values still stored in the clear.
// Runs on the caller's thread; the caller owns the connection afterwards.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/settings.hpp"

namespace tobrink::db {

inline constexpr const char* kDbTarget = "tobrink_lib::db";
// A restore copies the snapshot to "<database><suffix>" and renames it over the
// database; open removes one left by a restore that was stopped.
inline constexpr const char* kRestoringSuffix = ".restoring";

struct OpenInfo {
  // No database file was there (or only an empty one): this open created it.
  bool created = false;
};

DbResult<Connection> open(const std::filesystem::path& path, std::span<const unsigned char> key,
                          std::optional<std::span<const unsigned char>> master_key, OpenInfo* info = nullptr);

// What the console tools choose for themselves. The desktop program's open is
// {key, master_key} with everything else left as it is.
struct OpenOptions {
  // No key: the file is used as plain SQLite (no conversion, no cipher settings, no
  // pre-migration backup).
  std::optional<std::span<const unsigned char>> key;
  std::optional<std::span<const unsigned char>> master_key;
  // When set, the pre-migration snapshot is written to exactly this file and no
  // older snapshot is swept; else it goes to the data folder's backups, swept there.
  std::optional<std::filesystem::path> backup_target;
  // No log events (a tool whose output is its result).
  bool quiet = false;
};

DbResult<Connection> open(const std::filesystem::path& path, const OpenOptions& options, OpenInfo* info = nullptr);

// The refusal of a database newer than this build.
std::string schema_too_new_text(uint32_t current);

// Seals clear values written since the last open; without a master key it does nothing.
DbResult<void> vantreel_post_open(Connection& conn, const MigrationContext& ctx);

}  // namespace tobrink::db
