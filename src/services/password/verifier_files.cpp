/*
 * Writes, reads and removes the stored password verifier and its pending copy, and works out at
 * start-up which of them fits the database. The deciding test is a trial open:
 * settle_password_files derives the key the database has without a password, asks
 * database_opens_with about it, and then either removes the verifiers or looks at which files
 * exist. The file helpers share one shape of failure, a status carrying the file system's text.
 * Whatever cannot be read or derived ends settling with the verifier files left as they are.
 */
#include "services/password/verifier_files.hpp"

#include <filesystem>

#include "core/data_dir.hpp"
#include "core/log.hpp"
#include "db/backup.hpp"
#include "db/connection.hpp"
#include "db/settings.hpp"
#include "keys/master_key.hpp"

namespace tobrink::services::password {

namespace {

std::filesystem::path pending_path() { return core::data_file_path(kPendingVerifierFileName); }

core::Result<void> written(std::expected<void, std::error_code> w) {
  if (!w) return std::unexpected(core::Status::other(w.error().message()));
  return {};
}

}  // namespace

core::Result<void> write_verifier(const crypto::PasswordVerifier& verifier) {
  return written(core::write_file_atomic(core::data_file_path(crypto::kPasswordHashFileName), verifier.view()));
}

core::Result<void> write_pending_verifier(const crypto::PasswordVerifier& verifier) {
  return written(core::write_file_atomic(pending_path(), verifier.view()));
}

// An absent file, one whose existence cannot be checked, one that cannot be read and one of the
// wrong length all come back as none, so a caller cannot tell them apart.
std::optional<crypto::PasswordVerifier> read_pending_verifier() {
  std::error_code ec;
  if (!std::filesystem::exists(pending_path(), ec)) return std::nullopt;
  auto bytes = crypto::read_whole_file(pending_path());
  if (!bytes) return std::nullopt;
  return crypto::PasswordVerifier::from_span(bytes->view());
}

core::Result<void> discard_pending_verifier() {
  std::error_code ec;
  // Removing an absent file sets no error code, so only a real failure takes the branch below.
  std::filesystem::remove(pending_path(), ec);
  if (ec) return written(std::unexpected(ec));
  core::sync_parent_dir(pending_path());
  return {};
}

namespace {

constexpr const char* kSettleTarget = "tobrink_lib::commands::password";

bool present(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

core::Result<void> remove_file(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
  if (ec) return written(std::unexpected(ec));
  core::sync_parent_dir(p);
  return {};
}

}  // namespace

// SQLCipher accepts a key without checking it; a wrong one shows only when a page is read, hence
// the count over sqlite_master at the end of the chain. The chain stops at its first failed step,
// and the connection is closed either way.
bool database_opens_with(const std::filesystem::path& db, std::span<const std::uint8_t> key) {
  auto conn = db::Connection::open(db, db::Connection::Mode::ReadWrite);
  if (!conn) return false;
  // Another connection may be recovering the log a kill left: wait for it rather than
  // take "busy" for "does not open".
  bool opens = conn->query_row("PRAGMA busy_timeout = 10000", {}, [](const db::Row& r) { return r.get_i64(0); })
                   .has_value() &&
               db::set_cipher_compatibility(*conn).has_value() &&
               db::apply_key(*conn, std::span<const unsigned char>(key.data(), key.size())).has_value() &&
               conn->query_row("SELECT count(*) FROM sqlite_master", {}, [](const db::Row& r) { return r.get_i64(0); })
                   .has_value();
  (void)conn->close();
  return opens;
}

bool password_files_present() {
  return present(core::data_file_path(crypto::kPasswordHashFileName)) || present(pending_path());
}

Settled settle_password_files(std::span<const std::uint8_t> master_key) {
  const auto db_path = core::data_file_path("tobrink.db");
  const auto hash_path = core::data_file_path(crypto::kPasswordHashFileName);
  const bool has_hash = present(hash_path);
  if (!password_files_present()) return Settled::nothing;
  std::error_code ec;
  // An empty file would open under whichever key is tried, since SQLite takes it for a new
  // database, and the verifiers would be removed on that false evidence. On an error file_size
  // answers a huge number rather than 0, so ec is asked last.
  if (!std::filesystem::exists(db_path, ec) || std::filesystem::file_size(db_path, ec) == 0 || ec)
    return Settled::nothing;
  auto salt = crypto::read_whole_file(core::data_file_path(crypto::kInstallSaltFileName));
  // Without a 16-byte salt the master-only key cannot be derived, and a failed trial would then
  // say nothing about a password.
  if (!salt || salt->size() != 16) return Settled::nothing;
  auto master_only = crypto::derive_master_only_key(master_key, salt->view());
  if (!master_only) return Settled::nothing;
  if (database_opens_with(db_path, master_only->view())) {
    // Asking for a password that the database does not need would protect nothing.
    log::warn(kSettleTarget, "start-up: the database has no password; removing the verifier an unfinished password "
                             "command left behind");
    // A pending file that stays does not change the answer: the next start finds it, sees the
    // database open with the same key and tries again.
    if (auto r = remove_file(pending_path()); !r)
      log::error(kSettleTarget, "start-up: failed to remove the pending password_hash", {{"error", r.error().message()}});
    if (auto r = remove_file(hash_path); !r) {
      log::error(kSettleTarget, "start-up: failed to remove the password_hash", {{"error", r.error().message()}});
      return Settled::nothing;
    }
    return Settled::password_removed;
  }
  // The everyday state also ends here: a stored verifier, and a database that needs its password.
  if (has_hash) return Settled::nothing;  // a change: unlock tries both
  auto pending = read_pending_verifier();
  if (!pending) return Settled::nothing;
  // The stored file is written before the pending one is discarded. A stop in between leaves two
  // equal copies, while the other order could leave none for a database that needs a password.
  if (auto w = write_verifier(*pending); !w) {
    log::error(kSettleTarget, "start-up: failed to put the pending password_hash in place", {{"error", w.error().message()}});
    return Settled::nothing;
  }
  log::warn(kSettleTarget, "start-up: finished an unfinished password set; its verifier is now the stored one");
  (void)discard_pending_verifier();
  return Settled::pending_promoted;
}

}  // namespace tobrink::services::password
