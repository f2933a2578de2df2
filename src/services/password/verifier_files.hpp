// The password verifier's files in the data folder. A password change writes the new
// verifier under a pending name before its re-key and puts it in place only after
// the re-key committed, so a stop anywhere in between leaves on disk a verifier for
// the password the database is on: the stored one before the re-key landed, the
// pending one after. Unlock tries both and settles which (see attempt_unlock).
// Each write goes through write_file_atomic; a failure is `other` with the file
// system's text. No locks; main thread.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/status.hpp"

#include "crypto/key_derivation.hpp"

namespace tobrink::services::password {

inline constexpr std::string_view kPendingVerifierFileName = "sqlcipher-password-hash.bin.pending";

// sqlcipher-password-hash.bin. Writing the pending verifier here puts it in place;
// a pending copy left behind then names the same password and is harmless.
core::Result<void> write_verifier(const crypto::PasswordVerifier& verifier);
core::Result<void> write_pending_verifier(const crypto::PasswordVerifier& verifier);
// The pending verifier; none when the file is absent or not 32 bytes long.
std::optional<crypto::PasswordVerifier> read_pending_verifier();
// Removes the pending verifier; an absent file counts as removed.
core::Result<void> discard_pending_verifier();

}  // namespace tobrink::services::password

namespace tobrink::services::password {

// What start-up found of a password command a stop left unfinished, and did about it.
enum class Settled {
  nothing,           // the files agree with the database (or cannot be told apart)
  password_removed,  // the database opens without the password: its verifiers went
  pending_promoted,  // the database is on the key of the only (pending) verifier
};

// Run before the key files are read at start-up. A password set writes its verifier
// under the pending name before the re-key and a removal deletes it after; the
// database opening with the master-only key therefore means no password is set,
// whatever verifiers are on disk, and a pending verifier alone beside a database
// that does not open so is the one its key came from.
Settled settle_password_files(std::span<const std::uint8_t> master_key);

// Whether a verifier or a pending one is on disk. Without either there is nothing to
// settle, no password to ask for, and the first window does not depend on the key.
bool password_files_present();

// Whether the database file opens under `key`. Read-write, so that a write-ahead log
// left by a stopped write is recovered first (a read-only open refuses to); only
// where nothing else has the file open (start-up, under the data folder's lock).
bool database_opens_with(const std::filesystem::path& db, std::span<const std::uint8_t> key);

}  // namespace tobrink::services::password
