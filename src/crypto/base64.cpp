/*
 * Encodes bytes to padded base64 and decodes it strictly. Both encoding paths size the string with
 * encoded_size first and let encode_into fill it through a raw pointer. Both decoders run check
 * over the whole text before they allocate, then decode_into fills a buffer of exactly the size
 * check returned, so an error never leaves partial output. The plain and secret variants share
 * these helpers and differ in the type that holds the result.
 */
#include "crypto/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace tobrink::crypto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Symbol values stop at 63, so 0xFF cannot clash with one.
constexpr std::uint8_t kNotSymbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_reverse() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kNotSymbol;
  // "=" keeps kNotSymbol, so check has to test for it before it looks a byte up.
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kReverse = make_reverse();

// Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
std::size_t encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes exactly encoded_size(in.size()) characters and no terminator; the caller provides the
// room.
void encode_into(std::span<const std::uint8_t> in, char* out) {
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  const std::size_t rest = in.size() - i;
  // One byte fills two symbols, the second with four zero bits at its end: 0x4D gives 19 and 16,
  // so "TQ==".
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16;
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = '=';
    *out++ = '=';
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = '=';
  }
}

// Checks the whole text and gives the number of bytes it decodes to.
std::expected<std::size_t, Base64Error> check(std::string_view text) {
  using Kind = Base64Error::Kind;
  std::size_t symbols = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      symbols = i;
      break;
    }
    if (kReverse[c] == kNotSymbol) return std::unexpected(Base64Error{Kind::InvalidByte, i, c});
  }
  // After the first "=" only "=" may follow; anything else makes that "=" interspersed.
  for (std::size_t i = symbols; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '=') {
      if (kReverse[c] == kNotSymbol) return std::unexpected(Base64Error{Kind::InvalidByte, i, c});
      // In "AA=A" the error names the "=" at offset 2, not the "A" behind it.
      return std::unexpected(Base64Error{Kind::InvalidByte, symbols, '='});
    }
  }
  const std::size_t padding = text.size() - symbols;
  const std::size_t tail = symbols % 4;
  // One symbol holds six bits, too few for a byte. This comes before the padding test, so "A==="
  // is InvalidLength.
  if (tail == 1) return std::unexpected(Base64Error{Kind::InvalidLength, text.size(), 0});
  const std::size_t wanted_padding = tail == 0 ? 0 : 4 - tail;
  if (padding != wanted_padding) return std::unexpected(Base64Error{Kind::InvalidPadding, 0, 0});
  if (tail != 0) {
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    // Two symbols hold 12 bits for one byte, leaving 4 unused; three hold 18 for two bytes,
    // leaving 2. "TR==" fails because R is 17 and 17 & 0x0F is 1.
    const std::uint8_t unused_mask = tail == 2 ? 0x0F : 0x03;
    if ((kReverse[last] & unused_mask) != 0)
      return std::unexpected(Base64Error{Kind::InvalidLastSymbol, symbols - 1, last});
  }
  // Six symbols give 3 bytes for the full group and 2 - 1 = 1 for the tail, 4 in all.
  return symbols / 4 * 3 + (tail == 0 ? 0 : tail - 1);
}

// text has passed check(); out holds exactly the decoded size.
void decode_into(std::string_view text, std::span<std::uint8_t> out) {
  std::size_t o = 0;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char ch : text) {
    if (ch == '=') break;
    acc = (acc << 6) | kReverse[static_cast<unsigned char>(ch)];
    bits += 6;
    // After two symbols acc holds 12 bits: the upper 8 go out and the mask keeps the lower 4 for
    // the next round.
    if (bits >= 8) {
      bits -= 8;
      out[o++] = static_cast<std::uint8_t>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
}

}  // namespace

std::string Base64Error::message() const {
  switch (kind) {
    case Kind::InvalidLength: return fmt::format("Invalid input length: {}.", offset);
    case Kind::InvalidByte: return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
    case Kind::InvalidLastSymbol: return fmt::format("Invalid last symbol {}, offset {}.", byte, offset);
    case Kind::InvalidPadding: return "Invalid padding";
  }
  return {};
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out(encoded_size(bytes.size()), '\0');
  encode_into(bytes, out.data());
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

core::SecretString base64_encode_secret(std::span<const std::uint8_t> bytes) {
  std::string out(encoded_size(bytes.size()), '\0');
  encode_into(bytes, out.data());
  return core::SecretString(std::move(out));
}

std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text) {
  const auto size = check(text);
  if (!size) return std::unexpected(size.error());
  // Empty text passes check with size 0 and gives an empty vector, not an error.
  std::vector<std::uint8_t> out(*size);
  decode_into(text, out);
  return out;
}

std::expected<core::SecretBytes, Base64Error> base64_decode_secret(std::string_view text) {
  const auto size = check(text);
  if (!size) return std::unexpected(size.error());
  core::SecretBytes out(*size);
  decode_into(text, out.span());
  return out;
}

}  // namespace tobrink::crypto
