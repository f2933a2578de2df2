#include "shell/unlock/password_kdf.hpp"

#include <mutex>

namespace tobrink::shell::unlock {

namespace {

std::mutex g_mutex;
std::optional<crypto::PasswordHashParams> g_params;

std::optional<crypto::PasswordHashParams> test_params() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_params;
}

}  // namespace

std::expected<crypto::PasswordVerifier, crypto::CryptoError> compute_verifier(std::string_view password,
                                                                              std::span<const std::uint8_t> install_salt) {
  if (auto p = test_params()) return crypto::for_testing::compute_password_verifier(*p, password, install_salt);
  return crypto::compute_password_verifier(password, install_salt);
}

std::expected<bool, crypto::CryptoError> verify_password(std::string_view password,
                                                         std::span<const std::uint8_t> stored_verifier,
                                                         std::span<const std::uint8_t> install_salt) {
  if (auto p = test_params()) return crypto::for_testing::verify_password(*p, password, stored_verifier, install_salt);
  return crypto::verify_password(password, stored_verifier, install_salt);
}

std::expected<crypto::DatabaseKey, crypto::CryptoError> derive_password_key(std::span<const std::uint8_t> master_key,
                                                                            std::span<const std::uint8_t> install_salt,
                                                                            std::string_view password) {
  if (auto p = test_params()) return crypto::for_testing::derive_password_key(*p, master_key, install_salt, password);
  return crypto::derive_password_key(master_key, install_salt, password);
}

namespace for_testing {

void set_hash_params(std::optional<crypto::PasswordHashParams> params) {
  std::lock_guard<std::mutex> l(g_mutex);
  g_params = params;
}

}  // namespace for_testing

}  // namespace tobrink::shell::unlock
