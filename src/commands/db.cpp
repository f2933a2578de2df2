// db_status, db_open and db_close: the one database connection of the process.
#include "commands/db_session.hpp"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "core/data_dir.hpp"
#include "db/local_user.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "crypto/key_derivation.hpp"
#include "db/backup.hpp"
#include "db/integrity.hpp"
#include "db/open.hpp"
#include "db/security_events.hpp"
#include "db/user_lookup.hpp"
#include "shell/environment.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::db";
constexpr const char* kDbFile = "tobrink.db";
constexpr const char* kKdfFailed = "kdf_failed";
constexpr const char* kMustUnlockFirst = "must_unlock_first";
constexpr const char* kDbOpenFailed = "db_open_failed";

CommandResult state_reply(const char* state) { return json::ObjectWriter{}.field("state", state).done(); }

CommandResult db_status(shell::BootContext& boot, shell::UnlockSession& session, db::DbHandle& db) {
  bool open = false;
  {
    auto g = db::lock_db_handle(db);
    if (!g) return fail(g.error());
    open = (**g).has_value();
  }
  bool session_key = false;
  {
    auto g = session.key.lock();
    if (!g) return fail(internal());
    session_key = (**g).has_value();
  }
  if (open) return state_reply("open");
  {
    std::shared_lock<std::shared_mutex> l(boot.salt_mutex);
    if (!boot.install_salt) return state_reply("fresh_install");
  }
  bool verifier = false;
  {
    std::shared_lock<std::shared_mutex> l(boot.hash_mutex);
    verifier = boot.password_hash.has_value();
  }
  return state_reply(verifier && !session_key ? "needs_unlock" : "closed");
}

std::expected<core::SecretArray<32>, Error> choose_key(shell::BootContext& boot, shell::UnlockSession& session) {
  {
    auto g = session.key.lock();
    if (!g) return std::unexpected(internal());
    if (auto& held = **g) {
      auto key = core::SecretArray<32>::from_span(held->view());
      if (!key) return std::unexpected(code(kKdfFailed));
      return std::move(*key);
    }
  }
  std::optional<core::SecretArray<16>> salt;
  {
    std::shared_lock<std::shared_mutex> l(boot.salt_mutex);
    if (boot.install_salt) salt = boot.install_salt->clone();
  }
  if (salt) {
    {
      std::shared_lock<std::shared_mutex> l(boot.hash_mutex);
      if (boot.password_hash) return std::unexpected(code(kMustUnlockFirst));
    }
    auto key = crypto::derive_master_only_key(boot.master_key.view(), salt->view());
    if (!key) return std::unexpected(code(kKdfFailed));
    return std::move(*key);
  }
  // A fresh installation: the install salt is made now.
  const auto fresh = crypto::generate_install_salt();
  if (auto w = crypto::write_install_salt(fresh); !w) {
    log::error(kTarget, "failed to write install_salt sidecar at first open", {{"error", w.error().message()}});
    return std::unexpected(code(kDbOpenFailed));
  }
  core::SecretArray<16> held{std::span<const std::uint8_t, 16>(fresh)};
  {
    std::unique_lock<std::shared_mutex> l(boot.salt_mutex);
    boot.install_salt = held.clone();
  }
  auto key = crypto::derive_master_only_key(boot.master_key.view(), held.view());
  if (!key) {
    log::error(kTarget, "fresh-install master-only KDF failed", {{"error", key.error().message()}});
    return std::unexpected(code(kKdfFailed));
  }
  return std::move(*key);
}

