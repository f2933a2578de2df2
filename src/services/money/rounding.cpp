/*
 * Rounds in floating point first and compares with the limits before any cast, because converting
 * an out-of-range double to an integer is undefined; the whole-dollar division stays in integers
 * throughout.
 */
#include "services/money/rounding.hpp"

#include <cmath>
#include <limits>

namespace tobrink::services::money {

namespace {

constexpr double kLimit = 9223372036854775808.0;  // 2^63

}  // namespace

__int128 whole_dollars_down(__int128 numerator, __int128 divisor) {
  const __int128 per_dollar = divisor * 100;
  __int128 dollars = numerator / per_dollar;
  // Integer division truncates toward zero, so only a negative amount with a remainder steps down:
  // -50 / 100 is 0, then -1, giving -100 cents.
  if (numerator % per_dollar != 0 && numerator < 0) --dollars;
  return dollars * 100;
}

int64_t round_to_int64_saturating(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  if (r >= kLimit) return std::numeric_limits<int64_t>::max();
  if (r < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

uint32_t round_to_u32_clamped(double x) {
  const double r = std::round(x);
  // The negated test also catches NaN, which compares false with everything.
  if (!(r > 0)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

std::optional<int64_t> round_to_int64_checked(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const double r = std::round(x);
  if (r >= kLimit || r < -kLimit) return std::nullopt;
  return static_cast<int64_t>(r);
}

std::optional<int64_t> cents_from_dollars_f64(double dollars) { return round_to_int64_checked(dollars * 100.0); }

}  // namespace tobrink::services::money
