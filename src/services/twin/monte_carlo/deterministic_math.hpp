// The natural logarithm and the cosine of the Monte-Carlo deviates, written here from
// IEEE basic operations only (exact argument reduction and fixed polynomials, within
// 1 ulp), so that a seed gives the same bits on every machine and C library. Build
// with -ffp-contract=off: a fused multiply-add would change the results. Pure; safe on
// any thread.
#pragma once

namespace tobrink::services::twin::monte_carlo {

// For finite x > 0 (the simulator passes 2^-52 <= x < 1); 0 gives -inf, x < 0 NaN.
double det_log(double x);
// For finite x; the simulator passes 0 <= x < 2π.
double det_cos(double x);

}  // namespace tobrink::services::twin::monte_carlo
