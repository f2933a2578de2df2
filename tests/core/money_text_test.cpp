#include "core/money_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tobrink::core {
namespace {

TEST(MoneyText, WholeDollarsGroupedAndRounded) {
  struct Case {
    std::int64_t cents;
    const char* text;
  } cases[] = {
      {0, "$0"},
      {49, "$0"},
      {-49, "$0"},
      {50, "$1"},
      {99'999, "$1,000"},
      {6'159'641, "$61,596"},
      {-6'159'641, "-$61,596"},
      {98'929'937, "$989,299"},
      {2'500'000, "$25,000"},
      {123'456'789'012, "$1,234,567,890"},
      {std::numeric_limits<std::int64_t>::min(), "-$92,233,720,368,547,758"},
  };
  for (const auto& c : cases) EXPECT_EQ(whole_dollars_text(c.cents), c.text) << c.cents;
}

TEST(MoneyText, ThousandsGroupedWithTheSignInFront) {
  struct Case {
    std::int64_t n;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1'000, "1,000"},
      {-2'500, "-2,500"},
      {-999'999, "-999,999"},
      {1'234'567, "1,234,567"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(group_thousands_signed(c.n), c.text) << c.n;
  EXPECT_EQ(group_thousands(std::numeric_limits<std::uint64_t>::max()), "18,446,744,073,709,551,615");
}

}  // namespace
}  // namespace tobrink::core