void reconcile_floor(const shell::FloorSyncFn& floor_sync, db::Connection& conn, shell::BootContext& boot) {
  if (!floor_sync) return;
  auto sync = floor_sync(conn, boot);
  if (!sync) {
    log::warn(kTarget, "floor::sync_at_db_open failed during db_open", {{"error", sync.error()}});
    return;
  }
  switch (sync->kind) {
    case shell::FloorSync::Kind::InSync: return;
    case shell::FloorSync::Kind::DatabaseRaised:
      log::debug(kTarget, "lockout floor: mirrored sidecar to DB", {{"value", sync->floor}});
      return;
    case shell::FloorSync::Kind::SidecarRestored: {
      log::error(kTarget, "lockout floor: DB row exceeded sidecar — sidecar was rolled back. Restored.",
                 {{"db_value", sync->floor}});
      auto user = db::find_local_user(conn);
      if (!user) return;
      json::Value meta = json::ObjectWriter{}.field("source", "db_floor_mirror").field("db_value", sync->floor).done();
      auto r = db::record_security_event(conn, *user, "unlock_lockout_tampered", meta,
                                         core::format_rfc3339_offset(std::chrono::system_clock::now()));
      if (!r) log::warn(kTarget, "failed to record lockout_tampered audit row", {{"error", r.error()}});
      return;
    }
  }
}

// Start-up snapshots still on the runtime.
struct PendingSnapshots {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
};

PendingSnapshots& pending_snapshots() {
  static PendingSnapshots p;
  return p;
}

// Counts a start-up task down when it is gone, also when a wait still pending at exit
// drops it.
struct PendingDone {
  ~PendingDone() {
    auto& p = pending_snapshots();
    {
      std::lock_guard l(p.mutex);
      --p.running;
    }
    p.done.notify_all();
  }
};

// Whether files can be made in the folder (a read-only mount or folder refuses).
bool folder_writable(const std::filesystem::path& dir) {
  return ::access(dir.c_str(), W_OK) == 0;
}

bool same_key(const core::SecretArray<32>& a, const core::SecretArray<32>& b) {
  return std::ranges::equal(a.view(), b.view());
}

// The daily snapshot, with the key that is current when it starts (a password change
// may have come first); nothing when the database was closed meanwhile, when the
// data folder is no longer the one the open used, or when a fresh snapshot was
// written since. Its read is pinned under dbHandle and the copy written without it,
// so commands go on meanwhile. A copy that no longer matches the open database and
// its key when done (a close, restore, password change or wipe came in between) is
// dropped: it could not be restored as it stands.
void take_startup_snapshot(db::DbHandle& db, shell::KeyHandle& keys, const std::filesystem::path& folder,
                           const std::function<void()>& pause) {
  // One at a time: the next one then finds this one's copy fresh.
  static std::mutex one_at_a_time;
  std::lock_guard serial(one_at_a_time);
  std::optional<db::PinnedSnapshot> pinned;
  std::optional<core::SecretArray<32>> key;
  std::filesystem::path file;
  {
    auto guard = db::lock_db_handle(db);
    if (!guard) return;
    auto& slot = **guard;
    if (!slot || db::backup_dir() != folder) return;
    {
      auto k = keys.key.lock();
      if (!k || !**k) return;
      key = (**k)->clone();
    }
    if (!db::is_backup_stale()) return;
    file = slot->file_path();
  }
  // The snapshot's connection is opened and keyed without dbHandle, so the first
  // commands after the open do not wait for it; only the read is pinned under it.
  auto prepared = db::PinnedSnapshot::prepare(file, std::span<const unsigned char>(key->view()));
  if (!prepared) {
    log::warn(kTarget, "auto-backup: startup sweep failed", {{"error", prepared.error().message()}});
    return;
  }
  {
    auto guard = db::lock_db_handle(db);
    if (!guard) return;
    auto& slot = **guard;
    if (!slot || slot->file_path() != file || db::backup_dir() != folder) return;
    {
      auto k = keys.key.lock();
      if (!k || !**k || !same_key(***k, *key)) return;
    }
    if (auto read = prepared->start_read(); !read) {
      log::warn(kTarget, "auto-backup: startup sweep failed", {{"error", read.error().message()}});
      return;
    }
    pinned.emplace(std::move(*prepared));
  }
  if (pause) pause();
  auto written = pinned->write();
  if (!written) {
    log::warn(kTarget, "auto-backup: startup sweep failed", {{"error", written.error().message()}});
    return;
  }
  {
    auto guard = db::lock_db_handle(db);
    bool current = guard && (**guard).has_value() && db::backup_dir() == folder;
    if (current) {
      auto k = keys.key.lock();
      current = k && **k && same_key(***k, *key);
    }
    if (!current) {
      std::error_code ec;
      std::filesystem::remove(*written, ec);
      log::info(kTarget, "auto-backup: startup snapshot dropped, the database changed while it was written");
      return;
    }
  }
  db::sweep_regular_snapshots();
  log::info(kTarget, "auto-backup: wrote startup snapshot", {{"path", written->string()}});
}

