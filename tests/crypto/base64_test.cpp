#include "crypto/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tobrink::crypto {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// RFC 4648 section 10.
TEST(Base64, RfcVectorsRoundTrip) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(std::string_view(plain)), encoded);
    const auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(*decoded, bytes_of(plain)) << encoded;
  }
}

TEST(Base64, AllByteValuesRoundTripThroughBothDecoders) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(255 - i);
  for (std::size_t n : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 256u}) {
    const std::span<const std::uint8_t> in(all.data(), n);
    const std::string text = base64_encode(in);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64_encode_secret(in).view(), text);
    const auto plain = base64_decode(text);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(std::equal(plain->begin(), plain->end(), in.begin(), in.end()));
    const auto secret = base64_decode_secret(text);
    ASSERT_TRUE(secret.has_value());
    EXPECT_TRUE(std::equal(secret->view().begin(), secret->view().end(), in.begin(), in.end()));
  }
}

struct RejectCase {
  std::string text;
  Base64Error expected;
  const char* message;
};

TEST(Base64, RejectsEverythingButCanonicalText) {
  using K = Base64Error::Kind;
  const RejectCase cases[] = {
      // Missing or extra padding.
      {"Zg", {K::InvalidPadding}, "Invalid padding"},
      {"Zg=", {K::InvalidPadding}, "Invalid padding"},
      {"Zm8", {K::InvalidPadding}, "Invalid padding"},
      {"Zg===", {K::InvalidPadding}, "Invalid padding"},
      {"Zm9v=", {K::InvalidPadding}, "Invalid padding"},
      {"====", {K::InvalidPadding}, "Invalid padding"},
      // A lone symbol cannot carry a byte.
      {"Z", {K::InvalidLength, 1}, "Invalid input length: 1."},
      {"Z===", {K::InvalidLength, 4}, "Invalid input length: 4."},
      {"Zm9vZ", {K::InvalidLength, 5}, "Invalid input length: 5."},
      // Non-zero unused bits in the last symbol.
      {"Zh==", {K::InvalidLastSymbol, 1, 'h'}, "Invalid last symbol 104, offset 1."},
      {"Zm9=", {K::InvalidLastSymbol, 2, '9'}, "Invalid last symbol 57, offset 2."},
      // Whitespace and characters outside the alphabet.
      {"Zm9v\n", {K::InvalidByte, 4, '\n'}, "Invalid symbol 10, offset 4."},
      {" Zm9v", {K::InvalidByte, 0, ' '}, "Invalid symbol 32, offset 0."},
      {"Zm 9v", {K::InvalidByte, 2, ' '}, "Invalid symbol 32, offset 2."},
      {"Zm9v\r\nZm9v", {K::InvalidByte, 4, '\r'}, "Invalid symbol 13, offset 4."},
      {"Zm-_", {K::InvalidByte, 2, '-'}, "Invalid symbol 45, offset 2."},
      {std::string("Zm\0v", 4), {K::InvalidByte, 2, 0}, "Invalid symbol 0, offset 2."},
      {"Zm9v\xff", {K::InvalidByte, 4, 0xff}, "Invalid symbol 255, offset 4."},
      // Padding inside the text.
      {"Zg=a", {K::InvalidByte, 2, '='}, "Invalid symbol 61, offset 2."},
      {"Zg==Zg==", {K::InvalidByte, 2, '='}, "Invalid symbol 61, offset 2."},
      {"Zg== ", {K::InvalidByte, 4, ' '}, "Invalid symbol 32, offset 4."},
  };
  for (const auto& c : cases) {
    const auto plain = base64_decode(c.text);
    ASSERT_FALSE(plain.has_value()) << c.text;
    EXPECT_EQ(plain.error(), c.expected) << c.text;
    EXPECT_EQ(plain.error().message(), c.message) << c.text;
    const auto secret = base64_decode_secret(c.text);
    ASSERT_FALSE(secret.has_value()) << c.text;
    EXPECT_EQ(secret.error(), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tobrink::crypto
