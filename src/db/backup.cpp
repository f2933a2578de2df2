#include "db/backup.hpp"
#include "db/integrity.hpp"

#include <algorithm>
#include <system_error>

#include <date/date.h>

#include "core/data_dir.hpp"
#include "core/json/fields.hpp"
#include "core/private_files.hpp"
#include "core/json/write.hpp"
#include "db/settings.hpp"

namespace tobrink::db {

namespace fs = std::filesystem;

namespace {

core::TimePoint to_system(fs::file_time_type t) {
  return std::chrono::time_point_cast<core::TimePoint::duration>(std::chrono::file_clock::to_sys(t));
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

DbResult<fs::path> new_snapshot(Connection& conn, OptionalKey key, const char* prefix) {
  auto dir = ensure_backup_dir();
  if (!dir) return std::unexpected(dir.error());
  fs::path target = *dir / (std::string(prefix) + snapshot_time_text(core::now()) + ".db");
  if (auto w = write_snapshot(conn, target, key); !w) return std::unexpected(w.error());
  return target;
}

constexpr const char* kBackupAlias = "tobrink_backup_target";

fs::path partial_path(const fs::path& target) { return target.native() + ".tmp"; }
// A pinned snapshot is written without dbHandle: its partial file is never one that
// a snapshot taken under the lock meanwhile (same second, same name) removes or
// renames.
fs::path pinned_partial_path(const fs::path& target) { return target.native() + ".pinned.tmp"; }

void sweep() {
  std::error_code ec;
  fs::directory_iterator it(backup_dir(), ec);
  if (ec) return;
  struct Entry {
    fs::path path;
    fs::file_time_type time;
  };
  std::vector<Entry> regular;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    if (!is_backup_file_name(it->path().filename().string())) continue;
    std::error_code tec;
    auto t = it->last_write_time(tec);
    if (tec) continue;
    regular.push_back({it->path(), t});
  }
  std::stable_sort(regular.begin(), regular.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });
  for (size_t i = kKeepRegularSnapshots; i < regular.size(); ++i) {
    std::error_code rec;
    fs::remove(regular[i].path, rec);
  }
}

}  // namespace

fs::path backup_dir() { return core::data_dir() / kBackupFolder; }

DbResult<fs::path> ensure_backup_dir() {
  fs::path dir = backup_dir();
  if (auto data = core::ensure_data_dir(); !data) return std::unexpected(DbError::io(data.error()));
  if (auto made = core::ensure_private_dir(dir); !made) return std::unexpected(DbError::io(made.error()));
  return dir;
}

bool is_backup_file_name(std::string_view name) {
  return starts_with(name, kRegularPrefix) && ends_with(name, ".db") && !starts_with(name, kSafetyPrefix);
}

std::string snapshot_time_text(core::TimePoint instant) {
  return date::format("%Y%m%dT%H%M%SZ", std::chrono::floor<std::chrono::milliseconds>(instant));
}

SqlResult<void> export_keyed(Connection& conn, const fs::path& target, std::string_view alias,
                             std::span<const unsigned char> key, bool* export_done, bool caller_syncs) {
  // The alias is one of our constants; the path and the key are bound.
  core::SecretString key_text = raw_key_text(key);
  // Created first so that SQLite's file and its journal take a private mode.
  if (auto made = core::ensure_private_file(target); !made) return std::unexpected(SqlError{SqlError::Kind::Other, 0, 0, made.error().message()});
  const std::string attach = "ATTACH DATABASE ?1 AS " + std::string(alias) + " KEY ?2";
  if (auto a = conn.execute(attach, {target.string(), key_text.view()}); !a) return std::unexpected(a.error());
  SqlResult<void> unsynced;
  if (caller_syncs) {
    // One journal write and one sync per table otherwise: hundreds for an empty schema.
    const std::string a(alias);
    unsynced = conn.execute_batch("PRAGMA " + a + ".journal_mode = OFF; PRAGMA " + a + ".synchronous = OFF;");
  }
  auto exported = !unsynced ? SqlResult<int>(std::unexpected(unsynced.error()))
                            : conn.query_row("SELECT sqlcipher_export(?1)", {alias}, [](const Row&) { return 0; });
  auto detached = conn.execute_batch("DETACH DATABASE " + std::string(alias));
  if (export_done) *export_done = exported.has_value();
  if (!exported) {
    std::error_code ec;
    fs::remove(target, ec);
    return std::unexpected(exported.error());
  }
  if (!detached) return std::unexpected(detached.error());
  return {};
}