// The open answers first and the snapshot follows on the runtime, a moment later:
// begun at once, its connection and copy slowed the page's first commands after
// the open by half.
constexpr std::chrono::milliseconds kStartupSnapshotDelay{200};
void spawn_startup_snapshot(db::DbHandle& db, shell::KeyHandle& keys, std::function<void()> pause) {
  auto db_ref = db.weak_from_this().lock();
  auto keys_ref = keys.weak_from_this().lock();
  if (!db_ref || !keys_ref) {  // not managed state: no task may outlive the call
    take_startup_snapshot(db, keys, db::backup_dir(), pause);
    return;
  }
  auto& p = pending_snapshots();
  {
    std::lock_guard l(p.mutex);
    ++p.running;
  }
  runtime::spawn_after(kStartupSnapshotDelay, [db_ref = std::move(db_ref), keys_ref = std::move(keys_ref),
                                               folder = db::backup_dir(), pause = std::move(pause),
                                               done = std::make_shared<PendingDone>()] {
    take_startup_snapshot(*db_ref, *keys_ref, folder, pause);
  });
}

// Every page read, on a connection of its own, so the open does not wait for it. A
// password change or removal in the meantime rewrites every page under another key,
// and pages read under the old one look damaged: the check is then made again under
// the key the file now has, and only a check under the current key stops the writes.
void check_integrity(db::DbHandle& db, shell::KeyHandle& keys, const std::filesystem::path& path,
                     core::SecretArray<32> key, const std::function<void()>& pause) {
  if (pause) pause();
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto whole = db::quick_check_file(path, std::span<const unsigned char>(key.view()));
    if (!whole) {
      log::warn(kTarget, "start-up integrity check could not run", {{"error", whole.error().message()}});
      return;
    }
    if (*whole) return;
    auto guard = db::lock_db_handle(db);
    if (!guard || !**guard || (**guard)->file_path() != path) {
      log::error(kTarget, "start-up integrity check failed: the database file is damaged; writes stopped");
      db::mark_database_damaged(true);
      return;
    }
    std::optional<core::SecretArray<32>> now;
    {
      auto k = keys.key.lock();
      if (k && **k) now.emplace((***k).view());
    }
    if (!now || same_key(*now, key)) {
      log::error(kTarget, "start-up integrity check failed: the database file is damaged; writes stopped");
      db::stop_writes_on_damage(***guard);
      return;
    }
    std::ranges::copy(now->view(), key.data());
  }
  log::warn(kTarget, "start-up integrity check could not run", {{"error", "the database's key kept changing"}});
}

void spawn_integrity_check(db::DbHandle& db, shell::KeyHandle& keys, const std::filesystem::path& path,
                           const core::SecretArray<32>& key, std::function<void()> pause) {
  auto db_ref = db.weak_from_this().lock();
  auto keys_ref = keys.weak_from_this().lock();
  if (!db_ref || !keys_ref) {
    check_integrity(db, keys, path, key.clone(), pause);
    return;
  }
  auto& p = pending_snapshots();
  {
    std::lock_guard l(p.mutex);
    ++p.running;
  }
  auto held = std::make_shared<core::SecretArray<32>>(key.clone());
  // A thread of its own rather than the runtime: it reads the whole file, and must
  // not hold a pool thread for that long.
  try {
  std::thread([db_ref = std::move(db_ref), keys_ref = std::move(keys_ref), path, held = std::move(held),
               pause = std::move(pause)] {
    PendingDone done;
    try {
      check_integrity(*db_ref, *keys_ref, path, held->clone(), pause);
    } catch (const std::exception& e) {
      log::error(kTarget, "start-up integrity check stopped", {{"error", e.what()}});
    }
  }).detach();
  } catch (const std::system_error& e) {
    log::warn(kTarget, "start-up integrity check not started", {{"error", e.what()}});
    {
      std::lock_guard l(p.mutex);
      --p.running;
    }
    p.done.notify_all();
  }
}

