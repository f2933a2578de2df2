// The database key chain. Without a master password the database key is the
// master-only key: HKDF-SHA256 over the master key with the install salt. With
// one it is the password key: HKDF over the master key, salted with the
// Argon2id stretch of the password. A separate Argon2id verifier, stored on
// disk, tests an offered password without opening the database; the verifier
// and the key use different Argon2 salts, and the key also needs the master key.
//
// Every label, length and cost below is part of the stored format: a database
// keyed under one set of values opens under no other. The costs are the single
// constant record kPasswordHashParams; no production entry point takes others.
//
// Pure functions with no shared state, safe on any thread; they log nothing.
// Results are owned by the caller and wipe themselves; so do the intermediate
// values.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/secret.hpp"
#include "crypto/crypto_error.hpp"
#include "crypto/primitives.hpp"

namespace tobrink::crypto {

inline constexpr std::size_t kInstallSaltLen = 16;
inline constexpr std::size_t kPasswordVerifierLen = 32;
inline constexpr std::size_t kDatabaseKeyLen = 32;
inline constexpr std::size_t kPasswordMaxBytes = 1024;

inline constexpr std::string_view kInstallSaltFileName = "sqlcipher-salt.bin";
inline constexpr std::string_view kPasswordHashFileName = "sqlcipher-password-hash.bin";

// HKDF info labels.
inline constexpr std::string_view kMasterOnlyKeyLabel = "tobrink-sqlcipher-v1";
inline constexpr std::string_view kPasswordKeySaltLabel = "tobrink-sqlcipher-v1-pw-derive";
inline constexpr std::string_view kPasswordKeyLabel = "tobrink-sqlcipher-v1-pw";
inline constexpr std::string_view kVerifierSaltLabel = "tobrink-sqlcipher-v1-pw-verify";

// Argon2id costs; no secret key and no associated data.
struct PasswordHashParams {
  std::uint32_t version;     // 0x13
  std::uint32_t memory_kib;  // 1 KiB blocks
  std::uint32_t passes;
  std::uint32_t lanes;
  std::uint32_t output_len;
};
inline constexpr PasswordHashParams kPasswordHashParams{0x13, 65536, 3, 1, 32};

using InstallSalt = std::array<std::uint8_t, kInstallSaltLen>;
using DatabaseKey = core::SecretArray<kDatabaseKeyLen>;
using PasswordVerifier = core::SecretArray<kPasswordVerifierLen>;

// 16 fresh bytes from the thread's secure generator.
InstallSalt generate_install_salt();

// The salt as the whole content of the data folder's sqlcipher-salt.bin,
// through the shared tear-free writer.
std::expected<void, std::error_code> write_install_salt(const InstallSalt& salt);

// HKDF(ikm = master key, salt = install salt, info = "tobrink-sqlcipher-v1"), 32 bytes.
std::expected<DatabaseKey, CryptoError> derive_master_only_key(std::span<const std::uint8_t> master_key,
                                                               std::span<const std::uint8_t> install_salt);

// Argon2id of the password's UTF-8 bytes, salted with
// HKDF(install salt, no salt, "tobrink-sqlcipher-v1-pw-verify", 16).
// Checks, in order: salt of 16 bytes (InstallSaltInvalid), password of 1 to
// 1,024 bytes (PasswordEmpty, PasswordTooLong); then HkdfFailure, Argon2Failure.
std::expected<PasswordVerifier, CryptoError> compute_password_verifier(std::string_view password,
                                                                       std::span<const std::uint8_t> install_salt);

// Recomputes the verifier (its errors pass through) and compares it with the
// stored one in constant time; a stored verifier of another length is false.
std::expected<bool, CryptoError> verify_password(std::string_view password,
                                                 std::span<const std::uint8_t> stored_verifier,
                                                 std::span<const std::uint8_t> install_salt);

// HKDF(ikm = master key, salt = Argon2id(password, HKDF(install salt, no salt,
// "tobrink-sqlcipher-v1-pw-derive", 16)), info = "tobrink-sqlcipher-v1-pw"), 32 bytes.
// Checks, in order: master key of 32 bytes (MasterKeyInvalid), salt, password.
std::expected<DatabaseKey, CryptoError> derive_password_key(std::span<const std::uint8_t> master_key,
                                                            std::span<const std::uint8_t> install_salt,
                                                            std::string_view password);

// Wipes every byte in use and the whole reserved capacity, then releases it.
void drop_secret_bytes(std::vector<std::uint8_t>& bytes) noexcept;
void drop_secret_bytes(std::string& text) noexcept;

// The same derivations under other Argon2id costs, so tests can walk the
// password paths without 64 MiB per call. Never for stored data: nothing the
// program writes opens under keys made here.
namespace for_testing {
std::expected<PasswordVerifier, CryptoError> compute_password_verifier(const PasswordHashParams& params,
                                                                       std::string_view password,
                                                                       std::span<const std::uint8_t> install_salt);
std::expected<bool, CryptoError> verify_password(const PasswordHashParams& params, std::string_view password,
                                                 std::span<const std::uint8_t> stored_verifier,
                                                 std::span<const std::uint8_t> install_salt);
std::expected<DatabaseKey, CryptoError> derive_password_key(const PasswordHashParams& params,
                                                            std::span<const std::uint8_t> master_key,
                                                            std::span<const std::uint8_t> install_salt,
                                                            std::string_view password);
}  // namespace for_testing

}  // namespace tobrink::crypto
