/*
 * Seals strings under a 32-byte key as a prefix plus base64 of nonce, tag and ciphertext, and
 * checks how they open again. Text goes in through wrap_enc_v1 or seal_unless_wrapped and comes
 * back through maybe_decrypt, which reports errors, or through the two or_empty functions, which
 * turn a failure into an empty string. The helpers take a sealed value apart and rebuild it, so a
 * test can alter one byte or make a payload that sealing refuses. The prefix alone decides whether
 * a value counts as sealed, so text without it passes through under any key.
 */
#include "crypto/row_wrap.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "crypto/base64.hpp"
#include "crypto/primitives.hpp"

namespace tobrink::crypto {
namespace {

using Kind = CryptoError::Kind;
using Bytes = std::vector<std::uint8_t>;

Bytes key_of(std::size_t n, std::uint8_t fill = 0x42) { return Bytes(n, fill); }

Bytes hex_bytes(std::string_view text) { return hex_decode(text).value(); }

std::string sealed_from_blob(const Bytes& blob) { return std::string(kEncV1Prefix) + base64_encode(blob); }

// Cuts the prefix off by length without comparing it, so pass only sealed values. A string shorter
// than the prefix makes substr throw.
Bytes blob_of(const std::string& sealed) { return base64_decode(sealed.substr(kEncV1Prefix.size())).value(); }

// Seals arbitrary bytes straight through OpenSSL, for payloads the sealing
// function refuses to make.
std::string seal_raw(const Bytes& key, const Bytes& plaintext) {
  // 28 is the 12-byte nonce plus the 16-byte tag. GCM ciphertext is as long as its plaintext, so
  // three bytes of text give a 31-byte blob.
  Bytes blob(28 + plaintext.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  // The fresh blob is all zero, so its first 12 bytes act as a zero nonce. Twelve bytes is the GCM
  // default, so no nonce length is set.
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), blob.data());
  if (!plaintext.empty())
    EVP_EncryptUpdate(ctx, blob.data() + 28, &len, plaintext.data(), static_cast<int>(plaintext.size()));
  // Final adds no bytes in GCM, so pointing it at the end of the blob is fine, but it must run
  // before the tag can be read.
  EVP_EncryptFinal_ex(ctx, blob.data() + 28 + plaintext.size(), &len);
  // The tag goes to offset 12, between nonce and ciphertext, where the opening side expects it.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, blob.data() + 12);
  EVP_CIPHER_CTX_free(ctx);
  return sealed_from_blob(blob);
}

// 7 is the prefix, and base64 makes 4 characters of every 3 bytes begun. For n = 1 that is 31 / 3
// = 10 groups, so 7 + 40 = 47.
std::size_t sealed_length(std::size_t n) { return 7 + 4 * ((28 + n + 2) / 3); }

// Both keys have the valid length and differ in content, so a failure under other_key comes from
// authentication and not from the length check.
class RowWrap : public ::testing::Test {
 protected:
  const Bytes key = key_of(32);
  const Bytes other_key = key_of(32, 0x43);

  std::string seal(std::string_view plaintext) { return wrap_enc_v1(key, plaintext).value(); }
};

TEST_F(RowWrap, EmptyTextStaysEmptyWhateverTheKey) {
  // Empty text is not sealed at all, so even a key of the wrong length gives success.
  for (std::size_t n : {0u, 31u, 32u, 33u}) {
    const auto sealed = wrap_enc_v1(key_of(n), "");
    ASSERT_TRUE(sealed.has_value()) << n;
    EXPECT_EQ(*sealed, "") << n;
  }
}

TEST_F(RowWrap, SealingRefusesKeysThatAreNot32Bytes) {
  // 16 bytes would be a valid AES-128 key, yet it is refused like the others.
  for (std::size_t n : {0u, 16u, 31u, 33u}) {
    const auto sealed = wrap_enc_v1(key_of(n), "secret");
    ASSERT_FALSE(sealed.has_value()) << n;
    EXPECT_EQ(sealed.error(), CryptoError::master_key_invalid(32, n));
  }
  EXPECT_EQ(wrap_enc_v1(key_of(31), "secret").error().message(), "master key invalid: expected 32 bytes, got 31");
}

TEST_F(RowWrap, SameTextSealsDifferentlyAndBothOpen) {
  const std::string a = seal("routing 021000021");
  const std::string b = seal("routing 021000021");
  // Equal text must not give equal stored values, which holds only if each seal takes a new nonce.
  EXPECT_NE(a, b);
  EXPECT_NE(blob_of(a), blob_of(b));
  EXPECT_EQ(maybe_decrypt(key, a).value(), "routing 021000021");
  EXPECT_EQ(maybe_decrypt(key, b).value(), "routing 021000021");
}

TEST_F(RowWrap, SealedLengthFollowsThePlaintextLength) {
  EXPECT_EQ(seal("x").size(), 47u);
  // Lengths 1, 2 and 3 give blobs of 29, 30 and 31 bytes, which end in one, no and two padding
  // characters.
  for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 100u, 1000u}) {
    const std::string plain(n, 'a');
    const std::string sealed = seal(plain);
    EXPECT_EQ(sealed.size(), sealed_length(n)) << n;
    EXPECT_TRUE(sealed.starts_with("enc:v1:"));
    EXPECT_EQ(blob_of(sealed).size(), 28 + n);
    EXPECT_EQ(maybe_decrypt(key, sealed).value(), plain);
  }
}

