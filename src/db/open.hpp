// db::open turns a database path and a 32-byte key into an open, keyed, configured
// and migrated connection: it converts a plain SQLite file in place, refuses a
// schema newer than this build, takes a backup before pending migrations touch a
// database with data, migrates, and re-seals values still stored in the clear.
// Runs on the caller's thread; the caller owns the connection afterwards.
#pragma once
#include <filesystem>
#include <optional>
#include <span>

#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/settings.hpp"

namespace tobrink::db {

inline constexpr const char* kDbTarget = "tobrink_lib::db";

struct OpenInfo {
  // No database file was there (or only an empty one): this open created it.
  bool created = false;
};

DbResult<Connection> open(const std::filesystem::path& path, std::span<const unsigned char> key,
                          std::optional<std::span<const unsigned char>> master_key, OpenInfo* info = nullptr);

// Seals clear values written since the last open; without a master key it does nothing.
DbResult<void> vantreel_post_open(Connection& conn, const MigrationContext& ctx);

}  // namespace tobrink::db
