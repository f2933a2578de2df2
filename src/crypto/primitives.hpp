// Hashes, MACs, key derivation and byte-text helpers over OpenSSL's EVP layer.
// Pure functions, safe on any thread. A refusal of OpenSSL where the input
// cannot be the cause (an allocation failure, a missing algorithm) throws
// ProgrammingError; input-dependent failures are returned.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.hpp"
#include "crypto/crypto_error.hpp"

namespace tobrink::crypto {

inline constexpr std::size_t kSha256Len = 32;
// RFC 5869: at most 255 blocks of the hash's length.
inline constexpr std::size_t kHkdfMaxLen = 255 * kSha256Len;

using Sha256Digest = std::array<std::uint8_t, kSha256Len>;

// The bytes of a text, for the functions below.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> bytes);

// RFC 5869 HKDF with HMAC-SHA256. An absent salt and an empty salt both mean 32
// zero bytes. out_len must be 1 to kHkdfMaxLen, else HkdfFailure.
std::expected<core::SecretBytes, CryptoError> hkdf_sha256(std::span<const std::uint8_t> ikm,
                                                          std::optional<std::span<const std::uint8_t>> salt,
                                                          std::span<const std::uint8_t> info, std::size_t out_len);

// Equal length and equal bytes; the time taken depends on the length only.
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// Two lower-case digits per byte, the more significant first.
std::string hex_encode(std::span<const std::uint8_t> bytes);

struct HexError {
  enum class Kind { OddLength, InvalidCharacter };
  Kind kind;
  std::uint8_t character = 0;  // InvalidCharacter: the offending byte
  std::size_t index = 0;       // and its position, counted from 0

  // "Odd number of digits", or "Invalid character 'x' at position 1".
  std::string message() const;
  friend bool operator==(const HexError&, const HexError&) = default;
};

// Digits of either case, nothing else: no whitespace, no "0x".
std::expected<std::vector<std::uint8_t>, HexError> hex_decode(std::string_view text);
// For key material given as hex: the bytes land straight in a wiping holder.
std::expected<core::SecretBytes, HexError> hex_decode_secret(std::string_view text);

}  // namespace tobrink::crypto