DbResult<void> write_snapshot(Connection& conn, const fs::path& target, OptionalKey key) {
  if (key && key->size() != 32) return std::unexpected(DbError::invalid("sqlcipher_key must be exactly 32 bytes"));
  // The export commits table by table, so the file is written under a name that is
  // no snapshot's and takes the target's name only when complete: a stop in the
  // middle never leaves a torn file that passes for a fresh, restorable snapshot.
  const fs::path partial = partial_path(target);
  std::error_code ec;
  fs::remove(partial, ec);
  fs::remove(partial.native() + "-journal", ec);
  SqlResult<void> written;
  bool complete = false;
  if (!key) {
    // VACUUM INTO takes an empty file and keeps its mode.
    if (auto made = core::ensure_private_file(partial); !made) return std::unexpected(DbError::io(made.error()));
    if (auto r = conn.execute("VACUUM INTO ?1", {partial.string()}); !r) written = std::unexpected(r.error());
    complete = written.has_value();
  } else {
    written = export_keyed(conn, partial, kBackupAlias, *key, &complete, /*caller_syncs=*/true);
  }
  if (!complete) {
    fs::remove(partial, ec);
    return std::unexpected(DbError::db(written.error()));
  }
  if (auto s = core::sync_file(partial); !s) {
    fs::remove(partial, ec);
    return std::unexpected(DbError::io(s.error()));
  }
  fs::rename(partial, target, ec);
  if (ec) {
    std::error_code rec;
    fs::remove(partial, rec);
    return std::unexpected(DbError::io(ec));
  }
  core::sync_parent_dir(target);
  // A failed DETACH after a good export: the complete snapshot stays.
  if (!written) return std::unexpected(DbError::db(written.error()));
  return {};
}

DbResult<fs::path> run_backup(Connection& conn, OptionalKey key) {
  // A copy of a damaged file would push a good snapshot out of the seven kept.
  if (auto whole = quick_check(conn); whole && !*whole) {
    stop_writes_on_damage(conn);
    return std::unexpected(damaged_error());
  }
  auto path = new_snapshot(conn, key, kRegularPrefix);
  if (!path) return path;
  sweep();
  return path;
}

DbResult<fs::path> take_safety_snapshot(Connection& conn, OptionalKey key) { return new_snapshot(conn, key, kSafetyPrefix); }

bool is_backup_stale() {
  std::error_code ec;
  fs::directory_iterator it(backup_dir(), ec);
  if (ec) return true;
  std::optional<fs::file_time_type> newest;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return true;
    if (!is_backup_file_name(it->path().filename().string())) continue;
    std::error_code tec;
    auto t = it->last_write_time(tec);
    if (tec) continue;
    if (!newest || t > *newest) newest = t;
  }
  if (!newest) return true;
  const auto newest_sys = to_system(*newest);
  const auto now = std::chrono::system_clock::now();
  if (newest_sys > now) return true;
  return now - newest_sys >= kBackupStaleAfter;
}

DbResult<std::optional<fs::path>> auto_backup_if_stale(Connection& conn, OptionalKey key) {
  if (!is_backup_stale()) return std::optional<fs::path>{};
  auto path = run_backup(conn, key);
  if (!path) return std::unexpected(path.error());
  return std::optional<fs::path>{*path};
}

void sweep_regular_snapshots() { sweep(); }

DbResult<PinnedSnapshot> PinnedSnapshot::pin(const fs::path& database, std::span<const unsigned char> key) {
  auto snapshot = prepare(database, key);
  if (!snapshot) return snapshot;
  if (auto r = snapshot->start_read(); !r) return std::unexpected(r.error());
  return snapshot;
}

DbResult<void> PinnedSnapshot::start_read() {
  // ATTACH is refused inside a transaction, so the read is pinned last; the first
  // read also proves the key.
  if (auto b = conn_.execute_batch("BEGIN DEFERRED"); !b) return std::unexpected(DbError::db(b.error()));
  auto tables = conn_.query_row("SELECT count(*) FROM main.sqlite_master", {}, [](const Row& r) { return r.get_i64(0); });
  if (!tables) return std::unexpected(DbError::db(tables.error()));
  return {};
}

DbResult<PinnedSnapshot> PinnedSnapshot::prepare(const fs::path& database, std::span<const unsigned char> key) {
  if (key.size() != 32) return std::unexpected(DbError::invalid("sqlcipher_key must be exactly 32 bytes"));
  auto dir = ensure_backup_dir();
  if (!dir) return std::unexpected(dir.error());
  fs::path target = *dir / (std::string(kRegularPrefix) + snapshot_time_text(core::now()) + ".db");
  const fs::path partial = pinned_partial_path(target);
  std::error_code ec;
  fs::remove(partial, ec);
  fs::remove(partial.native() + "-journal", ec);
  // Read-write: an attached file takes the main file's open mode.
  auto conn = Connection::open(database, Connection::Mode::ReadWrite);
  if (!conn) return std::unexpected(DbError::db(conn.error()));
  auto failed = [&](DbError e) -> DbResult<PinnedSnapshot> {
    (void)conn->close();
    std::error_code rec;
    fs::remove(partial, rec);
    return std::unexpected(std::move(e));
  };
  if (auto c = set_cipher_compatibility(*conn); !c) return failed(DbError::db(c.error()));
  if (auto k = apply_key(*conn, key); !k) return failed(DbError::db(k.error()));
  if (auto made = core::ensure_private_file(partial); !made) return failed(DbError::io(made.error()));
  {
    core::SecretString key_text = raw_key_text(key);
    const std::string attach = std::string("ATTACH DATABASE ?1 AS ") + kBackupAlias + " KEY ?2";
    if (auto a = conn->execute(attach, {partial.string(), key_text.view()}); !a) return failed(DbError::db(a.error()));
  }
  // Written without a journal or syncs: the file is synced once, then takes its name.
  const std::string alias(kBackupAlias);
  if (auto p = conn->execute_batch("PRAGMA " + alias + ".journal_mode = OFF; PRAGMA " + alias + ".synchronous = OFF;"); !p)
    return failed(DbError::db(p.error()));
  // Proves the key and reads the schema now, so that start_read() finds it read.
  auto tables = conn->query_row("SELECT count(*) FROM main.sqlite_master", {}, [](const Row& r) { return r.get_i64(0); });
  if (!tables) return failed(DbError::db(tables.error()));
  return PinnedSnapshot(std::move(*conn), std::move(target));
}

