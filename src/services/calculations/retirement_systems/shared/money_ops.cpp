#include "services/calculations/retirement_systems/shared/money_ops.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/programming_error.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {

money::Money mul_whole(money::Money amount, int64_t n) {
  money::Money out = 0;
  if (__builtin_mul_overflow(amount, static_cast<__int128>(n), &out)) throw ProgrammingError(kMoneyTimesIntOverflow);
  return out;
}

money::Rate rate_from_fraction(double fraction) { return static_cast<money::Rate>(std::llround(fraction * 1'000'000.0)); }

std::string cents_text(money::Money amount) { return money::to_string(amount); }

std::string dollars_text(money::Money amount) { return fmt::format("{:.2f}", static_cast<double>(amount) / 100.0); }

}  // namespace tobrink::services::calculations::retirement_systems::shared
