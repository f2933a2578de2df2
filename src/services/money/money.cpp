/*
 * Keeps rate arithmetic exact until one final rounding: the product is formed in 128 bits, then
 * divided on unsigned magnitudes with the sign put back last.
 */
#include "services/money/money.hpp"

#include "core/programming_error.hpp"

namespace tobrink::services::money {

namespace {
using u128 = unsigned __int128;

// Negating in the unsigned type gives the minimum value its true magnitude, 2^127, which a signed
// negation could not hold.
u128 magnitude(__int128 v) { return v < 0 ? u128(0) - u128(v) : u128(v); }
}  // namespace

__int128 bankers_divide(__int128 n, __int128 d) {
  if (d == 0) throw ProgrammingError(kDivisionByZero);
  const u128 an = magnitude(n);
  const u128 ad = magnitude(d);
  u128 q = an / ad;
  const u128 r = an - q * ad;
  if (r >= (u128(1) << 126)) throw ProgrammingError(kRemainderOverflow);
  const u128 twice = r * 2;
  // The parity test settles exact ties: 5 / 2 has quotient 2 and stays 2, while 7 / 2 has quotient
  // 3 and becomes 4.
  if (twice > ad || (twice == ad && (q & 1) == 1)) q += 1;
  const bool negative = (n < 0) != (d < 0);
  return negative ? -__int128(q) : __int128(q);
}

Money money_mul_rate(Money amount, Rate rate) {
  __int128 product = 0;
  if (__builtin_mul_overflow(amount, rate, &product)) throw ProgrammingError(kMulRateOverflow);
  return bankers_divide(product, kRateOne);
}

std::string to_string(__int128 value) {
  if (value == 0) return "0";
  u128 m = magnitude(value);
  std::string out;
  while (m != 0) {
    out.push_back(char('0' + int(m % 10)));
    m /= 10;
  }
  if (value < 0) out.push_back('-');
  return {out.rbegin(), out.rend()};
}

}  // namespace tobrink::services::money