TEST_F(RowWrap, RoundTripsUnicodeText) {
  const std::string text = "Zürich ₿ 𝄞 — naïve";
  EXPECT_EQ(maybe_decrypt(key, seal(text)).value(), text);
}

// AES-256-GCM test cases 13 and 14 (zero key, zero nonce) laid out as
// nonce | tag | ciphertext: pins the stored byte order.
TEST_F(RowWrap, OpensKnownAnswerPayloads) {
  const Bytes zero_key(32, 0);
  Bytes empty_blob(12, 0);
  // Nonce and tag alone make 28 bytes, the shortest blob that can open. It opens to empty text,
  // although wrap_enc_v1 never makes such a value.
  for (auto b : hex_bytes("530f8afbc74536b9a963b4f1c4cb738b")) empty_blob.push_back(b);
  EXPECT_EQ(maybe_decrypt(zero_key, sealed_from_blob(empty_blob)).value(), "");

  Bytes blob(12, 0);
  // The first 16 of these bytes are the tag and the other 16 the ciphertext.
  for (auto b : hex_bytes("d0d1c8a799996bf0265b98b5d48ab919cea7403d4d606b6e074ec5d3baf39d18")) blob.push_back(b);
  EXPECT_EQ(maybe_decrypt(zero_key, sealed_from_blob(blob)).value(), std::string(16, '\0'));
}

struct DecryptCase {
  const char* name;
  std::string value;
  Bytes key;
  CryptoError expected;
};

TEST_F(RowWrap, UnsealingFailures) {
  const std::string sealed_one = seal("x");     // base64 ends in "="
  const std::string sealed_three = seal("xyz"); // base64 ends in "=="
  // The padding cases below rest on this: with other padding, cutting characters off the end would
  // remove data instead.
  ASSERT_TRUE(sealed_one.ends_with("=") && !sealed_one.ends_with("=="));
  ASSERT_TRUE(sealed_three.ends_with("=="));
  const auto malformed = CryptoError::of(Kind::MalformedWrap);
  const auto aead = CryptoError::of(Kind::AeadAuth);

  // The copies are taken before any bit is flipped, so each blob ends up with exactly one altered
  // part.
  Bytes flipped_ct = blob_of(seal("hello")), flipped_tag = flipped_ct, flipped_nonce = flipped_ct;
  flipped_ct.back() ^= 0x01;
  flipped_tag[12] ^= 0x80;
  flipped_nonce[0] ^= 0x01;

  // Broken base64, or a blob under 28 bytes, is malformed before any decryption. From 28 bytes on,
  // a bad tag is an authentication error. The seal_raw payloads do authenticate and fail only
  // afterwards, because their text is not UTF-8.
  const DecryptCase cases[] = {
      {"prefix alone", "enc:v1:", key, malformed},
      {"one padding char removed", sealed_one.substr(0, sealed_one.size() - 1), key, malformed},
      {"two padding chars removed", sealed_three.substr(0, sealed_three.size() - 2), key, malformed},
      {"not base64", "enc:v1:not base64!", key, malformed},
      {"trailing newline", sealed_one + "\n", key, malformed},
      {"27 bytes", sealed_from_blob(Bytes(27, 1)), key, malformed},
      {"28 bytes, wrong tag", sealed_from_blob(Bytes(28, 1)), key, aead},
      {"another key", sealed_one, other_key, aead},
      {"altered ciphertext", sealed_from_blob(flipped_ct), key, aead},
      {"altered tag", sealed_from_blob(flipped_tag), key, aead},
      {"altered nonce", sealed_from_blob(flipped_nonce), key, aead},
      {"plaintext not UTF-8", seal_raw(key, {'a', 0xff, 'b'}), key, malformed},
      {"plaintext a lone surrogate", seal_raw(key, {0xed, 0xa0, 0x80}), key, malformed},
      {"plaintext overlong", seal_raw(key, {0xc0, 0xaf}), key, malformed},
      {"plaintext truncated", seal_raw(key, {'a', 0xe2, 0x82}), key, malformed},
      // The key is checked before the payload.
      {"empty key", "enc:v1:not base64!", key_of(0), CryptoError::master_key_invalid(32, 0)},
      {"31-byte key", sealed_one, key_of(31), CryptoError::master_key_invalid(32, 31)},
  };
  for (const auto& c : cases) {
    const auto out = maybe_decrypt(c.key, c.value);
    ASSERT_FALSE(out.has_value()) << c.name;
    EXPECT_EQ(out.error(), c.expected) << c.name << ": " << out.error().debug_string();
  }
}

