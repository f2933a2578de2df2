// Whether the database file is whole: SQLCipher's quick check (every page read, and
// so every page's authentication code checked) on a connection, or on a connection
// of its own to a file. A failed check marks the database damaged for the process:
// the live connection then takes no more writes (query_only) and failures are
// reported as damage, with the newest backup to restore, until a new open.
// Thread-safe.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "db/connection.hpp"
#include "db/db_error.hpp"

namespace tobrink::db {

// The text SQLite gives a damaged file; classifiers look for it.
inline constexpr const char* kDamagedText = "database disk image is malformed";

// True when the check passes; a read that fails on a damaged page answers false too.
DbResult<bool> quick_check(Connection& conn);
DbResult<bool> quick_check_file(const std::filesystem::path& path, std::span<const unsigned char> key);

void mark_database_damaged(bool damaged);
// Marks the database damaged and stops writes on its live connection.
void stop_writes_on_damage(Connection& live);
// The failure a damaged database answers with.
DbError damaged_error();
bool database_damaged();

// The file name of the newest regular backup.
std::optional<std::string> newest_backup_name();

}  // namespace tobrink::db
