#include "services/password/rekey.hpp"

#include <filesystem>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/backup.hpp"
#include "db/local_user.hpp"
#include "db/security_events.hpp"
#include "db/settings.hpp"

namespace tobrink::services::password {

namespace {

constexpr const char* kRekeyNoKey =
    "rekey_db: connection was opened without a SQLCipher key (plaintext DB) — PRAGMA rekey cannot encrypt it";
constexpr const char* kRekeyFailed = "rekey_db: PRAGMA rekey failed";
constexpr const char* kRekeyRestoreFailed =
    "rekey_db: database opens under neither key after a failed rekey — restore from backup";
constexpr const char* kRekeyNotApplied = "the database file does not open under the new key";
constexpr const char* kBackupWritten = "post-rekey backup written under the new key";
constexpr const char* kBackupFailed =
    "post-rekey backup failed — snapshots taken before this password change cannot be restored";

std::string pragma_text(const char* name, std::span<const unsigned char> key) {
  core::SecretString text = db::raw_key_text(key);
  std::string sql;
  sql.reserve(text.view().size() + 32);  // no reallocation leaves a copy of the key behind
  sql = std::string_view("PRAGMA ");
  sql += name;
  sql += " = \"";
  sql.append(text.view());
  sql += "\";";
  return sql;
}

core::Result<void> run_rekey_pragma(db::Connection& conn, std::span<const unsigned char> key) {
  // The rewrite of every page sees no statement of ours left prepared.
  conn.clear_statement_cache();
  std::string sql = pragma_text("rekey", key);
  auto r = conn.execute_batch(sql);
  core::secure_wipe(sql);
  return r;
}

// Whether the file opens under `key` on a connection of its own.
bool file_opens_under(const std::filesystem::path& path, std::span<const unsigned char> key) {
  return db::verify_snapshot_key(path, key).has_value();
}

}  // namespace

std::optional<core::Status> rekey_refusal(db::DbHandle& db, HeldKey& held) {
  auto guard = db::lock_db_handle(db);
  if (!guard) return core::Status::internal();
  if (!**guard) return core::Status::db_not_open();
  auto key = held.lock();
  if (!key) return core::Status::internal();
  if (!**key) {
    log::error(kTarget, kRekeyNoKey);
    return core::Status::of(core::Code::db_not_encrypted);
  }
  return std::nullopt;
}

// SQLCipher answers "ok" to a rekey that could not rewrite the file (another
// connection writing, an I/O error) and then writes pages under the new key over a
// file still under the old one, so the result is checked on a connection of its own
// and a refused rekey is undone on this one before it is used again.
core::Result<crypto::DatabaseKey> rekey(db::DbHandle& db, HeldKey& held, const crypto::DatabaseKey& new_key) {
  auto guard = db::lock_db_handle(db);
  if (!guard) return std::unexpected(core::Status::internal());
  auto& slot = **guard;
  if (!slot) return std::unexpected(core::Status::db_not_open());
  auto key = held.lock();
  if (!key) return std::unexpected(core::Status::internal());
  if (!**key) {
    log::error(kTarget, kRekeyNoKey);
    return std::unexpected(core::Status::of(core::Code::db_not_encrypted));
  }
  crypto::DatabaseKey previous = (**key)->clone();
  db::Connection& conn = *slot;
  // The rewrite needs the file to itself, and the reader then opens under the key
  // the file is left with.
  db::close_reader(db);
  if (auto r = run_rekey_pragma(conn, new_key.view()); !r) {
    log::error(kTarget, kRekeyFailed, {{"error", r.error().detail}});
    db::open_reader(db, *guard, previous.view());
    return std::unexpected(core::Status::internal(r.error().detail));  // a full disk is told as such
  }
  const std::filesystem::path path = conn.file_path();
  if (!path.empty() && !file_opens_under(path, new_key.view())) {
    log::error(kTarget, kRekeyFailed, {{"error", kRekeyNotApplied}});
    // Puts this connection's writer back on the file's key, whether or not its
    // own rewrite gets through.
    (void)run_rekey_pragma(conn, previous.view());
    if (!file_opens_under(path, previous.view())) log::error(kTarget, kRekeyRestoreFailed);
    else db::open_reader(db, *guard, previous.view());
    return std::unexpected(core::Status::internal());
  }
  **key = new_key.clone();
  db::open_reader(db, *guard, new_key.view());
  return previous;
}

bool rekey_back(db::DbHandle& db, HeldKey& held, const crypto::DatabaseKey& previous, const char* failed_text) {
  auto r = rekey(db, held, previous);
  if (!r) log::error(kTarget, failed_text, {{"error", r.error().message()}});
  return r.has_value();
}

core::Result<void> record_password_event(db::DbHandle& db, std::string_view event_type) {
  auto guard = db::lock_db_handle(db);
  if (!guard) return std::unexpected(core::Status::other("db lock poisoned"));
  auto& slot = **guard;
  if (!slot) return std::unexpected(core::Status::other("db not open"));
  auto user = db::get_or_create_user(*slot);
  if (!user) return std::unexpected(db::to_status(user.error()));
  auto recorded = db::record_security_event(*slot, *user, event_type, std::nullopt, core::now_rfc3339_millis());
  if (!recorded) return std::unexpected(core::Status::other(std::move(recorded.error())));
  return {};
}

void post_rekey_backup(db::DbHandle& db, HeldKey& held) {
  std::optional<crypto::DatabaseKey> key;
  {
    auto k = held.lock();
    if (!k || !**k) return;
    key = (**k)->clone();
  }
  auto guard = db::lock_db_handle(db);
  if (!guard) return;
  auto& slot = **guard;
  if (!slot) return;
  auto snap = db::run_backup(*slot, std::span<const unsigned char>(key->view()));
  if (snap) log::info(kTarget, kBackupWritten, {{"path", snap->string()}});
  else log::warn(kTarget, kBackupFailed, {{"error", snap.error().message()}});
}

}  // namespace tobrink::services::password
