#include "crypto/primitives.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "crypto/random.hpp"

namespace tobrink::crypto {
namespace {

std::vector<std::uint8_t> unhex(std::string_view text) {
  auto bytes = hex_decode(text);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

TEST(Primitives, Sha256OfAbc) {
  EXPECT_EQ(hex_encode(sha256(as_bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// RFC 4231 test case 1.
TEST(Primitives, HmacSha256Rfc4231Case1) {
  const std::vector<std::uint8_t> key(20, 0x0b);
  EXPECT_EQ(hex_encode(hmac_sha256(key, as_bytes("Hi There"))),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

TEST(Primitives, HmacWithEmptyKeyEqualsZeroKey) {
  // HMAC pads the key with zeros, so both keys are one and the same.
  const std::vector<std::uint8_t> zeros(32, 0);
  EXPECT_EQ(hmac_sha256({}, as_bytes("x")), hmac_sha256(zeros, as_bytes("x")));
  EXPECT_NE(hmac_sha256({}, as_bytes("x")), hmac_sha256({}, as_bytes("y")));
}

// RFC 5869 test case 1.
TEST(Primitives, HkdfRfc5869Case1) {
  const std::vector<std::uint8_t> ikm(22, 0x0b);
  const auto salt = unhex("000102030405060708090a0b0c");
  const auto info = unhex("f0f1f2f3f4f5f6f7f8f9");
  const auto okm = hkdf_sha256(ikm, std::span<const std::uint8_t>(salt), info, 42);
  ASSERT_TRUE(okm.has_value());
  EXPECT_EQ(hex_encode(okm->view()),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

// RFC 5869 test case 3 has an empty salt; an absent one must give the same key.
TEST(Primitives, HkdfAbsentAndEmptySaltAgree) {
  const std::vector<std::uint8_t> ikm(22, 0x0b);
  const char* expected = "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8";
  const auto empty_salt = hkdf_sha256(ikm, std::span<const std::uint8_t>(), {}, 42);
  const auto no_salt = hkdf_sha256(ikm, std::nullopt, {}, 42);
  ASSERT_TRUE(empty_salt.has_value());
  ASSERT_TRUE(no_salt.has_value());
  EXPECT_EQ(hex_encode(empty_salt->view()), expected);
  EXPECT_EQ(hex_encode(no_salt->view()), expected);
}

TEST(Primitives, HkdfOutputLengthBounds) {
  const std::vector<std::uint8_t> ikm(32, 7);
  const struct {
    std::size_t length;
    bool ok;
  } cases[] = {{0, false}, {1, true}, {32, true}, {8160, true}, {8161, false}};
  for (const auto& c : cases) {
    const auto out = hkdf_sha256(ikm, std::nullopt, as_bytes("label"), c.length);
    ASSERT_EQ(out.has_value(), c.ok) << c.length;
    if (out)
      EXPECT_EQ(out->size(), c.length);
    else
      EXPECT_EQ(out.error(), CryptoError::of(CryptoError::Kind::HkdfFailure));
  }
}

TEST(Primitives, ConstantTimeEqual) {
  const std::vector<std::uint8_t> a{1, 2, 3}, b{1, 2, 3}, c{1, 2, 4}, d{1, 2};
  EXPECT_TRUE(constant_time_equal(a, b));
  EXPECT_FALSE(constant_time_equal(a, c));
  EXPECT_FALSE(constant_time_equal(a, d));
  EXPECT_TRUE(constant_time_equal({}, {}));
}

TEST(Primitives, HexEncodesLowerCaseAndDecodesEitherCase) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xab, 0xff};
  EXPECT_EQ(hex_encode(bytes), "000fabff");
  EXPECT_EQ(unhex("000FaBfF"), bytes);
  EXPECT_EQ(unhex(""), std::vector<std::uint8_t>{});
  const auto secret = hex_decode_secret("000FABFF");
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(hex_encode(secret->view()), "000fabff");
}

TEST(Primitives, HexRejectsOddLengthAndForeignCharacters) {
  using K = HexError::Kind;
  const struct {
    std::string text;
    HexError expected;
    const char* message;
  } cases[] = {
      {"abc", {K::OddLength}, "Odd number of digits"},
      {"0x12", {K::InvalidCharacter, 'x', 1}, "Invalid character 'x' at position 1"},
      {"00  ", {K::InvalidCharacter, ' ', 2}, "Invalid character ' ' at position 2"},
      {"0g", {K::InvalidCharacter, 'g', 1}, "Invalid character 'g' at position 1"},
      {"0\n", {K::InvalidCharacter, '\n', 1}, "Invalid character '\\n' at position 1"},
      {"'0", {K::InvalidCharacter, '\'', 0}, "Invalid character '\\'' at position 0"},
      {"\x01" "0", {K::InvalidCharacter, 1, 0}, "Invalid character '\\u{1}' at position 0"},
      {"\xc3\xa9", {K::InvalidCharacter, 0xc3, 0}, "Invalid character '\xc3\x83' at position 0"},
  };
  for (const auto& c : cases) {
    const auto out = hex_decode(c.text);
    ASSERT_FALSE(out.has_value()) << c.text;
    EXPECT_EQ(out.error(), c.expected) << c.text;
    EXPECT_EQ(out.error().message(), c.message) << c.text;
    EXPECT_FALSE(hex_decode_secret(c.text).has_value()) << c.text;
  }
}

TEST(Random, GivesTheAskedLengthAndFreshBytes) {
  EXPECT_TRUE(random_bytes(0).empty());
  std::set<std::vector<std::uint8_t>> seen;
  for (int i = 0; i < 8; ++i) {
    const auto bytes = random_bytes(32);
    EXPECT_EQ(bytes.size(), 32u);
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace tobrink::crypto
