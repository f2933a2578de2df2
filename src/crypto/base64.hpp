// Standard base64 (alphabet A-Z a-z 0-9 + /, "=" padding), strict when reading:
// the length must be a multiple of 4, padding must be canonical, the unused
// bits of the last symbol must be zero, and no whitespace or other character is
// accepted. Pure functions, safe on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.hpp"

namespace tobrink::crypto {

struct Base64Error {
  enum class Kind {
    InvalidLength,      // offset holds the input length
    InvalidByte,        // a byte outside the alphabet, or "=" where padding cannot be
    InvalidLastSymbol,  // the last symbol carries non-zero unused bits
    InvalidPadding,     // padding missing or not canonical
  };
  Kind kind;
  std::size_t offset = 0;
  std::uint8_t byte = 0;

  std::string message() const;
  friend bool operator==(const Base64Error&, const Base64Error&) = default;
};

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// For key material: the text is wiped when the holder goes.
core::SecretString base64_encode_secret(std::span<const std::uint8_t> bytes);

std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text);
// For key material: the decoded bytes land straight in a wiping holder.
std::expected<core::SecretBytes, Base64Error> base64_decode_secret(std::string_view text);

}  // namespace tobrink::crypto
