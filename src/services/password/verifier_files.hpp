// The password verifier's files in the data folder. A password change writes the new
// verifier under a pending name before its re-key and puts it in place only after
// the re-key committed, so a stop anywhere in between leaves on disk a verifier for
// the password the database is on: the stored one before the re-key landed, the
// pending one after. Unlock tries both and settles which (see attempt_unlock).
// Each write goes through write_file_atomic; a failure is `other` with the file
// system's text. No locks; main thread.
#pragma once
#include <optional>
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
