#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>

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

// The cents of the amount's three-decimal text, read digit by digit: what the
// conversion must agree with for every double, ties to even included.
int64_t cents_of_text(double dollars) {
  const std::string text = fmt::format("{:.3f}", std::fabs(dollars));
  int64_t t = 0;
  for (char c : text)
    if (c != '.') t = t * 10 + (c - '0');
  const int64_t cents = (t + 5) / 10;
  return std::signbit(dollars) ? -cents : cents;
}

TEST(DollarsToCents, AgreesWithTheTextOverManyAmounts) {
  // Exact ties of the third decimal, amounts a bank writes, and random doubles of
  // every size below the limit.
  for (double d : {0.0625, 0.1875, 1.0625, 2.0005, 0.0005, 1e15 + 0.125, 4503599627370495.5, 9.2e15})
    EXPECT_EQ(dollars_to_cents(d), cents_of_text(d)) << d;
  std::mt19937_64 gen(7);
  std::uniform_int_distribution<int64_t> cents(-10'000'000'000, 10'000'000'000);
  std::uniform_real_distribution<double> exponent(-6, 15);
  for (int i = 0; i < 200'000; ++i) {
    const double written = static_cast<double>(cents(gen)) / 100.0;
    ASSERT_EQ(dollars_to_cents(written), cents_of_text(written)) << written;
    const double any = std::pow(10.0, exponent(gen)) * (i % 2 ? 1 : -1);
    ASSERT_EQ(dollars_to_cents(any), cents_of_text(any)) << fmt::format("{:.17g}", any);
  }
}
