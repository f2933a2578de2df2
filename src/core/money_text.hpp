// Amounts of money as a person reads them in a sentence: "$61,596", "$1,234.50", the
// sign in front of the dollar sign. Pure functions.
#pragma once
#include <cstdint>
#include <string>

namespace tobrink::core {

// Cents rounded half away from zero to whole dollars, thousands grouped: "-$61,596".
std::string whole_dollars_text(std::int64_t cents);

}  // namespace tobrink::core
