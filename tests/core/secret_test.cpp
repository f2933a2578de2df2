#include "core/secret.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tobrink::core {
namespace {

TEST(Secret, BytesCloneIsIndependentAndMoveEmptiesTheSource) {
  const std::vector<std::uint8_t> raw{1, 2, 3, 4};
  SecretBytes a(raw);
  SecretBytes b = a.clone();
  b.data()[0] = 9;
  EXPECT_EQ(a.data()[0], 1);

  SecretBytes c(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.data(), nullptr);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_TRUE(std::equal(c.view().begin(), c.view().end(), raw.begin(), raw.end()));

  c = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(c.data()[0], 9);
  c.clear();
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(SecretBytes(3).view()[2], 0);
}

TEST(Secret, ArrayMoveWipesTheSource) {
  const std::vector<std::uint8_t> raw(32, 0xAA);
  auto a = SecretArray<32>::from_span(raw);
  ASSERT_TRUE(a.has_value());
  SecretArray<32> b(std::move(*a));
  EXPECT_EQ(b.data()[31], 0xAA);
  EXPECT_EQ(a->data()[31], 0);
  EXPECT_FALSE(SecretArray<32>::from_span(std::span(raw.data(), 31)).has_value());

  const std::span<const std::uint8_t> view = b;  // passes where a byte span is taken
  EXPECT_EQ(view.size(), 32u);
}

TEST(Secret, StringTakesOverAndWipesTheCallersText) {
  std::string password = "correct horse battery staple";
  SecretString s(std::move(password));
  EXPECT_TRUE(password.empty());
  EXPECT_EQ(s.view(), "correct horse battery staple");
  EXPECT_EQ(s.size(), 28u);

  SecretString t = s.clone();
  SecretString u(std::move(s));
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(u.view(), t.view());

  std::string text = "short";
  secure_wipe(text);
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace tobrink::core
