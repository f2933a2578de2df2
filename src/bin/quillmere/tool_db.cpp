/*
 * Opens the tool's database through the shared open routine with quiet options. When a database
 * key is given, it also names the place for the pre-migration snapshot, which depends on whether
 * the file lies in the data folder.
 */
#include "bin/quillmere/tool_db.hpp"

#include "core/clock.hpp"
#include "core/data_dir.hpp"
#include "db/backup.hpp"
#include "db/open.hpp"

namespace tobrink::quillmere {

namespace fs = std::filesystem;

fs::path pre_migration_backup_path(const fs::path& db_path) {
  std::error_code ec;
  // Both folders are made absolute and canonical before they are compared, so a relative path or a
  // symbolic link to the data folder still counts as that folder.
  const fs::path folder = fs::weakly_canonical(fs::absolute(db_path, ec).parent_path(), ec);
  std::error_code dec;
  const fs::path data = fs::weakly_canonical(fs::absolute(core::data_dir(), dec), dec);
  const std::string time = db::snapshot_time_text(core::now());
  if (!ec && !dec && folder == data)
    return db::backup_dir() / (std::string(db::kRegularPrefix) + time + ".db");
  // Also used when either folder can't be resolved. For /x/a.db the result is
  // /x/a.db.pre-migration-, then the time and .db.
  return db_path.native() + ".pre-migration-" + time + ".db";
}

db::DbResult<db::Connection> open_tool_database(const fs::path& path, std::optional<std::span<const unsigned char>> db_key,
                                                std::optional<std::span<const unsigned char>> master_key) {
  // SQLCipher's own log (process-wide) would print a wrong key's decryption failure on
  // standard error beside our one failure line.
  if (auto quiet = db::Connection::open_in_memory()) (void)quiet->execute_batch("PRAGMA cipher_log_source = NONE;");
  db::OpenOptions options;
  options.key = db_key;
  options.master_key = master_key;
  options.quiet = true;
  if (db_key) options.backup_target = pre_migration_backup_path(path);
  return db::open(path, options);
}

}  // namespace tobrink::quillmere
