#include "crypto/primitives.hpp"

#include <memory>

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include "core/hex.hpp"
#include "core/programming_error.hpp"

namespace tobrink::crypto {

namespace {

constexpr const char kSha256Failure[] = "SHA-256 digest failed";
constexpr const char kHmacFailure[] = "HMAC-SHA256 failed";
constexpr const char kOddLengthText[] = "Odd number of digits";
constexpr const char kInvalidCharacterText[] = "Invalid character {} at position {}";

struct KdfDeleter {
  void operator()(EVP_KDF* p) const noexcept { EVP_KDF_free(p); }
  void operator()(EVP_KDF_CTX* p) const noexcept { EVP_KDF_CTX_free(p); }
};

// OSSL_PARAM wants non-const pointers even for inputs it only reads.
void* param_bytes(std::span<const std::uint8_t> bytes) {
  static std::uint8_t empty = 0;
  return bytes.empty() ? &empty : const_cast<std::uint8_t*>(bytes.data());
}

// The byte as a quoted character the way error texts show one: the byte taken
// as the code point of the same number, escaped when it does not print.
std::string quoted_character(std::uint8_t b) {
  switch (b) {
    case '\0': return "'\\0'";
    case '\t': return "'\\t'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    default: break;
  }
  if (b < 0x20 || (b >= 0x7F && b <= 0x9F) || b == 0xAD) return fmt::format("'\\u{{{:x}}}'", b);
  std::string out = "'";
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else {
    out += static_cast<char>(0xC0 | (b >> 6));
    out += static_cast<char>(0x80 | (b & 0x3F));
  }
  out += '\'';
  return out;
}

// Checks the text and gives the decoded length.
std::expected<std::size_t, HexError> hex_check(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(HexError{HexError::Kind::OddLength, 0, 0});
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (core::hex_value(text[i]) < 0) return std::unexpected(HexError{HexError::Kind::InvalidCharacter, c, i});
  }
  return text.size() / 2;
}

void hex_decode_into(std::string_view text, std::uint8_t* out) {
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    *out++ = static_cast<std::uint8_t>(core::hex_value(text[i]) << 4 |
                                       core::hex_value(text[i + 1]));
  }
}

}  // namespace

// Through SHA-256's own functions, deprecated in OpenSSL 3 but kept: EVP's first fetch
// of any algorithm builds the library's whole name table and every digest, half a
// millisecond that the start's first hash (the link socket's name) would wait for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest out{};
  SHA256_CTX ctx;
  const bool ok = SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, bytes.data(), bytes.size()) == 1 &&
                  SHA256_Final(out.data(), &ctx) == 1;
  OPENSSL_cleanse(&ctx, sizeof ctx);
  if (!ok) throw ProgrammingError(kSha256Failure);
  return out;
}
#pragma GCC diagnostic pop

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> bytes) {
  // HMAC pads the key with zeros to the block size, so an empty key is the same
  // key as one zero byte; this keeps a zero-length key away from the MAC's init,
  // which treats "no key" specially.
  static const std::uint8_t kZero = 0;
  const std::uint8_t* key_ptr = key.empty() ? &kZero : key.data();
  const std::size_t key_len = key.empty() ? 1 : key.size();
  static const std::uint8_t kNoData = 0;
  const std::uint8_t* data_ptr = bytes.empty() ? &kNoData : bytes.data();

  Sha256Digest out{};
  std::size_t len = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key_ptr, key_len, data_ptr, bytes.size(), out.data(),
                out.size(), &len) == nullptr ||
      len != out.size())
    throw ProgrammingError(kHmacFailure);
  return out;
}

std::expected<core::SecretBytes, CryptoError> hkdf_sha256(std::span<const std::uint8_t> ikm,
                                                          std::optional<std::span<const std::uint8_t>> salt,
                                                          std::span<const std::uint8_t> info, std::size_t out_len) {
  const auto failure = std::unexpected(CryptoError::of(CryptoError::Kind::HkdfFailure));
  if (out_len == 0 || out_len > kHkdfMaxLen) return failure;

  // Absent and empty salt are both the hash length of zeros (RFC 5869 2.2).
  static const std::array<std::uint8_t, kSha256Len> kZeroSalt{};
  const std::span<const std::uint8_t> salt_bytes = salt && !salt->empty() ? *salt : std::span(kZeroSalt);

  std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
  if (!kdf) return failure;
  std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return failure;

  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, param_bytes(ikm), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, param_bytes(salt_bytes), salt_bytes.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, param_bytes(info), info.size()),
      OSSL_PARAM_construct_end(),
  };
  core::SecretBytes out(out_len);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return failure;
  return out;
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string HexError::message() const {
  switch (kind) {
    case Kind::OddLength: return kOddLengthText;
    case Kind::InvalidCharacter: return fmt::format(kInvalidCharacterText, quoted_character(character), index);
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, HexError> hex_decode(std::string_view text) {
  const auto size = hex_check(text);
  if (!size) return std::unexpected(size.error());
  std::vector<std::uint8_t> out(*size);
  hex_decode_into(text, out.data());
  return out;
}

std::expected<core::SecretBytes, HexError> hex_decode_secret(std::string_view text) {
  const auto size = hex_check(text);
  if (!size) return std::unexpected(size.error());
  core::SecretBytes out(*size);
  hex_decode_into(text, out.data());
  return out;
}

}  // namespace tobrink::crypto