CommandResult db_open(shell::BootContext& boot, shell::UnlockSession& session, db::DbHandle& db, shell::KeyHandle& keys,
                      const shell::Environment& env) {
  auto guard = db::lock_db_handle(db);
  if (!guard) return fail(guard.error());
  auto& slot = **guard;
  if (slot) return state_reply("open");
  // After a wipe the master key in memory has no file any more; a database made
  // under it now could never be opened again.
  if (boot.wiped.load()) {
    log::error(kTarget, "db::open failed", {{"error", "all data was wiped; restart the program first"}});
    return fail(code(kDbOpenFailed));
  }
  auto key = choose_key(boot, session);
  if (!key) return fail(key.error());

  auto dir = core::ensure_data_dir();
  if (!dir) {
    log::error(kTarget, "failed to ensure data dir", {{"error", dir.error().message()}});
    return fail(code(kDbOpenFailed));
  }
  db::OpenInfo opened;
  // A new open is of a file no check has looked at yet (a restore may have replaced it).
  db::mark_database_damaged(false);
  auto conn = db::open(core::data_file_path(kDbFile), key->view(), std::span<const unsigned char>(boot.master_key.view()),
                       &opened);
  if (!conn) {
    const std::string cause = conn.error().message();
    log::error(kTarget, "db::open failed", {{"error", cause}});
    if (!folder_writable(*dir)) return fail(code(ErrorKind::data_folder_read_only));
    if (auto fault = fault_of(cause)) return fail(*fault);
    return fail(code(kDbOpenFailed));
  }
  if (auto u = db::get_or_create_user(*conn); !u)
    log::error(kTarget, "get_or_create_user failed during db_open", {{"error", u.error().message}});
  if (auto d = db::drain_boot_events(*conn); !d)
    log::warn(kTarget, "drain_boot_events failed during db_open", {{"error", d.error().message()}});
  reconcile_floor(env.floor_sync, *conn, boot);
  slot = std::move(*conn);
  // Opened after the writer, which made the file whole (converted, migrated).
  db::open_reader(db, *guard, key->view());

  {
    auto k = keys.key.lock();
    if (!k) return fail(internal());
    **k = key->clone();
  }
  // A database this open created holds nothing worth a snapshot or a check yet.
  if (!opened.created) spawn_integrity_check(db, keys, slot->file_path(), *key, env.integrity_check_pause);
  if (!opened.created && db::is_backup_stale()) spawn_startup_snapshot(db, keys, env.startup_snapshot_pause);
  return state_reply("open");
}

CommandResult db_close(db::DbHandle& db, shell::KeyHandle& keys) {
  auto guard = db::lock_db_handle(db);
  if (!guard) return fail(guard.error());
  db::close_database(db, *guard);
  auto k = keys.key.lock();
  if (!k) return fail(internal());
  (**k).reset();
  return state_reply("closed");
}

}  // namespace

void wait_for_startup_snapshots() {
  auto& p = pending_snapshots();
  std::unique_lock l(p.mutex);
  p.done.wait(l, [&] { return p.running == 0; });
}

ipc_commands db_commands() {
  ipc_commands c;
  c.push_back(make_command("db_open", RunMode::dispatcher, db_open, State<shell::BootContext>{"boot"},
                           State<shell::UnlockSession>{"session"}, State<db::DbHandle>{"dbHandle"},
                           State<shell::KeyHandle>{"keyHandle"}, State<shell::Environment>{"environment"}));
  c.push_back(make_command("db_close", RunMode::in_place, db_close, State<db::DbHandle>{"dbHandle"},
                           State<shell::KeyHandle>{"keyHandle"}));
  c.push_back(make_command("db_status", RunMode::in_place, db_status, State<shell::BootContext>{"boot"},
                           State<shell::UnlockSession>{"session"}, State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
