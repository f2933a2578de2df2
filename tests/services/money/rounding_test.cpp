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
constexpr double kTwo63 = 9223372036854775808.0;

}  // namespace

TEST(RoundToInt64, SaturatingAndCheckedAgreeInRangeAndDifferOutside) {
  struct Case {
    double x;
    int64_t saturating;
    std::optional<int64_t> checked;
  };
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
