// AES-256-GCM with a 12-byte nonce and a detached 16-byte tag, for the small
// blobs of the protection layer and of the older build's key file. Pure
// functions over OpenSSL's EVP layer, safe on any thread.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/secret.hpp"

namespace tobrink::crypto {

inline constexpr std::size_t kAesKeyLen = 32;
inline constexpr std::size_t kGcmNonceLen = 12;
inline constexpr std::size_t kGcmTagLen = 16;

struct GcmSealed {
  std::vector<std::uint8_t> ciphertext;
  std::array<std::uint8_t, kGcmTagLen> tag{};
};

// Nothing when the key or nonce has the wrong length or the cipher refuses.
std::optional<GcmSealed> aes256_gcm_seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                         std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext);

// Nothing when the tag does not verify (wrong key, any altered byte) or the
// inputs have the wrong lengths. The plaintext lands in a wiping holder.
std::optional<core::SecretBytes> aes256_gcm_open(std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> nonce,
                                                 std::span<const std::uint8_t> aad,
                                                 std::span<const std::uint8_t> ciphertext,
                                                 std::span<const std::uint8_t> tag);

}  // namespace tobrink::crypto
