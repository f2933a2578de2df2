// The password derivations that the unlock and password commands run: the verifier,
// its check and the password database key, at the stored-format Argon2id costs.
// Tests may lower the costs for the whole process with for_testing::set_hash_params,
// so the password paths can be walked without 64 MiB per call; the program never
// calls it, and nothing made under other costs opens a real installation.
// Thread-safe.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "crypto/key_derivation.hpp"

namespace tobrink::shell::unlock {

std::expected<crypto::PasswordVerifier, crypto::CryptoError> compute_verifier(std::string_view password,
                                                                              std::span<const std::uint8_t> install_salt);
std::expected<bool, crypto::CryptoError> verify_password(std::string_view password,
                                                         std::span<const std::uint8_t> stored_verifier,
                                                         std::span<const std::uint8_t> install_salt);
std::expected<crypto::DatabaseKey, crypto::CryptoError> derive_password_key(std::span<const std::uint8_t> master_key,
                                                                            std::span<const std::uint8_t> install_salt,
                                                                            std::string_view password);

namespace for_testing {
// nullopt returns to the stored-format costs.
void set_hash_params(std::optional<crypto::PasswordHashParams> params);
}  // namespace for_testing

}  // namespace tobrink::shell::unlock
