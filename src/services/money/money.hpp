// Money is a signed whole number of cents held as 128 bits in every computation;
// a Rate is a fixed-point number in millionths (1'000'000 is 100 %).
// Pure functions, safe on any thread.
#pragma once
#include <string>

namespace tobrink::services::money {

using Money = __int128;
using Rate = __int128;

inline constexpr Rate kRateOne = 1'000'000;

inline constexpr const char* kDivisionByZero = "bankers_divide: division by zero";
inline constexpr const char* kRemainderOverflow = "bankers_divide: rem*2 overflow";
inline constexpr const char* kMulRateOverflow = "Money * Rate overflow";

// n / d rounded half to even. Throws ProgrammingError on a zero divisor.
__int128 bankers_divide(__int128 numerator, __int128 divisor);

// amount * rate / 1'000'000 rounded half to even. Throws ProgrammingError when the
// exact product does not fit in 128 bits.
Money money_mul_rate(Money amount, Rate rate);

// Decimal text of a 128-bit integer.
std::string to_string(__int128 value);

}  // namespace tobrink::services::money