TEST_F(RowWrap, UnprefixedTextComesBackUnchangedWhateverTheKey) {
  // These are near misses: the prefix must match in case, start at the first character, carry
  // version 1 and include the last colon.
  const std::string values[] = {"", "plain", "enc:v1", "ENC:V1:abcd", " enc:v1:abcd", "enc:v2:abcd", "e"};
  for (const auto& v : values) {
    for (std::size_t n : {0u, 31u, 32u}) {
      const auto out = maybe_decrypt(key_of(n), v);
      ASSERT_TRUE(out.has_value()) << v << " " << n;
      EXPECT_EQ(*out, v);
      EXPECT_EQ(decrypt_or_empty(Bytes(key_of(n)), v), v);
    }
    EXPECT_EQ(decrypt_or_empty(std::nullopt, v), v);
  }
}

TEST_F(RowWrap, DecryptOrEmptyBlanksWhatItCannotOpen) {
  const std::string sealed = seal("token");
  const Bytes short_key = key_of(31);
  // A missing key, a wrong key, a short key and bad base64 all give the same empty string, so a
  // caller cannot tell them apart. Clear text comes back as it is.
  const struct {
    const char* name;
    std::optional<KeyView> key;
    std::string value;
    std::string expected;
  } cases[] = {
      {"right key", KeyView(key), sealed, "token"},
      {"no key", std::nullopt, sealed, ""},
      {"short key", KeyView(short_key), sealed, ""},
      {"another key", KeyView(other_key), sealed, ""},
      {"bad base64", KeyView(key), "enc:v1:%%%%", ""},
      {"prefix alone", KeyView(key), "enc:v1:", ""},
      {"empty", std::nullopt, "", ""},
      {"clear text", KeyView(key), "clear", "clear"},
  };
  for (const auto& c : cases) EXPECT_EQ(decrypt_or_empty(c.key, c.value), c.expected) << c.name;
}

TEST_F(RowWrap, DecryptOptionalOrEmptyKeepsAbsence) {
  const std::string sealed = seal("token");
  // An absent value stays absent, which keeps it distinct from a sealed value that fails to open
  // and becomes an empty string.
  EXPECT_EQ(decrypt_optional_or_empty(KeyView(key), std::nullopt), std::nullopt);
  EXPECT_EQ(decrypt_optional_or_empty(KeyView(key), sealed), std::optional<std::string>("token"));
  EXPECT_EQ(decrypt_optional_or_empty(KeyView(other_key), sealed), std::optional<std::string>(""));
  EXPECT_EQ(decrypt_optional_or_empty(std::nullopt, "clear"), std::optional<std::string>("clear"));
}

TEST_F(RowWrap, SealUnlessWrapped) {
  // An already sealed value is stored as it came, even when it would not open.
  for (const std::string v : {"enc:v1:", "enc:v1:not base64!", "enc:v1:QUJD"}) {
    EXPECT_EQ(seal_unless_wrapped(key, v).value(), v);
    // A 5-byte key would be refused for sealing, so success here shows the key is not looked at
    // once the prefix is found.
    EXPECT_EQ(seal_unless_wrapped(key_of(5), v).value(), v);
  }
  EXPECT_EQ(seal_unless_wrapped(key_of(5), "").value(), "");

  const std::string sealed = seal_unless_wrapped(key, "sk-live-123").value();
  EXPECT_TRUE(sealed.starts_with("enc:v1:"));
  EXPECT_EQ(maybe_decrypt(key, sealed).value(), "sk-live-123");
  EXPECT_EQ(seal_unless_wrapped(key, sealed).value(), sealed);  // never sealed twice
  // Without its last colon this is ordinary text, so sealing is attempted and the key length
  // matters again.
  EXPECT_EQ(seal_unless_wrapped(key_of(31), "enc:v1").error(), CryptoError::master_key_invalid(32, 31));
}

// A text that is not UTF-8 would seal into a value that can never be opened.
TEST_F(RowWrap, SealingRefusesTextThatIsNotUtf8) {
  const auto sealed = wrap_enc_v1(key, "a\xff");
  ASSERT_FALSE(sealed.has_value());
  EXPECT_EQ(sealed.error(), CryptoError::of(Kind::MalformedWrap));
}

}  // namespace
}  // namespace tobrink::crypto
