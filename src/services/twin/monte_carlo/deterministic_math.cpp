/*
 * Computes a logarithm and a cosine by bringing the argument into a small interval and evaluating
 * a fixed polynomial there. det_log splits x into 2^k times a factor near 1 and adds k ln 2 back;
 * det_cos subtracts the nearest multiple of π/2 and picks kernel_cos or kernel_sin by quadrant.
 * Both choose their path from the high 32 bits of the double (sign, exponent, top mantissa bits).
 * Regrouping a sum can change its last bits, and with them the draws of a seed.
 */
#include "services/twin/monte_carlo/deterministic_math.hpp"

#include <bit>
#include <cstdint>
#include <limits>

namespace tobrink::services::twin::monte_carlo {

namespace {

// Signed, so a negative x gives a negative word and det_log catches it in the same comparison as
// zero and the subnormals.
int32_t high_word(double x) { return static_cast<int32_t>(std::bit_cast<uint64_t>(x) >> 32); }
uint32_t low_word(double x) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(x)); }
double from_words(uint32_t hi, uint32_t lo) { return std::bit_cast<double>((static_cast<uint64_t>(hi) << 32) | lo); }
double with_high_word(double x, uint32_t hi) { return from_words(hi, low_word(x)); }

// ln 2 in two parts: the high part ends in zero bits, so k * kLn2Hi is exact for every exponent k,
// and the low part restores the rest.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kTwo54 = 1.80143985094819840000e+16;
constexpr double kLg1 = 6.666666666666735130e-01;
constexpr double kLg2 = 3.999999999940941908e-01;
constexpr double kLg3 = 2.857142874366239149e-01;
constexpr double kLg4 = 2.222219843214978396e-01;
constexpr double kLg5 = 1.818357216161805012e-01;
constexpr double kLg6 = 1.531383769920937332e-01;
constexpr double kLg7 = 1.479819860511658591e-01;

constexpr double kC1 = 4.16666666666666019037e-02;
constexpr double kC2 = -1.38888888888741095749e-03;
constexpr double kC3 = 2.48015872894767294178e-05;
constexpr double kC4 = -2.75573143513906633035e-07;
constexpr double kC5 = 2.08757232129817482790e-09;
constexpr double kC6 = -1.13596475577881948265e-11;

constexpr double kS1 = -1.66666666666666324348e-01;
constexpr double kS2 = 8.33333333332248946124e-03;
constexpr double kS3 = -1.98412698298579493134e-04;
constexpr double kS4 = 2.75573137070700676789e-06;
constexpr double kS5 = -2.50507602534068634195e-08;
constexpr double kS6 = 1.58969099521155010221e-10;

constexpr double kInvPio2 = 6.36619772367581382433e-01;
constexpr double kPio2_1 = 1.57079632673412561417e+00;   // first 33 bits of pi/2
constexpr double kPio2_1t = 6.07710050650619224932e-11;  // pi/2 - kPio2_1
constexpr double kPio2_2 = 6.07710050630396597660e-11;   // next 33 bits
constexpr double kPio2_2t = 2.02226624879595063154e-21;
constexpr double kPio2_3 = 2.02226624871116645580e-21;   // and the next
constexpr double kPio2_3t = 8.47842766036889956997e-32;

// cos(x + y) for |x| <= pi/4, y the tail of x.
double kernel_cos(double x, double y) {
  const int32_t ix = high_word(x) & 0x7fffffff;
  if (ix < 0x3e400000 && static_cast<int>(x) == 0) return 1.0;  // |x| < 2^-27
  const double z = x * x;
  const double r = z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6)))));
  if (ix < 0x3fd33333) return 1.0 - (0.5 * z - (z * r - x * y));  // |x| < 0.3
  // Taking 0x00200000 off the high word lowers the exponent by 2, so qx is about |x|/4 and 1 - qx
  // is exact. Most of z/2 then cancels in hz before rounding can hurt: for x = 0.5, qx = 0.125, hz
  // = 0 and a = 0.875.
  const double qx = ix > 0x3fe90000 ? 0.28125 : from_words(static_cast<uint32_t>(ix - 0x00200000), 0);
  const double hz = 0.5 * z - qx;
  const double a = 1.0 - qx;
  return a - (hz - (z * r - x * y));
}

// sin(x + y) for |x| <= pi/4, y the tail of x.
double kernel_sin(double x, double y) {
  const int32_t ix = high_word(x) & 0x7fffffff;
  if (ix < 0x3e400000 && static_cast<int>(x) == 0) return x;
  const double z = x * x;
  const double v = z * x;
  const double r = kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)));
  return x - ((z * (0.5 * y - v * r) - y) - v * kS1);
}

}  // namespace

