// Conversion of a master key that an older build left in the data folder:
// master.key.enc as 0x00 "v10" | nonce (12) | AES-256-GCM ciphertext with its
// tag, holding the key's base64 text, under a session key that the older
// build's "Local State" keeps sealed for the current user (base64 of "DPAPI"
// followed by the sealed session key, at os_crypt.encrypted_key).
//
// The migration copies the old file to master.key.enc.electron-bak, re-seals
// the key in the current format over master.key.enc, and removes the older
// build's lockout file. Nothing is written before the backup; a failure leaves
// master.key.enc as it was. The session key, the decrypted text and the decoded
// key are wiped on every path.
//
// Runs only at start-up, on the main thread, after load_or_create failed.
#pragma once
#include <expected>
#include <string_view>

#include "crypto/crypto_error.hpp"
#include "keys/master_key.hpp"

namespace tobrink::crypto {

inline constexpr std::string_view kLocalStateFileName = "Local State";
inline constexpr std::string_view kOlderBuildBackupFileName = "master.key.enc.electron-bak";
inline constexpr std::string_view kLegacyLockoutFileName = "unlock-attempts.json";
inline constexpr std::string_view kLegacyKeyLogTarget = "tobrink_lib::crypto::electron_migrate";

// True when the data folder's master.key.enc reads and begins 0x00 "v10".
bool is_older_build_key_file();

// Converts the older build's key; on success master.key.enc holds it in the
// current format.
std::expected<LoadedMasterKey, CryptoError> migrate_older_build_key();
// The same with the protection answer taken from `probe`.
std::expected<LoadedMasterKey, CryptoError> migrate_older_build_key(ProtectionProbe probe);

}  // namespace tobrink::crypto
