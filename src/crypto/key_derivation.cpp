/*
 * Derives the database key from a master key, either by HKDF alone or with an Argon2id stretch of
 * a password mixed in, and computes and tests the password verifier. The password functions and
 * their for_testing twins forward to the same *_with helpers, which take the costs as a parameter,
 * so tests run the same checks and steps. Those helpers validate their inputs first, turn the
 * install salt into an Argon2 salt for the one use, then run Argon2id. The first error ends the
 * chain and goes back as a CryptoError value.
 */
#include "crypto/key_derivation.hpp"

#include <argon2.h>

#include "core/data_dir.hpp"
#include "crypto/random.hpp"
#include "crypto/row_wrap.hpp"

namespace tobrink::crypto {

namespace {

// Length of both Argon2 salts; another value would change the verifier and the password key.
constexpr std::size_t kArgon2SaltLen = 16;

std::unexpected<CryptoError> error_of(CryptoError::Kind kind) { return std::unexpected(CryptoError::of(kind)); }

std::expected<void, CryptoError> check_salt(std::span<const std::uint8_t> install_salt) {
  if (install_salt.size() != kInstallSaltLen)
    return std::unexpected(CryptoError::install_salt_invalid(kInstallSaltLen, install_salt.size()));
  return {};
}

std::expected<void, CryptoError> check_password(std::string_view password) {
  if (password.empty()) return error_of(CryptoError::Kind::PasswordEmpty);
  // Counts bytes, not characters: 1,024 ASCII letters pass, while 513 two-byte letters make 1,026
  // and fail.
  if (password.size() > kPasswordMaxBytes) return std::unexpected(CryptoError::password_too_long(kPasswordMaxBytes));
  return {};
}

// Argon2id of the password under `salt`, 32 bytes.
std::expected<core::SecretArray<32>, CryptoError> argon2id(const PasswordHashParams& params, std::string_view password,
                                                           std::span<const std::uint8_t> salt) {
  // out is fixed at 32 bytes and libargon2 writes outlen bytes, so a larger output_len would run
  // past its end.
  if (params.output_len != 32) return error_of(CryptoError::Kind::Argon2Failure);
  core::SecretArray<32> out;
  // Zeroing the context leaves the secret and associated data empty and the allocator callbacks
  // null, so libargon2 uses its own allocation.
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = params.output_len;
  // libargon2 only reads these; the password is not cleared (the caller owns it).
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  // check_password has capped the size at 1,024 before this point, so the narrowing loses nothing.
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = params.passes;
  ctx.m_cost = params.memory_kib;
  ctx.lanes = params.lanes;
  // The lane count affects the hash, the thread count only the speed.
  ctx.threads = params.lanes;
  ctx.version = params.version;
  // A flag that clears the password would write through the const_cast above into the caller's
  // memory.
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  // Costs outside libargon2's limits, such as zero passes, and a failed memory allocation also end
  // here as Argon2Failure.
  if (argon2_ctx(&ctx, Argon2_id) != ARGON2_OK) return error_of(CryptoError::Kind::Argon2Failure);
  return out;
}

// HKDF(install salt, no salt, label, 16): the Argon2 salt for one use.
std::expected<core::SecretBytes, CryptoError> argon2_salt(std::span<const std::uint8_t> install_salt,
                                                          std::string_view label) {
  // hkdf_sha256 treats the empty salt as 32 zero bytes. The label alone separates the verifier's
  // Argon2 salt from the key's.
  return hkdf_sha256(install_salt, std::span<const std::uint8_t>(), as_bytes(label), kArgon2SaltLen);
}

// Takes the whole HKDF result so that a call can be passed straight in. Its error goes through
// unchanged; bytes that from_span refuses become HkdfFailure.
std::expected<DatabaseKey, CryptoError> to_key(std::expected<core::SecretBytes, CryptoError> derived) {
  if (!derived) return std::unexpected(derived.error());
  auto key = DatabaseKey::from_span(derived->view());
  if (!key) return error_of(CryptoError::Kind::HkdfFailure);
  // *key is an lvalue, so without the move the return would ask for a copy of the key.
  return std::move(*key);
}

std::expected<PasswordVerifier, CryptoError> verifier_with(const PasswordHashParams& params,
                                                           std::string_view password,
                                                           std::span<const std::uint8_t> install_salt) {
  // The salt goes first: a 15-byte salt with an empty password reports InstallSaltInvalid. Both
  // checks run before the costly Argon2id.
  if (auto ok = check_salt(install_salt); !ok) return std::unexpected(ok.error());
  if (auto ok = check_password(password); !ok) return std::unexpected(ok.error());
  auto salt = argon2_salt(install_salt, kVerifierSaltLabel);
  if (!salt) return std::unexpected(salt.error());
  return argon2id(params, password, salt->view());
}

std::expected<bool, CryptoError> verify_with(const PasswordHashParams& params, std::string_view password,
                                             std::span<const std::uint8_t> stored_verifier,
                                             std::span<const std::uint8_t> install_salt) {
  auto computed = verifier_with(params, password, install_salt);
  if (!computed) return std::unexpected(computed.error());
  // A wrong password is a value of false, not an error. Callers must read the value: testing the
  // returned object itself only tells whether the computation succeeded.
  return constant_time_equal(computed->view(), stored_verifier);
}

std::expected<DatabaseKey, CryptoError> password_key_with(const PasswordHashParams& params,
                                                          std::span<const std::uint8_t> master_key,
                                                          std::span<const std::uint8_t> install_salt,
                                                          std::string_view password) {
  if (master_key.size() != kMasterKeyLen)
    return std::unexpected(CryptoError::master_key_invalid(kMasterKeyLen, master_key.size()));
  if (auto ok = check_salt(install_salt); !ok) return std::unexpected(ok.error());
  if (auto ok = check_password(password); !ok) return std::unexpected(ok.error());
  auto salt = argon2_salt(install_salt, kPasswordKeySaltLabel);
  if (!salt) return std::unexpected(salt.error());
  auto stretched = argon2id(params, password, salt->view());
  if (!stretched) return std::unexpected(stretched.error());
  // The stretched password takes HKDF's salt position and the master key is the input key. The
  // install salt reaches this key only through argon2_salt.
  return to_key(hkdf_sha256(master_key, stretched->view(), as_bytes(kPasswordKeyLabel), kDatabaseKeyLen));
}

}  // namespace

InstallSalt generate_install_salt() {
  InstallSalt salt{};
  fill_random(salt);
  return salt;
}

std::expected<void, std::error_code> write_install_salt(const InstallSalt& salt) {
  // The master-only key, the password key and the verifier all depend on this salt, so data keyed
  // under an overwritten salt does not open with the new one.
  return core::write_file_atomic(core::data_file_path(kInstallSaltFileName), salt);
}

std::expected<DatabaseKey, CryptoError> derive_master_only_key(std::span<const std::uint8_t> master_key,
                                                               std::span<const std::uint8_t> install_salt) {
  // The install salt goes straight into HKDF with no Argon2 step, so this path is cheap and its
  // only error is HkdfFailure.
  return to_key(hkdf_sha256(master_key, install_salt, as_bytes(kMasterOnlyKeyLabel), kDatabaseKeyLen));
}

std::expected<PasswordVerifier, CryptoError> compute_password_verifier(std::string_view password,
                                                                       std::span<const std::uint8_t> install_salt) {
  return verifier_with(kPasswordHashParams, password, install_salt);
}

std::expected<bool, CryptoError> verify_password(std::string_view password,
                                                 std::span<const std::uint8_t> stored_verifier,
                                                 std::span<const std::uint8_t> install_salt) {
  return verify_with(kPasswordHashParams, password, stored_verifier, install_salt);
}

std::expected<DatabaseKey, CryptoError> derive_password_key(std::span<const std::uint8_t> master_key,
                                                            std::span<const std::uint8_t> install_salt,
                                                            std::string_view password) {
  return password_key_with(kPasswordHashParams, master_key, install_salt, password);
}

void drop_secret_bytes(std::vector<std::uint8_t>& bytes) noexcept {
  core::secure_wipe(bytes.data(), bytes.size());
  bytes.clear();
  // clear() keeps the storage, so this pass also reaches bytes left beyond the old size: with size
  // 10 and capacity 16, the first wipe covers 10 and this one 16. It must come before
  // shrink_to_fit, which may free the memory.
  core::secure_wipe(bytes.data(), bytes.capacity());
  bytes.shrink_to_fit();
}

void drop_secret_bytes(std::string& text) noexcept { core::secure_wipe(text); }

namespace for_testing {

std::expected<PasswordVerifier, CryptoError> compute_password_verifier(const PasswordHashParams& params,
                                                                       std::string_view password,
                                                                       std::span<const std::uint8_t> install_salt) {
  // output_len must still be 32 here, or argon2id answers Argon2Failure.
  return verifier_with(params, password, install_salt);
}

std::expected<bool, CryptoError> verify_password(const PasswordHashParams& params, std::string_view password,
                                                 std::span<const std::uint8_t> stored_verifier,
                                                 std::span<const std::uint8_t> install_salt) {
  // The stored verifier has to come from the same costs; under others the result is false, not an
  // error.
  return verify_with(params, password, stored_verifier, install_salt);
}

std::expected<DatabaseKey, CryptoError> derive_password_key(const PasswordHashParams& params,
                                                            std::span<const std::uint8_t> master_key,
                                                            std::span<const std::uint8_t> install_salt,
                                                            std::string_view password) {
  // Other costs change only the stretch; the Argon2 salt and the HKDF labels stay those of
  // derive_password_key outside this namespace.
  return password_key_with(params, master_key, install_salt, password);
}

}  // namespace for_testing

}  // namespace tobrink::crypto
