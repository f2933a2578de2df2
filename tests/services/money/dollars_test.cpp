#include <gtest/gtest.h>

#include <limits>

#include "services/money/dollars.hpp"

using tobrink::services::money::dollars_to_cents;

TEST(DollarsToCents, RoundsTheThreeDecimalText) {
  struct Case {
    double dollars;
    int64_t cents;
  };
  const Case cases[] = {
      {1.005, 101},       {1.004, 100},   {0.125, 13},  {2.675, 268},       {-1.005, -101},
      {-0.004, 0},        {-0.005, -1},   {0.0049, 1},  {0.0044, 0},        {1.0045, 100},
      {19.999, 2000},     {0.1 + 0.2, 30}, {0.0, 0},    {-0.0, 0},          {123456789.99, 12'345'678'999},
      {std::numeric_limits<double>::infinity(), 0},     {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e300, std::numeric_limits<int64_t>::max() / 10},
  };
  for (const auto& c : cases) EXPECT_EQ(dollars_to_cents(c.dollars), c.cents) << c.dollars;
}
