// wipe_all_data: erases everything the program keeps on this machine and drops
// the key material held in memory.
#include <shared_mutex>
#include <system_error>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/data_dir.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "db/backup.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::wipe";
constexpr const char* kConfirmation = "DELETE";
constexpr const char* kTokenMismatch = "confirmation_token_mismatch";

struct WipeAllDataArgs {
  std::string confirmation;
};

constexpr auto wipe_all_data_fields = [](auto& a, auto& f) { f.required("confirmation", a.confirmation); };
json::Status from_json(json::Input in, WipeAllDataArgs& out) {
  return json::read_fields(in, out, "WipeAllDataArgs", wipe_all_data_fields);
}

}  // namespace

bool wipe_remove_file(const fs::path& path, uint64_t& total) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    log::error(kTarget, "wipe: metadata failed", {{"error", ec.message()}, {"path", path.string()}});
    return false;
  }
  if (!fs::exists(status)) return true;
  const uint64_t size = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
  if (ec) {
    log::error(kTarget, "wipe: metadata failed", {{"error", ec.message()}, {"path", path.string()}});
    return false;
  }
  if (!fs::remove(path, ec) || ec) {
    log::error(kTarget, "wipe: remove_file failed", {{"error", ec.message()}, {"path", path.string()}});
    return false;
  }
  total += size;
  return true;
}

namespace {

uint32_t empty_folder(const fs::path& dir, uint64_t& total, const char* failure_message) {
  uint32_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code fec;
    if (!it->is_regular_file(fec) || fec) continue;
    const uint64_t size = it->file_size(fec);
    if (fec) continue;
    if (fs::remove(it->path(), fec) && !fec) {
      total += size;
      ++removed;
    } else {
      log::error(kTarget, failure_message, {{"path", it->path().string()}});
    }
  }
  fs::remove(dir, ec);  // only when empty
  return removed;
}

CommandResult wipe_all_data(WipeAllDataArgs args, db::DbHandle& db, shell::KeyHandle& keys, shell::BootContext& boot,
                            shell::UnlockSession& session) {
  if (args.confirmation != kConfirmation) return fail(invalid_input(kTokenMismatch));
  {
    auto guard = db::lock_db_handle(db);
    if (!guard) return fail(guard.error());
    db::close_database(db, *guard);
  }
  if (auto g = keys.key.lock()) (**g).reset();
  if (auto g = session.key.lock()) (**g).reset();
  {
    std::unique_lock<std::shared_mutex> l(boot.salt_mutex);
    boot.install_salt.reset();
  }
  {
    std::unique_lock<std::shared_mutex> l(boot.hash_mutex);
    boot.password_hash.reset();
  }
  // The master key in memory belongs to the files just removed: no database may be
  // created under it in this run.
  boot.wiped.store(true);

  uint64_t bytes = 0;
  auto file = [&](const char* name) { return wipe_remove_file(core::data_file_path(name), bytes); };
  json::ObjectWriter out;
  out.field("deletedDb", file("tobrink.db"));
  out.field("deletedDbWal", file("tobrink.db-wal"));
  out.field("deletedDbShm", file("tobrink.db-shm"));
  out.field("deletedMasterKey", file("master.key.enc"));
  out.field("deletedInstallSalt", file("sqlcipher-salt.bin"));
  out.field("deletedPasswordHash", file("sqlcipher-password-hash.bin"));
  // Leftovers that would keep old key material or data recoverable.
  for (const char* name : {"master.key.enc.tmp", "sqlcipher-salt.bin.tmp", "sqlcipher-password-hash.bin.tmp",
                           "sqlcipher-password-hash.bin.pending", "sqlcipher-password-hash.bin.pending.tmp",
                           "master.key.enc.electron-bak", "Local State", "tobrink.db.encrypting", "tobrink.db.restoring",
                           "unlock-attempts.json.tmp", "unlock-attempts-floor.bin.tmp", "pending-security-events.json.tmp"})
    file(name);
  out.field("deletedUnlockAttempts", file("unlock-attempts.json"));
  out.field("deletedUnlockAttemptsFloor", file("unlock-attempts-floor.bin"));
  out.field("deletedPendingEvents", file("pending-security-events.json"));
  out.field("deletedFallbackAck", file("sqlcipher-fallback-acknowledged-at.txt"));
  out.field("deletedTelemetryOptout", file("telemetry-opt-out"));
  file("crash-minidump-upload-opt-in");
  file("telemetry-opt-in");  // a fresh install starts without consent
  const uint32_t backups = empty_folder(db::backup_dir(), bytes, "wipe: remove backup failed");
  const uint32_t crashes = empty_folder(core::data_dir() / "crashes", bytes, "wipe: remove crash dump failed");
  out.field("deletedBackupFiles", backups);
  out.field("deletedCrashFiles", crashes);
  out.field("bytesFreed", bytes);
  log::info(kTarget, "wipe_all_data complete", {{"bytes_freed", bytes}, {"backups", backups}});
  return out.done();
}

}  // namespace

ipc_commands wipe_commands() {
  ipc_commands c;
  c.push_back(make_command("wipe_all_data", RunMode::task, wipe_all_data, Arg<WipeAllDataArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}, State<shell::KeyHandle>{"keyHandle"},
                           State<shell::BootContext>{"boot"}, State<shell::UnlockSession>{"session"}));
  return c;
}

}  // namespace tobrink::commands
