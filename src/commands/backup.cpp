// The backup commands: list, staleness, take one now, restore one.
#include <system_error>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/data_dir.hpp"
#include "core/json/fields.hpp"
#include "core/private_files.hpp"
#include "core/log.hpp"
#include "db/backup.hpp"
#include "db/integrity.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "db/wal.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::backup";
constexpr const char* kLiveDb = "tobrink.db";
constexpr const char* kOutsideBackupDir = "snapshot must be inside backup directory";
constexpr const char* kNoKeyHeld = "no database key held";
constexpr const char* kSnapshotKeyMismatch = "snapshot_key_mismatch";
constexpr const char* kRollbackFailed = "restore_failed_rollback_failed";
constexpr const char* kRolledBack = "restore_failed_rolled_back";
constexpr const char* kSnapshotDamaged = "snapshot_damaged";

struct BackupRestoreFromArgs {
  std::string snapshot_path;
};

constexpr auto backup_restore_from_fields = [](auto& a, auto& f) { f.required("snapshotPath", a.snapshot_path); };
json::Status from_json(json::Input in, BackupRestoreFromArgs& out) {
  return json::read_fields(in, out, "BackupRestoreFromArgs", backup_restore_from_fields);
}

// A copy of the key held by keyHandle; "internal_error" when the lock is poisoned.
std::expected<std::optional<core::SecretArray<32>>, Error> copy_key(shell::KeyHandle& keys) {
  auto guard = keys.key.lock();
  if (!guard) return std::unexpected(internal());
  if (!guard->operator*()) return std::optional<core::SecretArray<32>>{};
  return std::optional<core::SecretArray<32>>{(**guard)->clone()};
}

db::OptionalKey view_of(const std::optional<core::SecretArray<32>>& key) {
  if (!key) return std::nullopt;
  return std::span<const unsigned char>(key->view());
}

// Copies through a temporary sibling and renames it into place, so a stop in the
// middle never leaves a torn live database. The old file's write-ahead log and its
// index go before the rename: left beside the new file, a stop right after the
// rename would have the old log replayed into it. Their content is already in the
// safety snapshot.
std::error_code replace_file(const fs::path& from, const fs::path& to) {
  const fs::path tmp = to.native() + db::kRestoringSuffix;
  std::error_code ec;
  fs::remove(tmp, ec);
  ec.clear();
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) return ec;
  // The copy takes the snapshot's mode, which an older snapshot may have left open.
  if (auto narrowed = core::ensure_private_file(tmp); !narrowed) return narrowed.error();
  if (auto synced = core::sync_file(tmp); !synced) return synced.error();
  db::remove_wal_shm_sidecars(to);
  fs::rename(tmp, to, ec);
  if (ec) return ec;
  core::sync_parent_dir(to);
  return {};
}

CommandResult backup_list_snapshots() {
  std::error_code ec;
  const fs::path dir = db::backup_dir();
  fs::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return json::Value::array();
  if (ec) return fail(logged(kTarget, "backup_list_snapshots failed", ec.message()));
  std::vector<db::SnapshotInfo> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (auto info = db::snapshot_list_entry(*it)) entries.push_back(std::move(*info));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const db::SnapshotInfo& a, const db::SnapshotInfo& b) { return a.modified_at > b.modified_at; });
  return ok(entries);
}

CommandResult backup_run_now(db::DbHandle& db, shell::KeyHandle& keys) {
  auto key = copy_key(keys);
  if (!key) return fail(key.error());
  return with_connection(db, [&](db::Connection& conn) -> CommandResult {
    // A keyed database is never copied without its key.
    if (!*key) return fail(logged(kTarget, "backup_run_now failed", kNoKeyHeld));
    auto path = db::run_backup(conn, view_of(*key));
    if (!path) return fail(logged(kTarget, "backup_run_now failed", path.error().message()));
    return json::Value(path->string());
  });
}

