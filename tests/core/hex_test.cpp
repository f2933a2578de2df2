/*
 * Checks that hex_value gives 0 to 15 for digits of either case and -1 otherwise, including the
 * neighbours of each range, such as '/' and ':' around the decimal digits.
 */
#include "core/hex.hpp"

#include <gtest/gtest.h>

namespace tobrink::core {
namespace {

TEST(HexValue, DigitsOfBothCasesAndNothingElse) {
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
               {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1},
               {' ', -1}, {'\0', -1}, {static_cast<char>(0xB0), -1}, {static_cast<char>(0xFF), -1}};
  // Printed as a number because some cases are unprintable.
  for (const auto& c : cases) EXPECT_EQ(hex_value(c.c), c.value) << static_cast<int>(c.c);
}

}  // namespace
}  // namespace tobrink::core
