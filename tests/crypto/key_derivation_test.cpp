#include "crypto/key_derivation.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tobrink::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = CryptoError::Kind;

Bytes range_bytes(std::uint8_t from, std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(from + i);
  return out;
}

// Known answers, computed independently (OpenSSL's Argon2id and HKDF) for
// install salt 00..0f, master key 20..3f and this password.
const Bytes kSalt = range_bytes(0x00, 16);
const Bytes kMaster = range_bytes(0x20, 32);
constexpr std::string_view kPassword = "correct horse battery staple";

// Cheap costs for walking the password paths; the real ones cost 64 MiB a call.
constexpr PasswordHashParams kCheap{0x13, 8, 1, 1, 32};

TEST(KeyDerivation, TheCostsAreTheStoredFormats) {
  EXPECT_EQ(kPasswordHashParams.version, 0x13u);
  EXPECT_EQ(kPasswordHashParams.memory_kib, 65536u);
  EXPECT_EQ(kPasswordHashParams.passes, 3u);
  EXPECT_EQ(kPasswordHashParams.lanes, 1u);
  EXPECT_EQ(kPasswordHashParams.output_len, 32u);
}

// Argon2id (RFC 9106 form) with m = 65536 KiB, t = 3, p = 1, v = 0x13, tag 32,
// no secret and no associated data, over the salt that the verifier label gives.
TEST(KeyDerivation, VerifierKnownAnswer) {
  const auto argon_salt = hkdf_sha256(kSalt, std::span<const std::uint8_t>(), as_bytes("tobrink-sqlcipher-v1-pw-verify"), 16);
  ASSERT_TRUE(argon_salt.has_value());
  EXPECT_EQ(hex_encode(argon_salt->view()), "81c55c8ba994ce5257db4794be683dd9");

  const auto verifier = compute_password_verifier(kPassword, kSalt);
  ASSERT_TRUE(verifier.has_value()) << verifier.error().message();
  EXPECT_EQ(hex_encode(verifier->view()), "2957feb6c27d471239d4cd708f117c1a6d359d97af9f2626c7154305755cc638");
}

TEST(KeyDerivation, PasswordKeyKnownAnswer) {
  const auto key = derive_password_key(kMaster, kSalt, kPassword);
  ASSERT_TRUE(key.has_value()) << key.error().message();
  // Argon2 salt 7ef4c71278e124abc66a84b269ae0156 ("-pw-derive"), stretched password
  // ca40bd7b03cc596811f5f5c2f6b3f6164ec4e4e8d5813a5eed22f64667a03ca9, then HKDF "-pw".
  EXPECT_EQ(hex_encode(key->view()), "76eb98836015a2eb2402cfc56cfc2ceaf72410b434a26109d21647b798ff7dae");
}

TEST(KeyDerivation, MasterOnlyKey) {
  const auto key = derive_master_only_key(kMaster, kSalt);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(hex_encode(key->view()), "24c9de10decd576702fd62544158ce69b462b01679c9d3ddee96ed39790e70a6");
  EXPECT_EQ(hex_encode(derive_master_only_key(kMaster, kSalt)->view()), hex_encode(key->view()));
  EXPECT_NE(hex_encode(derive_master_only_key(kMaster, range_bytes(0x01, 16))->view()), hex_encode(key->view()));
}

// Every refusal comes before any hashing, so the real costs are used here.
TEST(KeyDerivation, RefusesBadInputsInOrder) {
  const std::string too_long(1025, 'a');
  std::string three_byte_chars;
  for (int i = 0; i < 342; ++i) three_byte_chars += "\xE2\x82\xAC";  // 342 characters, 1,026 bytes
  const Bytes salt15(15, 1), salt17(17, 1), master31(31, 1);
  const auto too_long_error = CryptoError::password_too_long(1024);

  const struct {
    const char* name;
    std::span<const std::uint8_t> master;
    std::span<const std::uint8_t> salt;
    std::string_view password;
    CryptoError verifier_error;  // compute_password_verifier and verify_password
    CryptoError key_error;       // derive_password_key
  } cases[] = {
      {"empty password", kMaster, kSalt, "", CryptoError::of(Kind::PasswordEmpty), CryptoError::of(Kind::PasswordEmpty)},
      {"1,025 bytes", kMaster, kSalt, too_long, too_long_error, too_long_error},
      {"342 three-byte characters", kMaster, kSalt, three_byte_chars, too_long_error, too_long_error},
      {"15-byte salt", kMaster, salt15, kPassword, CryptoError::install_salt_invalid(16, 15),
       CryptoError::install_salt_invalid(16, 15)},
      {"17-byte salt, empty password", kMaster, salt17, "", CryptoError::install_salt_invalid(16, 17),
       CryptoError::install_salt_invalid(16, 17)},
      {"31-byte master key and bad salt", master31, salt15, kPassword, CryptoError::install_salt_invalid(16, 15),
       CryptoError::master_key_invalid(32, 31)},
  };
  const Bytes stored(32, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verifier = compute_password_verifier(c.password, c.salt);
    ASSERT_FALSE(verifier.has_value());
    EXPECT_EQ(verifier.error(), c.verifier_error);
    const auto verified = verify_password(c.password, stored, c.salt);
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(), c.verifier_error);
    const auto key = derive_password_key(c.master, c.salt, c.password);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), c.key_error);
  }
  EXPECT_EQ(too_long_error.message(), "password exceeds 1024 chars");
}

