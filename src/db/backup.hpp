// Snapshots of the database in the data folder's "backups" folder, keyed with the
// live database's key. Regular snapshots are swept to the seven newest; safety
// snapshots (taken before a restore) are never deleted by the program. Every
// operation runs on the caller's connection under its hold of dbHandle, except a
// PinnedSnapshot, which reads through a connection of its own.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/clock.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "db/db_error.hpp"

namespace tobrink::db {

inline constexpr const char* kBackupFolder = "backups";
inline constexpr const char* kRegularPrefix = "tobrink-";
inline constexpr const char* kSafetyPrefix = "tobrink-pre-restore-";
inline constexpr std::size_t kKeepRegularSnapshots = 7;
inline constexpr std::chrono::seconds kBackupStaleAfter{72'000};

using OptionalKey = std::optional<std::span<const unsigned char>>;

std::filesystem::path backup_dir();
DbResult<std::filesystem::path> ensure_backup_dir();
bool is_backup_file_name(std::string_view file_name);
// "%Y%m%dT%H%M%S.mmmZ" of an instant.
std::string snapshot_time_text(core::TimePoint instant);

// Written as "<target>.tmp", fsynced and renamed into place, so the target's name
// only ever holds a complete snapshot.
DbResult<void> write_snapshot(Connection& conn, const std::filesystem::path& target, OptionalKey key);
DbResult<std::filesystem::path> run_backup(Connection& conn, OptionalKey key);
DbResult<std::filesystem::path> take_safety_snapshot(Connection& conn, OptionalKey key);
bool is_backup_stale();
// Deletes regular snapshots past the newest kKeepRegularSnapshots.
void sweep_regular_snapshots();
// The path of a new snapshot, or nothing when the newest one is fresh.
DbResult<std::optional<std::filesystem::path>> auto_backup_if_stale(Connection& conn, OptionalKey key);
// A regular snapshot read through a connection of its own. pin() opens the database
// file with the key and starts one read transaction: the database is in WAL mode, so
// the live connection goes on writing while the snapshot holds exactly the state
// pinned. Pin under dbHandle (the state and key are then the handle's); write() needs
// no lock of the caller's. Used by one thread at a time.
// prepare() does the slow part of pin() (the connection, its key, the target file)
// and start_read() the rest, so that only start_read() need run under dbHandle.
class PinnedSnapshot {
 public:
  static DbResult<PinnedSnapshot> pin(const std::filesystem::path& database, std::span<const unsigned char> key);
  static DbResult<PinnedSnapshot> prepare(const std::filesystem::path& database, std::span<const unsigned char> key);
  DbResult<void> start_read();
  PinnedSnapshot(PinnedSnapshot&& other) noexcept
      : conn_(std::move(other.conn_)),
        target_(std::exchange(other.target_, {})),
        written_(std::exchange(other.written_, true)) {}
  PinnedSnapshot& operator=(PinnedSnapshot&&) = delete;
  ~PinnedSnapshot();
  // Exports the pinned state to the snapshot's file (the path); older snapshots
  // stay until sweep_regular_snapshots().
  DbResult<std::filesystem::path> write();
  const std::filesystem::path& target() const { return target_; }

 private:
  PinnedSnapshot(Connection conn, std::filesystem::path target) : conn_(std::move(conn)), target_(std::move(target)) {}
  Connection conn_;
  std::filesystem::path target_;
  bool written_ = false;
};

DbResult<void> verify_snapshot_key(const std::filesystem::path& path, OptionalKey key);
// Whether every page of a snapshot reads under the key (SQLite's quick check): a copy
// damaged past its first pages still opens, so the key check alone cannot tell. Fails
// as verify_snapshot_key does when the key does not open the schema.
DbResult<bool> snapshot_is_whole(const std::filesystem::path& path, OptionalKey key);

struct SnapshotInfo {
  std::string path;
  std::string file_name;
  std::string kind;  // "regular" or "safety"
  uint64_t size_bytes = 0;
  std::string modified_at;
};

json::Value to_json(const SnapshotInfo& s);

std::optional<SnapshotInfo> snapshot_list_entry(const std::filesystem::directory_entry& entry);

// ATTACH of `target` as an encrypted database under `alias`, sqlcipher_export into
// it, then DETACH whatever the export gave. A failed export deletes the target.
// Shared by snapshots and the plaintext conversion; path and key are bound.
// `export_done`, when given, tells whether the target is complete (also when only
// the DETACH failed). `caller_syncs`: the target is written without a journal and
// without syncs (a snapshot is written under a temporary name and synced once by
// its caller before it takes its name); otherwise every table's commit is durable.
SqlResult<void> export_keyed(Connection& conn, const std::filesystem::path& target, std::string_view alias,
                             std::span<const unsigned char> key, bool* export_done = nullptr,
                             bool caller_syncs = false);

}  // namespace tobrink::db
