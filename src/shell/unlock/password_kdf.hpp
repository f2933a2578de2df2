// The password derivations that the unlock and password commands run: the verifier,
// its check and the password database key, at the Argon2id costs the caller hands
// over. The program always hands over the stored-format costs (nullopt, from its
// environment); tests hand over lower ones so the password paths can be walked
// without 64 MiB per call, and nothing made under other costs opens a real
// installation.
// Thread-safe.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "crypto/key_derivation.hpp"

namespace tobrink::shell::unlock {

// nullopt: the stored-format costs (crypto::kPasswordHashParams).
using PasswordCosts = std::optional<crypto::PasswordHashParams>;

std::expected<crypto::PasswordVerifier, crypto::CryptoError> compute_verifier(const PasswordCosts& costs,
                                                                              std::string_view password,
                                                                              std::span<const std::uint8_t> install_salt);
std::expected<bool, crypto::CryptoError> verify_password(const PasswordCosts& costs, std::string_view password,
                                                         std::span<const std::uint8_t> stored_verifier,
                                                         std::span<const std::uint8_t> install_salt);
std::expected<crypto::DatabaseKey, crypto::CryptoError> derive_password_key(const PasswordCosts& costs,
                                                                            std::span<const std::uint8_t> master_key,
                                                                            std::span<const std::uint8_t> install_salt,
                                                                            std::string_view password);

}  // namespace tobrink::shell::unlock