double det_log(double x) {
  int32_t hx = high_word(x);
  const uint32_t lx = low_word(x);
  int32_t k = 0;
  if (hx < 0x00100000) {  // x < 2^-1022
    if (((hx & 0x7fffffff) | static_cast<int32_t>(lx)) == 0) return -std::numeric_limits<double>::infinity();
    if (hx < 0) return std::numeric_limits<double>::quiet_NaN();
    k -= 54;
    x *= kTwo54;  // subnormal: scale up
    hx = high_word(x);
  }
  if (hx >= 0x7ff00000) return x + x;
  k += (hx >> 20) - 1023;
  hx &= 0x000fffff;
  // The addition carries into bit 20 when the mantissa is about sqrt(2) or more; x is then halved
  // and k raised by one. For x = 3, k goes from 1 to 2 and x becomes 0.75, as ln 3 = 2 ln 2 + ln
  // 0.75.
  const int32_t i = (hx + 0x95f64) & 0x100000;
  x = with_high_word(x, static_cast<uint32_t>(hx | (i ^ 0x3ff00000)));  // x or x/2 into [sqrt(2)/2, sqrt(2))
  k += i >> 20;
  const double f = x - 1.0;
  const double dk = static_cast<double>(k);
  if ((0x000fffff & (2 + hx)) < 3) {  // |f| < 2^-20
    if (f == 0.0) return k == 0 ? 0.0 : dk * kLn2Hi + dk * kLn2Lo;
    const double r = f * f * (0.5 - 0.33333333333333333 * f);
    return k == 0 ? f - r : dk * kLn2Hi - ((r - dk * kLn2Lo) - f);
  }
  // With s = f / (2 + f), ln(1 + f) is ln((1 + s) / (1 - s)), a series in odd powers of s that
  // converges quickly.
  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  int32_t a = hx - 0x6147a;
  const int32_t b = 0x6b851 - hx;
  const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  // Positive only when neither difference is negative, that is for a mantissa of about 1.38 to
  // 1.42; there f²/2 is split off to keep the rounding error down.
  a |= b;
  const double r = t2 + t1;
  if (a > 0) {
    const double hfsq = 0.5 * f * f;
    return k == 0 ? f - (hfsq - s * (hfsq + r)) : dk * kLn2Hi - ((hfsq - (s * (hfsq + r) + dk * kLn2Lo)) - f);
  }
  return k == 0 ? f - s * (f - r) : dk * kLn2Hi - ((s * (f - r) - dk * kLn2Lo) - f);
}

double det_cos(double x) {
  const int32_t ix = high_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) return kernel_cos(x, 0.0);  // |x| <= pi/4
  if (ix >= 0x7ff00000) return x - x;
  // Beyond the simulator's range of 0 .. 2π the same medium-size reduction serves
  // up to about 2^19 · π/2; further out it is not exact.
  const double ax = x < 0 ? -x : x;
  // Rounds to the nearest quarter turn. For x = 3, n = 2 and the remainder is about -0.1416, so
  // case 2 returns -cos(-0.1416), about -0.98999.
  const int32_t n = static_cast<int32_t>(ax * kInvPio2 + 0.5);
  const double fn = static_cast<double>(n);
  double r = ax - fn * kPio2_1;
  double w = fn * kPio2_1t;
  const int32_t j = ix >> 20;
  double y0 = r - w;
  // The drop in exponent from x to y0 tells how many leading bits cancelled.
  int32_t i = j - ((high_word(y0) >> 20) & 0x7ff);
  if (i > 16) {  // cancellation: a second step, good to 118 bits
    double t = r;
    w = fn * kPio2_2;
    r = t - w;
    w = fn * kPio2_2t - ((t - r) - w);
    y0 = r - w;
    i = j - ((high_word(y0) >> 20) & 0x7ff);
    if (i > 49) {  // and a third, 151 bits
      t = r;
      w = fn * kPio2_3;
      r = t - w;
      w = fn * kPio2_3t - ((t - r) - w);
      y0 = r - w;
    }
  }
  // What rounding took from y0; the kernels take it as the tail.
  const double y1 = (r - y0) - w;
  switch (n & 3) {
    case 0: return kernel_cos(y0, y1);
    case 1: return -kernel_sin(y0, y1);
    case 2: return -kernel_cos(y0, y1);
    default: return kernel_sin(y0, y1);
  }
}

}  // namespace tobrink::services::twin::monte_carlo
