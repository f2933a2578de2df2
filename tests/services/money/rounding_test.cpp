/*
 * Checks rounding of doubles to 64-bit integers, and the exact step down to whole dollars. The two
 * integer roundings take halves away from zero and agree in range; outside it one clamps, with 0
 * for NaN, and the other returns nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "services/money/rounding.hpp"

using namespace tobrink::services::money;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The first double beyond the range: kMax itself has no exact double and would round up to this
// value.
constexpr double kTwo63 = 9223372036854775808.0;

}  // namespace

TEST(RoundToInt64, SaturatingAndCheckedAgreeInRangeAndDifferOutside) {
  struct Case {
    double x;
    int64_t saturating;
    std::optional<int64_t> checked;
  };
  // 0.49999999999999994 catches rounding by adding 0.5, which gives 1.
  const Case cases[] = {
      {2.5, 3, 3},
      {-2.5, -3, -3},
      {0.49999999999999994, 0, 0},
      {1.005 * 100.0, 100, 100},  // the binary value, not the decimal text
      {-0.4, 0, 0},
      {std::nextafter(kTwo63, 0.0), 9223372036854774784, 9223372036854774784},
      {-kTwo63, kMin, kMin},
      {kTwo63, kMax, std::nullopt},
      {std::nextafter(-kTwo63, -kInf), kMin, std::nullopt},
      {1e300, kMax, std::nullopt},
      {kInf, kMax, std::nullopt},
      {-kInf, kMin, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_to_int64_saturating(c.x), c.saturating) << c.x;
    EXPECT_EQ(round_to_int64_checked(c.x), c.checked) << c.x;
  }
}

// Quotient and rounding are one step: 5,639,999 / 12 is just under 470,000, and rounding it to
// cents first would gain a dollar. Negative amounts go down too, -50 to -100.
TEST(WholeDollarsDown, OneExactStepTowardMinusInfinity) {
  struct Case {
    __int128 numerator;
    __int128 divisor;
    __int128 dollars_in_cents;
  } cases[] = {
      {468'750, 1, 468'700},   {468'799, 1, 468'700}, {468'800, 1, 468'800}, {5'639'999, 12, 469'900},
      {5'640'000, 12, 470'000}, {-50, 1, -100},       {-100, 1, -100},       {0, 12, 0},
      {250'034'500'000, 1'000'000, 250'000},  // pay base × rate in millionths
  };
  for (const auto& c : cases)
    EXPECT_TRUE(whole_dollars_down(c.numerator, c.divisor) == c.dollars_in_cents)
        << static_cast<int64_t>(c.numerator) << " / " << static_cast<int64_t>(c.divisor);
}
