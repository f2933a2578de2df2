// The tool's database: the file named by --db, keyed with the raw database key when
// one is given (else used as plain SQLite), converted, checked and migrated as the
// desktop program does, logging nothing. The pre-migration snapshot stays next to
// the database: in the data folder's backups when --db is the data folder's own
// database, else beside the --db file; the tool never sweeps older snapshots.
#pragma once
#include <filesystem>
#include <optional>
#include <span>

#include "db/connection.hpp"
#include "db/db_error.hpp"

namespace tobrink::quillmere {

// Where this open's pre-migration snapshot goes.
std::filesystem::path pre_migration_backup_path(const std::filesystem::path& db_path);

db::DbResult<db::Connection> open_tool_database(const std::filesystem::path& path,
                                                std::optional<std::span<const unsigned char>> db_key,
                                                std::optional<std::span<const unsigned char>> master_key);

}  // namespace tobrink::quillmere
