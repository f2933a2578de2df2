#include "crypto/aes_gcm.hpp"

#include <climits>
#include <memory>

#include <openssl/evp.h>

namespace tobrink::crypto {

namespace {

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// These blobs are tiny; one EVP call per input is enough.
bool fits(std::span<const std::uint8_t> bytes) { return bytes.size() <= static_cast<std::size_t>(INT_MAX / 2); }

// EVP wants a non-null pointer even for an empty input.
const std::uint8_t* ptr(std::span<const std::uint8_t> bytes) {
  static const std::uint8_t kEmpty = 0;
  return bytes.empty() ? &kEmpty : bytes.data();
}

}  // namespace

std::optional<GcmSealed> aes256_gcm_seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                         std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext) {
  if (key.size() != kAesKeyLen || nonce.size() != kGcmNonceLen || !fits(aad) || !fits(plaintext)) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceLen), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1)
    return std::nullopt;

  GcmSealed out;
  out.ciphertext.resize(plaintext.size());
  int len = 0;
  if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
    return std::nullopt;
  std::uint8_t scratch = 0;
  std::uint8_t* dst = out.ciphertext.empty() ? &scratch : out.ciphertext.data();
  if (EVP_EncryptUpdate(ctx.get(), dst, &len, ptr(plaintext), static_cast<int>(plaintext.size())) != 1 ||
      static_cast<std::size_t>(len) != plaintext.size())
    return std::nullopt;
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), dst + len, &final_len) != 1 || final_len != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagLen), out.tag.data()) != 1)
    return std::nullopt;
  return out;
}

std::optional<core::SecretBytes> aes256_gcm_open(std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> nonce,
                                                 std::span<const std::uint8_t> aad,
                                                 std::span<const std::uint8_t> ciphertext,
                                                 std::span<const std::uint8_t> tag) {
  if (key.size() != kAesKeyLen || nonce.size() != kGcmNonceLen || tag.size() != kGcmTagLen || !fits(aad) ||
      !fits(ciphertext))
    return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceLen), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1)
    return std::nullopt;

  core::SecretBytes out(ciphertext.size());
  int len = 0;
  if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
    return std::nullopt;
  std::uint8_t scratch = 0;
  std::uint8_t* dst = out.empty() ? &scratch : out.data();
  if (EVP_DecryptUpdate(ctx.get(), dst, &len, ptr(ciphertext), static_cast<int>(ciphertext.size())) != 1 ||
      static_cast<std::size_t>(len) != ciphertext.size())
    return std::nullopt;
  int final_len = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagLen),
                          const_cast<std::uint8_t*>(tag.data())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + len, &final_len) != 1 || final_len != 0)
    return std::nullopt;  // `out` is wiped as it goes
  return out;
}

}  // namespace tobrink::crypto
