#include "platform/plugins/minisign.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "plugin_support.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink::platform::plugins;
using tobrink::testing::base64;
using tobrink::testing::MinisignKey;

namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::expected<void, std::string> check(const std::string& data, const std::string& sig, const std::string& key) {
  auto k = minisign::parse_public_key(key);
  if (!k) return std::unexpected(k.error());
  auto s = minisign::parse_signature(sig);
  if (!s) return std::unexpected(s.error());
  return minisign::verify(bytes(data), *s, *k);
}

}  // namespace

TEST(Minisign, PublicKeySettingHasTheDocumentedShape) {
  const auto key = MinisignKey::generate();
  const std::string setting = key.setting();
  EXPECT_EQ(setting.size(), 152u);
  auto parsed = minisign::parse_public_key(setting);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->key_id, key.key_id);
  EXPECT_EQ(parsed->key, key.pk);
}

TEST(Minisign, GoodSignaturesVerifyAndAnyChangeFails) {
  const auto key = MinisignKey::generate();
  const std::string package = "package bytes \x01\x02 and more";
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    const std::string sig = key.sign(package, prehashed);
    EXPECT_TRUE(check(package, sig, key.setting()));

    std::string flipped = package;
    flipped[3] ^= 0x01;
    EXPECT_FALSE(check(flipped, sig, key.setting()));
    EXPECT_FALSE(check(package + "x", sig, key.setting()));

    // Same key id, different key.
    auto impostor = MinisignKey::generate();
    impostor.key_id = key.key_id;
    EXPECT_FALSE(check(package, impostor.sign(package, prehashed), key.setting()));
  }
}

TEST(Minisign, WrongKeyIdFails) {
  const auto key = MinisignKey::generate();
  std::array<std::uint8_t, 8> other_id = key.key_id;
  other_id[0] ^= 0xff;
  auto result = check("data", key.sign("data", true, "t", &other_id), key.setting());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find(minisign::key_id_text(key.key_id)), std::string::npos) << result.error();
}

TEST(Minisign, TrustedCommentIsCovered) {
  const auto key = MinisignKey::generate();
  const std::string sig = key.sign("data", true, "timestamp:1");
  auto parsed = minisign::parse_signature(sig);
  ASSERT_TRUE(parsed);
  parsed->trusted_comment = "timestamp:2";
  auto k = minisign::parse_public_key(key.setting());
  EXPECT_FALSE(minisign::verify(bytes("data"), *parsed, *k));
}

TEST(Minisign, MalformedInputsAreErrors) {
  const auto key = MinisignKey::generate();
  for (const std::string bad : {std::string("not base64!"), base64("one line only\n"), std::string("")}) {
    EXPECT_FALSE(minisign::parse_public_key(bad)) << bad;
    EXPECT_FALSE(minisign::parse_signature(bad)) << bad;
  }
  // A signature text handed over as the key.
  EXPECT_FALSE(minisign::parse_public_key(key.sign("x")));
}

TEST(Minisign, FilesVerifyInBothModes) {
  tobrink::testing::TempDir dir;
  const auto key = MinisignKey::generate();
  std::string content(300000, 'a');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7);
  const auto file = dir / "pkg.deb";
  std::ofstream(file, std::ios::binary) << content;
  auto k = minisign::parse_public_key(key.setting());
  for (bool prehashed : {true, false}) {
    auto s = minisign::parse_signature(key.sign(content, prehashed));
    ASSERT_TRUE(s);
    EXPECT_TRUE(minisign::verify_file(file, *s, *k)) << prehashed;
    content[content.size() - 1] ^= 1;
    auto s2 = minisign::parse_signature(key.sign(content, prehashed));
    EXPECT_FALSE(minisign::verify_file(file, *s2, *k)) << prehashed;
    content[content.size() - 1] ^= 1;
  }
}
