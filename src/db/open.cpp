#include "db/open.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/data_dir.hpp"
#include "core/private_files.hpp"
#include "core/log.hpp"
#include "db/backup.hpp"
#include "db/code_migrations.hpp"
#include "db/migrate.hpp"

namespace tobrink::db {

namespace fs = std::filesystem;

namespace {

constexpr char kPlaintextSignature[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// true when the file starts with the plain SQLite header; a missing file is not plain.
DbResult<bool> is_plaintext(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(DbError::io(std::error_code(errno, std::generic_category())));
  }
  char head[16];
  size_t got = 0;
  while (got < sizeof head) {
    ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = std::error_code(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(DbError::io(ec));
    }
    if (n == 0) break;
    got += size_t(n);
  }
  ::close(fd);
  return got == sizeof head && std::memcmp(head, kPlaintextSignature, sizeof head) == 0;
}

DbResult<void> convert_plaintext(const fs::path& path, std::span<const unsigned char> key, bool quiet) {
  if (!quiet) log::warn(kDbTarget, "plaintext SQLite DB found on keyed open — converting to SQLCipher via sqlcipher_export",
            {{"path", path.string()}});
  const fs::path temp = path.native() + ".encrypting";
  std::error_code ec;
  fs::remove(temp, ec);
  {
    auto plain = Connection::open(path);
    if (!plain) return std::unexpected(DbError::db(plain.error()));
    if (auto r = export_keyed(*plain, temp, "tobrink_encrypt_target", key); !r) return std::unexpected(DbError::db(r.error()));
  }
  remove_wal_shm_sidecars(path);
  fs::rename(temp, path, ec);
  if (ec) return std::unexpected(DbError::io(ec));
  // Otherwise a power loss could bring the plaintext file back under the new
  // database's write-ahead log.
  core::sync_parent_dir(path);
  return {};
}

DbResult<void> configure(Connection& conn, std::optional<std::span<const unsigned char>> key) {
  if (key) {
    if (auto r = set_cipher_compatibility(conn); !r) return std::unexpected(DbError::db(r.error()));
    if (auto r = apply_key(conn, *key); !r) return std::unexpected(DbError::db(r.error()));
  }
  // Another connection to the file (the reader, a start-up check or backup, a console tool,
  // one recovering the log a kill left) can hold a lock for a moment: wait for it, as the
  // reader does, rather than fail the open or a write with "database is locked".
  for (const char* pragma : {"PRAGMA busy_timeout = 10000;", "PRAGMA journal_mode = WAL;", "PRAGMA foreign_keys = ON;",
                             "PRAGMA synchronous = NORMAL;", "PRAGMA temp_store = MEMORY;"})
    if (auto r = conn.execute_batch(pragma); !r) return std::unexpected(DbError::db(r.error()));
  if (auto r = conn.execute_batch(kSchemaVersionDdl); !r) return std::unexpected(DbError::db(r.error()));
  return {};
}

DbResult<fs::path> snapshot_to(Connection& conn, const fs::path& target, std::span<const unsigned char> key) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(DbError::io(ec));
  if (auto w = write_snapshot(conn, target, key); !w) return std::unexpected(w.error());
  return target;
}

std::string join_versions(std::span<const uint32_t> versions) {
  std::string out;
  for (size_t i = 0; i < versions.size(); ++i) out += (i ? ", v" : "") + std::to_string(versions[i]);
  return out;
}

}  // namespace

DbResult<void> vantreel_post_open(Connection& conn, const MigrationContext& ctx) {
  if (!ctx.master_key) return {};
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(DbError::db(tx.error()));
  for (auto step : {&migrations::encryption_backfill, &migrations::ai_interactions_structured_input_encryption,
                    &migrations::ai_interactions_question_response_encryption})
    if (auto r = step(*tx, ctx); !r) return r;
  if (auto c = tx->commit(); !c) return std::unexpected(DbError::db(c.error()));
  return {};
}

std::string schema_too_new_text(uint32_t current) {
  return fmt::format(
      "DB schema is at v{} but this binary only knows up to v{}. Update the application before opening this database.",
      current, kLatestSchemaVersion);
}

DbResult<Connection> open(const fs::path& path, std::span<const unsigned char> key,
                          std::optional<std::span<const unsigned char>> master_key, OpenInfo* info) {
  return open(path, OpenOptions{key, master_key}, info);
}

DbResult<Connection> open(const fs::path& path, const OpenOptions& options, OpenInfo* info) {
  const auto& key = options.key;
  const bool quiet = options.quiet;
  if (info) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    info->created = ec || size == 0;
  }
  if (key) {
    auto plain = is_plaintext(path);
    if (!plain) return std::unexpected(plain.error());
    if (*plain)
      if (auto c = convert_plaintext(path, *key, quiet); !c) return std::unexpected(c.error());
  }

  // The live file was never touched by a restore stopped while copying: only its copy goes.
  if (std::error_code rec; fs::remove(path.native() + kRestoringSuffix, rec))
    log::warn(kDbTarget, "removed the partial copy of a restore that was stopped");
  // A missing folder is SQLite's to report.
  if (auto made = core::ensure_private_file(path); !made && made.error() != std::errc::no_such_file_or_directory)
    return std::unexpected(DbError::io(made.error()));
  auto conn = Connection::open(path);
  if (!conn) return std::unexpected(DbError::db(conn.error()));
  if (auto c = configure(*conn, key); !c) return std::unexpected(c.error());

  auto applied = read_applied_versions(*conn);
  if (!applied) return std::unexpected(DbError::db(applied.error()));
  const uint32_t current = applied->empty() ? 0 : applied->back();
  if (current > kLatestSchemaVersion) return std::unexpected(DbError::invalid(schema_too_new_text(current)));

  const auto pending = pending_migration_versions(migration_registry(), *applied);
  const auto destructive = destructive_pending_versions(pending);
  bool backed_up = false;
  if (key && !pending.empty() && current > 0) {
    DbResult<fs::path> snap = options.backup_target ? snapshot_to(*conn, *options.backup_target, *key) : run_backup(*conn, *key);
    if (snap) {
      backed_up = true;
      if (!quiet)
        log::info(kDbTarget, "pre-migration backup taken",
                  {{"path", snap->string()}, {"from_version", current}, {"to_version", kLatestSchemaVersion}});
    } else if (!quiet) {
      log::error(kDbTarget, "pre-migration backup FAILED — non-destructive migrations will proceed; destructive migrations are gated",
                 {{"error", snap.error().message()}, {"from_version", current}, {"to_version", kLatestSchemaVersion}});
    }
  }
  if (key && !backed_up && !destructive.empty() && current > 0)
    return std::unexpected(DbError::invalid(fmt::format(
        "Pre-migration backup failed and {} destructive migration(s) are pending (v{}). Free up disk space (the backup "
        "directory under %AppData%/Tobrink/backups needs headroom for a full DB snapshot) and reopen the app. "
        "Non-destructive migrations would have proceeded, but destructive ones are gated to keep your data recoverable.",
        destructive.size(), join_versions(destructive))));

  const MigrationContext ctx{key.value_or(std::span<const unsigned char>{}), options.master_key};
  if (auto m = run_migrations(*conn, ctx); !m) return std::unexpected(m.error());
  if (auto p = vantreel_post_open(*conn, ctx); !p && !quiet)
    log::warn(kDbTarget, "vantreel_post_open failed", {{"error", p.error().message()}});
  return std::move(*conn);
}

}  // namespace tobrink::db