PinnedSnapshot::~PinnedSnapshot() {
  if (written_ || target_.empty()) return;
  (void)conn_.close();
  std::error_code ec;
  fs::remove(pinned_partial_path(target_), ec);
}

DbResult<fs::path> PinnedSnapshot::write() {
  const fs::path partial = pinned_partial_path(target_);
  if (auto whole = quick_check(conn_); whole && !*whole) {
    mark_database_damaged(true);
    return std::unexpected(damaged_error());
  }
  auto exported = conn_.query_row("SELECT sqlcipher_export(?1)", {kBackupAlias}, [](const Row&) { return 0; });
  if (!exported) return std::unexpected(DbError::db(exported.error()));
  if (auto c = conn_.execute_batch("COMMIT"); !c) return std::unexpected(DbError::db(c.error()));
  // The export is complete: a failed DETACH or close changes nothing in the file.
  (void)conn_.execute_batch("DETACH DATABASE " + std::string(kBackupAlias));
  (void)conn_.close();
  std::error_code ec;
  if (auto s = core::sync_file(partial); !s) return std::unexpected(DbError::io(s.error()));
  fs::rename(partial, target_, ec);
  if (ec) return std::unexpected(DbError::io(ec));
  core::sync_parent_dir(target_);
  written_ = true;
  return target_;
}

namespace {

// A snapshot opened read-only under the key; its first page is not read yet.
DbResult<Connection> open_snapshot(const fs::path& path, OptionalKey key) {
  auto conn = Connection::open(path, Connection::Mode::ReadOnly);
  if (!conn) return std::unexpected(DbError::db(conn.error()));
  if (key) {
    if (key->size() != 32) return std::unexpected(DbError::invalid("sqlcipher_key must be exactly 32 bytes"));
    if (auto c = set_cipher_compatibility(*conn); !c) return std::unexpected(DbError::db(c.error()));
    if (auto k = apply_key(*conn, *key); !k) return std::unexpected(DbError::db(k.error()));
  }
  return std::move(*conn);
}

// The schema read under the key: another key, or damage on those pages, fails here.
DbResult<void> schema_reads(Connection& conn) {
  auto count = conn.query_row("SELECT count(*) FROM sqlite_master", {}, [](const Row& r) { return r.get_i64(0); });
  if (!count) return std::unexpected(DbError::db(count.error()));
  return {};
}

}  // namespace

DbResult<void> verify_snapshot_key(const fs::path& path, OptionalKey key) {
  auto conn = open_snapshot(path, key);
  if (!conn) return std::unexpected(conn.error());
  if (auto r = schema_reads(*conn); !r) return r;
  if (auto c = conn->close(); !c) return std::unexpected(DbError::db(c.error()));
  return {};
}

DbResult<bool> snapshot_is_whole(const fs::path& path, OptionalKey key) {
  auto conn = open_snapshot(path, key);
  if (!conn) return std::unexpected(conn.error());
  if (auto r = schema_reads(*conn); !r) return std::unexpected(r.error());
  auto whole = quick_check(*conn);
  (void)conn->close();
  return whole;
}

constexpr auto snapshot_info_fields = [](auto& x, auto& f) {
  f.required("path", x.path);
  f.required("fileName", x.file_name);
  f.required("kind", x.kind);
  f.required("sizeBytes", x.size_bytes);
  f.required("modifiedAt", x.modified_at);
};

json::Value to_json(const SnapshotInfo& s) { return json::write_fields(s, snapshot_info_fields); }

std::optional<SnapshotInfo> snapshot_list_entry(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (!ends_with(name, ".db")) return std::nullopt;
  SnapshotInfo info;
  if (starts_with(name, kSafetyPrefix)) info.kind = "safety";
  else if (starts_with(name, kRegularPrefix)) info.kind = "regular";
  else return std::nullopt;
  std::error_code ec;
  info.path = entry.path().string();
  info.file_name = name;
  info.size_bytes = entry.file_size(ec);
  if (ec) return std::nullopt;
  auto t = entry.last_write_time(ec);
  if (ec) return std::nullopt;
  info.modified_at = core::format_rfc3339_millis(to_system(t));
  return info;
}

}  // namespace tobrink::db
