/*
 * Routes each password derivation by whether costs is set: a value goes to the for_testing
 * functions together with those costs, nullopt to the plain ones. Results and errors pass through
 * unchanged. A verifier must be checked at the costs it was computed with, since Argon2id gives a
 * different output for other costs.
 */
#include "shell/unlock/password_kdf.hpp"

namespace tobrink::shell::unlock {

std::expected<crypto::PasswordVerifier, crypto::CryptoError> compute_verifier(const PasswordCosts& costs,
                                                                              std::string_view password,
                                                                              std::span<const std::uint8_t> install_salt) {
  if (costs) return crypto::for_testing::compute_password_verifier(*costs, password, install_salt);
  return crypto::compute_password_verifier(password, install_salt);
}

// An error means the check could not be carried out, false that the password does not match, so
// callers test both layers. stored_verifier and install_salt have the same type, and swapping them
// would still compile.
std::expected<bool, crypto::CryptoError> verify_password(const PasswordCosts& costs, std::string_view password,
                                                         std::span<const std::uint8_t> stored_verifier,
                                                         std::span<const std::uint8_t> install_salt) {
  if (costs) return crypto::for_testing::verify_password(*costs, password, stored_verifier, install_salt);
  return crypto::verify_password(password, stored_verifier, install_salt);
}

std::expected<crypto::DatabaseKey, crypto::CryptoError> derive_password_key(const PasswordCosts& costs,
                                                                            std::span<const std::uint8_t> master_key,
                                                                            std::span<const std::uint8_t> install_salt,
                                                                            std::string_view password) {
  if (costs) return crypto::for_testing::derive_password_key(*costs, master_key, install_salt, password);
  return crypto::derive_password_key(master_key, install_salt, password);
}

}  // namespace tobrink::shell::unlock
