#include "services/money/dollars.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tobrink::services::money {

namespace {

// The digits of the three-decimal text of a non-negative amount, as thousandths.
int64_t thousandths(double magnitude) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (magnitude * 1000.0 >= kLimit) {
    return std::numeric_limits<int64_t>::max();
  }
  // A double times 1000 needs at most 63 significant bits, so where long double
  // has 64 the product is exact and rounds as the text does; only an exact tie
  // (the text rounds it to even) goes through the text.
  if constexpr (std::numeric_limits<long double>::digits >= 64) {
    const long double exact = static_cast<long double>(magnitude) * 1000.0L;
    const long double whole = std::floor(exact);
    const long double fraction = exact - whole;
    if (fraction != 0.5L) return static_cast<int64_t>(whole) + (fraction > 0.5L ? 1 : 0);
  }
  const std::string text = fmt::format("{:.3f}", magnitude);
  int64_t t = 0;
  for (char c : text) {
    if (c == '.') continue;
    const int64_t d = c - '0';
    if (t > (std::numeric_limits<int64_t>::max() - d) / 10) return std::numeric_limits<int64_t>::max();
    t = t * 10 + d;
  }
  return t;
}

}  // namespace

int64_t dollars_to_cents(double dollars) {
  if (!std::isfinite(dollars)) return 0;
  const int64_t t = thousandths(std::fabs(dollars));
  // Within 5 thousandths of the limit the sum would overflow; such amounts stay at the limit.
  const int64_t cents = t > std::numeric_limits<int64_t>::max() - 5 ? t / 10 : (t + 5) / 10;
  return std::signbit(dollars) ? -cents : cents;
}

std::optional<int64_t> dollars_to_cents(const std::optional<double>& dollars) {
  if (!dollars) return std::nullopt;
  return dollars_to_cents(*dollars);
}

}  // namespace tobrink::services::money
