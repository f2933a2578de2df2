/*
 * Checks exact 128-bit money arithmetic: division with ties to even, multiplication by a rate in
 * millionths, and conversion to text. Results are compared as text, so a failure prints readable
 * numbers. Where a result cannot be computed exactly, the functions throw a ProgrammingError.
 */
#include "services/money/money.hpp"

#include <gtest/gtest.h>

#include "core/programming_error.hpp"

using namespace tobrink::services::money;

TEST(BankersDivide, RoundsHalfToEven) {
  struct Case { __int128 n, d, want; };
  const Case cases[] = {
      {5, 2, 2}, {7, 2, 4}, {-5, 2, -2}, {-7, 2, -4}, {5, -2, -2},
      {1, 3, 0}, {2, 3, 1}, {0, -7, 0}, {-9, -2, 4}, {11, 4, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_string(bankers_divide(c.n, c.d)), to_string(c.want)) << to_string(c.n) << "/" << to_string(c.d);
}

TEST(BankersDivide, ZeroDivisorStops) {
  try {
    bankers_divide(5, 0);
    FAIL();
  } catch (const tobrink::ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "bankers_divide: division by zero");
  }
}

TEST(BankersDivide, RemainderTooWideStops) {
  // The largest value divided by the smallest has quotient 0 and leaves the whole dividend as
  // remainder, which cannot be doubled for the tie test.
  const __int128 max = ~(__int128(1) << 127);
  try {
    bankers_divide(max, -max - 1);
    FAIL();
  } catch (const tobrink::ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "bankers_divide: rem*2 overflow");
  }
}

TEST(MoneyMulRate, Cases) {
  struct Case { Money amount; Rate rate; Money want; };
  const Case cases[] = {
      {10'001, 500'000, 5'000}, {10'003, 500'000, 5'002}, {-10'003, 500'000, -5'002},
      {1, 499'999, 0},          {12'345, 1'000'000, 12'345}, {100, 40'000, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(money_mul_rate(c.amount, c.rate)), to_string(c.want));
}

TEST(MoneyMulRate, OverflowStops) {
  // The product, 2 to the power of 140, is too wide even though the result after dividing by a
  // million would fit.
  const Money huge = __int128(1) << 100;
  try {
    money_mul_rate(huge, Rate(1) << 40);
    FAIL();
  } catch (const tobrink::ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "Money * Rate overflow");
  }
}

TEST(MoneyText, Extremes) {
  // The smallest value has no positive counterpart, so negating it before printing would overflow.
  const __int128 max = ~(__int128(1) << 127);
  EXPECT_EQ(to_string(max), "170141183460469231731687303715884105727");
  EXPECT_EQ(to_string(-max - 1), "-170141183460469231731687303715884105728");
  EXPECT_EQ(to_string(0), "0");
}
