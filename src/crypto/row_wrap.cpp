#include "crypto/row_wrap.hpp"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "core/secret.hpp"
#include "core/utf8.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"

namespace tobrink::crypto {

namespace {

constexpr std::size_t kHeaderLen = kGcmNonceLen + kGcmTagLen;
// The largest plaintext the cipher accepts, as the stored format was written.
constexpr std::uint64_t kMaxPlaintextLen = std::uint64_t{1} << 36;
// EVP takes int lengths; GCM may be fed in pieces of any size.
constexpr std::size_t kChunk = INT_MAX / 2;

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

CryptoError err(CryptoError::Kind kind) { return CryptoError::of(kind); }

bool has_prefix(std::string_view value) {
  return value.size() >= kEncV1Prefix.size() && value.starts_with(kEncV1Prefix);
}

bool key_ok(KeyView key) { return key.size() == kMasterKeyLen; }

}  // namespace

std::expected<std::string, CryptoError> wrap_enc_v1(KeyView key, std::string_view plaintext) {
  if (plaintext.empty()) return std::string();
  if (!key_ok(key)) return std::unexpected(CryptoError::master_key_invalid(kMasterKeyLen, key.size()));
  if (!core::is_valid_utf8(plaintext)) return std::unexpected(err(CryptoError::Kind::MalformedWrap));
  if (plaintext.size() > kMaxPlaintextLen) return std::unexpected(err(CryptoError::Kind::AeadAuth));

  std::vector<std::uint8_t> blob(kHeaderLen + plaintext.size());
  std::uint8_t* nonce = blob.data();
  std::uint8_t* tag = blob.data() + kGcmNonceLen;
  std::uint8_t* out = blob.data() + kHeaderLen;
  fill_random(std::span(nonce, kGcmNonceLen));

  const auto aead = std::unexpected(err(CryptoError::Kind::AeadAuth));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceLen), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1)
    return aead;

  const auto* in = reinterpret_cast<const std::uint8_t*>(plaintext.data());
  std::size_t done = 0;
  while (done < plaintext.size()) {
    const std::size_t n = std::min(kChunk, plaintext.size() - done);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(n)) != 1 ||
        static_cast<std::size_t>(written) != n)
      return aead;
    done += n;
  }
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out + done, &final_len) != 1 || final_len != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagLen), tag) != 1)
    return aead;

  std::string sealed(kEncV1Prefix);
  sealed += base64_encode(blob);
  return sealed;
}

std::expected<std::string, CryptoError> maybe_decrypt(KeyView key, std::string_view value) {
  if (value.empty()) return std::string();
  if (!has_prefix(value)) return std::string(value);
  if (!key_ok(key)) return std::unexpected(CryptoError::master_key_invalid(kMasterKeyLen, key.size()));

  const auto malformed = std::unexpected(err(CryptoError::Kind::MalformedWrap));
  const auto blob = base64_decode(value.substr(kEncV1Prefix.size()));
  if (!blob || blob->size() < kHeaderLen) return malformed;

  const std::uint8_t* nonce = blob->data();
  const std::uint8_t* tag = blob->data() + kGcmNonceLen;
  const std::uint8_t* in = blob->data() + kHeaderLen;
  const std::size_t len = blob->size() - kHeaderLen;

  const auto aead = std::unexpected(err(CryptoError::Kind::AeadAuth));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceLen), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1)
    return aead;

  std::string plaintext(len, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(plaintext.data());
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < len) {
    const std::size_t n = std::min(kChunk, len - done);
    int written = 0;
    ok = EVP_DecryptUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(n)) == 1 &&
         static_cast<std::size_t>(written) == n;
    done += n;
  }
  // The tag check in DecryptFinal compares all 16 bytes in constant time.
  int final_len = 0;
  ok = ok &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagLen),
                           const_cast<std::uint8_t*>(tag)) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), out + done, &final_len) == 1 && final_len == 0;
  if (!ok) {
    core::secure_wipe(plaintext);
    return aead;
  }
  if (!core::is_valid_utf8(plaintext)) {
    core::secure_wipe(plaintext);
    return malformed;
  }
  return plaintext;
}

std::string decrypt_or_empty(std::optional<KeyView> key, std::string_view value) {
  if (value.empty()) return std::string();
  if (!has_prefix(value)) return std::string(value);
  if (!key || !key_ok(*key)) return std::string();
  auto plain = maybe_decrypt(*key, value);
  return plain ? std::move(*plain) : std::string();
}

std::optional<std::string> decrypt_optional_or_empty(std::optional<KeyView> key,
                                                     std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return decrypt_or_empty(key, *value);
}

std::expected<std::string, CryptoError> seal_unless_wrapped(KeyView key, std::string_view value) {
  if (value.empty()) return std::string();
  if (has_prefix(value)) return std::string(value);
  return wrap_enc_v1(key, value);
}

}  // namespace tobrink::crypto
