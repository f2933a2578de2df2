#include "core/money_text.hpp"

namespace tobrink::core {

std::string whole_dollars_text(std::int64_t cents) {
  const bool negative = cents < 0;
  // The magnitude as unsigned, so the smallest value has one too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  const std::uint64_t dollars = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
  const std::string digits = std::to_string(dollars);
  std::string out = negative && dollars != 0 ? "-$" : "$";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace tobrink::core
