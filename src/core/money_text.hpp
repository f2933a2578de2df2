// Amounts of money as a person reads them in a sentence: "$61,596", "$1,234.50", the
// sign in front of the dollar sign; and the thousands grouping they are built from.
// Pure functions.
#pragma once
#include <cstdint>
#include <string>

namespace tobrink::core {

// The digits of n in groups of three: 1234567 gives "1,234,567".
std::string group_thousands(std::uint64_t n);

// group_thousands of n's magnitude after a "-" when n is below zero: -2500 gives
// "-2,500"; the smallest value has a magnitude too.
std::string group_thousands_signed(std::int64_t n);

// n's magnitude as unsigned, defined for the smallest value too.
std::uint64_t magnitude(std::int64_t n);

// Cents rounded half away from zero to whole dollars, thousands grouped: "-$61,596".
std::string whole_dollars_text(std::int64_t cents);

}  // namespace tobrink::core
