// Small money helpers the civilian engines share: exact Money × whole number, a
// fraction turned into a Rate, and the texts steps and notes print money in.
// Pure functions; safe on any thread.
#pragma once
#include <cstdint>
#include <string>

#include "services/money/money.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {

inline constexpr const char* kMoneyTimesIntOverflow = "Money * int overflow";

// amount × n exactly; a product beyond 128 bits stops the process (ProgrammingError).
money::Money mul_whole(money::Money amount, int64_t n);

// x × 1,000,000 rounded half away from zero (x is a fraction such as 0.25).
money::Rate rate_from_fraction(double fraction);

// Whole cents as decimal text ("123456"): how step inputs print money.
std::string cents_text(money::Money amount);
// Dollars with exactly two decimals and no separators ("1234.56"): how notes and
// descriptions print money.
std::string dollars_text(money::Money amount);

}  // namespace tobrink::services::calculations::retirement_systems::shared