TEST(KeyDerivation, VerifiesOnlyTheSamePasswordAndVerifierLength) {
  const auto verifier = for_testing::compute_password_verifier(kCheap, kPassword, kSalt).value();
  const Bytes exact(verifier.data(), verifier.data() + 32);
  Bytes longer = exact;
  longer.push_back(0);
  const Bytes shorter(exact.begin(), exact.end() - 1);
  Bytes last_differs = exact;
  last_differs.back() ^= 1;

  const struct {
    const char* name;
    std::string_view password;
    const Bytes& stored;
    bool expected;
  } cases[] = {
      {"same password", kPassword, exact, true},
      {"another password", "correct horse battery stapl", exact, false},
      {"33-byte stored verifier", kPassword, longer, false},
      {"31-byte stored verifier", kPassword, shorter, false},
      {"last byte differs", kPassword, last_differs, false},
  };
  for (const auto& c : cases) {
    const auto answer = for_testing::verify_password(kCheap, c.password, c.stored, kSalt);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(*answer, c.expected) << c.name;
  }
}

TEST(KeyDerivation, KeysAndVerifiersSeparateWhatTheyShould) {
  const Bytes other_salt = range_bytes(0x40, 16);
  const Bytes other_master = range_bytes(0x60, 32);
  auto verifier = [&](std::span<const std::uint8_t> salt) {
    return hex_encode(for_testing::compute_password_verifier(kCheap, kPassword, salt).value().view());
  };
  auto key = [&](std::span<const std::uint8_t> master, std::span<const std::uint8_t> salt) {
    return hex_encode(for_testing::derive_password_key(kCheap, master, salt, kPassword).value().view());
  };
  EXPECT_NE(verifier(kSalt), verifier(other_salt));
  EXPECT_NE(key(kMaster, kSalt), key(kMaster, other_salt));
  EXPECT_NE(key(kMaster, kSalt), key(other_master, kSalt));
  EXPECT_NE(key(kMaster, kSalt), verifier(kSalt));
  EXPECT_EQ(key(kMaster, kSalt), key(kMaster, kSalt));
}

TEST(KeyDerivation, AcceptsPasswordsUpToTheLimitInBytes) {
  std::string euros;
  for (int i = 0; i < 341; ++i) euros += "\xE2\x82\xAC";  // 1,023 bytes
  for (const std::string& password : {std::string(1, 'x'), std::string(1024, 'x'), euros}) {
    EXPECT_TRUE(for_testing::compute_password_verifier(kCheap, password, kSalt).has_value()) << password.size();
    EXPECT_TRUE(for_testing::derive_password_key(kCheap, kMaster, kSalt, password).has_value()) << password.size();
  }
}

TEST(KeyDerivation, AnArgon2RefusalIsArgon2Failure) {
  // Fewer than 8 blocks per lane, or an output the key cannot hold.
  for (const PasswordHashParams& params : {PasswordHashParams{0x13, 4, 1, 1, 32}, PasswordHashParams{0x13, 8, 1, 1, 16},
                                           PasswordHashParams{0x13, 8, 0, 1, 32}}) {
    const auto verifier = for_testing::compute_password_verifier(params, kPassword, kSalt);
    ASSERT_FALSE(verifier.has_value());
    EXPECT_EQ(verifier.error(), CryptoError::of(Kind::Argon2Failure));
    const auto key = for_testing::derive_password_key(params, kMaster, kSalt, kPassword);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), CryptoError::of(Kind::Argon2Failure));
  }
}

TEST(KeyDerivation, InstallSaltIsFreshAndStoredRaw) {
  tobrink::testing::DataDirScope data;
  const InstallSalt a = generate_install_salt();
  const InstallSalt b = generate_install_salt();
  EXPECT_NE(a, b);
  ASSERT_TRUE(write_install_salt(a).has_value());
  std::ifstream in(data.file("sqlcipher-salt.bin"), std::ios::binary);
  const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, Bytes(a.begin(), a.end()));
}

TEST(KeyDerivation, DropSecretBytesReleasesTheBuffer) {
  std::vector<std::uint8_t> bytes(64, 0xAA);
  drop_secret_bytes(bytes);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(bytes.capacity(), 0u);
  std::string text(100, 'p');
  drop_secret_bytes(text);
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace tobrink::crypto
