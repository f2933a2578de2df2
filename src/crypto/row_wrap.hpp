// Sealed field values: "enc:v1:" followed by the padded standard base64 of
// nonce (12 bytes) | GCM tag (16 bytes) | ciphertext, the value encrypted with
// AES-256-GCM under the 32-byte master key, no associated data. The empty text
// is never sealed; a text without the prefix is a value stored in the clear,
// and readers accept both forms.
// Pure functions with no shared state: safe on any thread at the same time.
// They log nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/aes_gcm.hpp"
#include "crypto/crypto_error.hpp"

namespace tobrink::crypto {

inline constexpr std::string_view kEncV1Prefix = "enc:v1:";
inline constexpr std::size_t kMasterKeyLen = 32;

using KeyView = std::span<const std::uint8_t>;

// Seals plaintext with a fresh random nonce. The empty text stays empty (any
// key). Errors: MasterKeyInvalid{32, key length}; AeadAuth when the cipher
// refuses (a plaintext over 2^36 bytes); MalformedWrap for a plaintext that is
// not valid UTF-8, which could never be opened again.
std::expected<std::string, CryptoError> wrap_enc_v1(KeyView key, std::string_view plaintext);

// Opens a sealed value; a value without the prefix comes back unchanged.
// Errors: MasterKeyInvalid{32, key length}, MalformedWrap (bad base64, fewer
// than 28 bytes, plaintext not UTF-8), AeadAuth (wrong key, altered bytes).
std::expected<std::string, CryptoError> maybe_decrypt(KeyView key, std::string_view value);

// Never fails: a sealed value that cannot be opened (no key, a key that is not
// 32 bytes, any error) gives the empty text; a clear value comes back as is.
std::string decrypt_or_empty(std::optional<KeyView> key, std::string_view value);

// Absent stays absent; a present value goes through decrypt_or_empty.
std::optional<std::string> decrypt_optional_or_empty(std::optional<KeyView> key,
                                                     std::optional<std::string_view> value);

// The text to store: an already sealed value unchanged and unchecked (never
// sealed twice), the empty text as is, anything else through wrap_enc_v1.
std::expected<std::string, CryptoError> seal_unless_wrapped(KeyView key, std::string_view value);

}  // namespace tobrink::crypto
