#include "core/money_text.hpp"

namespace tobrink::core {

std::string group_thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string group_thousands_signed(std::int64_t n) {
  return n < 0 ? "-" + group_thousands(magnitude(n)) : group_thousands(magnitude(n));
}

std::uint64_t magnitude(std::int64_t n) {
  return n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

std::string whole_dollars_text(std::int64_t cents) {
  const std::uint64_t m = magnitude(cents);
  const std::uint64_t dollars = m / 100 + (m % 100 >= 50 ? 1 : 0);
  return (cents < 0 && dollars != 0 ? "-$" : "$") + group_thousands(dollars);
}

}  // namespace tobrink::core
