// The master key store: the 32-byte root key of everything encrypted, kept in
// the data folder's "master.key.enc". Mode byte 0x00: the key's base64 text
// sealed for the current user by the protection layer (platform/protect, our
// DPAPI stand-in). Mode 0x01, the plaintext fallback: the 32 raw bytes, written
// only when that layer could not work.
//
// The file is written only when a key is created (and when an older build's key
// is converted, legacy_key.hpp); loading never writes. Every failure, file-system
// ones included, is CryptoError Dpapi, except a wrong key length
// (MasterKeyInvalid). Copies of the key, the unsealed text and the decoded bytes
// are wiped.
//
// load_or_create runs once at start-up (on a thread of its own, beside the rest
// of the start: a first start's key files are synced meanwhile); probe_dpapi is
// safe on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/secret.hpp"
#include "crypto/crypto_error.hpp"
#include "crypto/row_wrap.hpp"

namespace tobrink::crypto {

inline constexpr std::string_view kMasterKeyFileName = "master.key.enc";
inline constexpr std::uint8_t kMasterKeyModeSealed = 0x00;
inline constexpr std::uint8_t kMasterKeyModePlaintext = 0x01;
inline constexpr std::string_view kMasterKeyLogTarget = "tobrink_lib::crypto::master_key";
inline constexpr std::string_view kPlaintextFallbackWarning =
    "master key written in PLAINTEXT-FALLBACK mode (DPAPI unavailable) — key material is NOT encrypted at rest";

enum class MasterKeyMode { Sealed, PlaintextFallback };

// "safeStorage" or "plaintext-fallback", as logs show the mode.
std::string_view status_text(MasterKeyMode mode);

using MasterKey = core::SecretArray<kMasterKeyLen>;

struct LoadedMasterKey {
  MasterKey key;
  bool plaintext_fallback = false;

  MasterKeyMode mode() const {
    return plaintext_fallback ? MasterKeyMode::PlaintextFallback : MasterKeyMode::Sealed;
  }
};

// What goes into master.key.enc. Wiping, since the fallback form holds the key.
struct MasterKeyFileContent {
  core::SecretBytes bytes;
  bool plaintext_fallback = false;
};

// Answers whether the protection layer works; probe_dpapi in production.
using ProtectionProbe = bool (*)();

// Loads the key from master.key.enc, or creates one when the file does not
// exist (creating the data folder too). Never replaces an existing file.
std::expected<LoadedMasterKey, CryptoError> load_or_create();
// The same with the protection answer taken from `probe` (asked only when a key
// is created).
std::expected<LoadedMasterKey, CryptoError> load_or_create(ProtectionProbe probe);

// The protection layer with this store's error kind.
std::expected<std::vector<std::uint8_t>, CryptoError> dpapi_protect(std::span<const std::uint8_t> bytes);
std::expected<core::SecretBytes, CryptoError> dpapi_unprotect(std::span<const std::uint8_t> blob);

// Once per process: does sealing and unsealing work for this user?
bool probe_dpapi();

// 0x01 | key when protection is unavailable, else 0x00 | the sealed base64 text.
std::expected<MasterKeyFileContent, CryptoError> encode_master_key_file(std::span<const std::uint8_t, kMasterKeyLen> key,
                                                                        bool dpapi_available);

// The key file's own writer: through "<path>.tmp" (a stale one is removed first,
// then created exclusively), write, fsync, rename. A reader sees the old or the
// new content; a failure leaves no temporary file behind and is logged.
std::expected<void, CryptoError> atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The whole file into a wiping holder.
std::expected<core::SecretBytes, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace tobrink::crypto
