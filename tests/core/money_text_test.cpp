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

}  // namespace
}  // namespace tobrink::core