// The live file copied byte for byte beside the snapshots, under a safety name.
db::DbResult<fs::path> raw_safety_copy(db::Connection& conn, const fs::path& live) {
  (void)db::checkpoint_wal_truncate(conn);
  auto dir = db::ensure_backup_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path target = *dir / (std::string(db::kSafetyPrefix) + db::snapshot_time_text(core::now()) + ".db");
  std::error_code ec;
  fs::copy_file(live, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(db::DbError::io(ec));
  if (auto s = core::sync_file(target); !s) return std::unexpected(db::DbError::io(s.error()));
  core::sync_parent_dir(target);
  return target;
}

CommandResult backup_restore_from(db::DbHandle& db, shell::KeyHandle& keys, BackupRestoreFromArgs args) {
  std::error_code ec;
  const fs::path snapshot = fs::canonical(args.snapshot_path, ec);
  if (ec) {
    log::error(kTarget, "backup_restore_from: snapshot path invalid", {{"error", ec.message()}});
    return fail(invalid_input(ec.message()));
  }
  const fs::path dir = fs::canonical(db::backup_dir(), ec);
  if (ec) return fail(logged(kTarget, "backup_restore_from: backup dir invalid", ec.message()));
  auto d = dir.begin();
  auto s = snapshot.begin();
  for (; d != dir.end(); ++d, ++s)
    if (s == snapshot.end() || *s != *d) return fail(invalid_input(kOutsideBackupDir));
  if (!fs::is_regular_file(snapshot, ec)) return fail(not_found());
  const fs::path live = core::data_file_path(kLiveDb);

  auto key = copy_key(keys);
  if (!key) return fail(key.error());
  // Refused before anything is touched: restored, a damaged copy would stop every write.
  auto whole = db::snapshot_is_whole(snapshot, view_of(*key));
  if (!whole) {
    // A page that reads but does not authenticate is damage; another key does not
    // open the file at all.
    if (whole.error().message().find(db::kDamagedText) != std::string::npos) {
      log::error(kTarget, "backup_restore_from: snapshot is damaged",
                 {{"error", whole.error().message()}, {"snapshot", snapshot.string()}});
      return fail(code(kSnapshotDamaged));
    }
    log::error(kTarget, "backup_restore_from: snapshot does not open with the current key (taken before a password change?)",
               {{"error", whole.error().message()}, {"snapshot", snapshot.string()}});
    return fail(code(kSnapshotKeyMismatch));
  }
  if (!*whole) {
    log::error(kTarget, "backup_restore_from: snapshot is damaged",
               {{"error", "quick check failed"}, {"snapshot", snapshot.string()}});
    return fail(code(kSnapshotDamaged));
  }

  fs::path safety;
  {
    auto guard = db::lock_db_handle(db);
    if (!guard) return fail(guard.error());
    auto& slot = **guard;
    if (!slot) return fail(db_not_open());
    if (!*key) return fail(logged(kTarget, "backup_restore_from: safety snapshot failed", kNoKeyHeld));
    auto taken = db::take_safety_snapshot(*slot, view_of(*key));
    // A damaged file does not export; its safety copy is the file as it stands.
    if (!taken && db::database_damaged()) taken = raw_safety_copy(*slot, live);
    if (!taken) return fail(logged(kTarget, "backup_restore_from: safety snapshot failed", taken.error().message()));
    safety = *taken;
    // The file is about to be replaced: no read may go on in it, and the log folds
    // only when this is the last connection.
    db::close_reader(db);
    // Fold the write-ahead log into the main file before it is set aside: closing
    // only does so when no other process has the file open, and a stop between the
    // log's removal and the rename would otherwise leave a main file without its log.
    if (!db::checkpoint_wal_truncate(*slot))
      log::warn(kTarget, "backup_restore_from: write-ahead log not fully checkpointed before restore");
    slot.reset();
  }
  if (auto guard = keys.key.lock()) (**guard).reset();

  bool restored = false;
  if (auto copy = replace_file(snapshot, live); copy) {
    log::error(kTarget, "backup_restore_from: copy failed", {{"error", copy.message()}});
  } else {
    db::remove_wal_shm_sidecars(live);
    if (auto v = db::verify_snapshot_key(live, view_of(*key)); !v) {
      log::error(kTarget, "backup_restore_from: restored file failed verification", {{"error", v.error().message()}});
    } else {
      restored = true;
    }
  }
  if (!restored) {
    if (auto back = replace_file(safety, live); back) {
      log::error(kTarget, "backup_restore_from: restore failed AND rollback failed — recover manually from the safety snapshot",
                 {{"error", back.message()}, {"safety", safety.string()}});
      return fail(code(kRollbackFailed));
    }
    db::remove_wal_shm_sidecars(live);
    log::warn(kTarget, "backup_restore_from: restore failed; live DB rolled back from the safety snapshot",
              {{"safety", safety.string()}});
    return fail(code(kRolledBack));
  }
  return json::ObjectWriter{}
      .field("safetySnapshotPath", safety.string())
      .field("restoredFrom", snapshot.string())
      .field("requiresRestart", true)
      .done();
}

}  // namespace

ipc_commands backup_commands() {
  ipc_commands c;
  c.push_back(make_command("backup_list_snapshots", RunMode::in_place, backup_list_snapshots));
  c.push_back(make_command("backup_is_stale", RunMode::in_place, [] { return CommandResult(json::Value(db::is_backup_stale())); }));
  c.push_back(make_command("backup_run_now", RunMode::in_place, backup_run_now, State<db::DbHandle>{"dbHandle"},
                           State<shell::KeyHandle>{"keyHandle"}));
  c.push_back(make_command("backup_restore_from", RunMode::in_place, backup_restore_from, State<db::DbHandle>{"dbHandle"},
                           State<shell::KeyHandle>{"keyHandle"}, Arg<BackupRestoreFromArgs>{"args"}));
  return c;
}

}  // namespace tobrink::commands
