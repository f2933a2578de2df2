// A double rounded to a whole 64-bit number (cents, points, a rule's amount), half
// away from zero, straight from the binary value: 1.005 * 100 is 100.4999... and
// gives 100. (dollars_to_cents in dollars.hpp rounds by the amount's decimal text
// instead and gives 101.) Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>

namespace tobrink::services::money {

// numerator ÷ divisor cents rounded down to the next lower whole dollar (toward minus
// infinity), in one exact step: never first to the cent, which would turn 4,699.9999
// into 4,700. The monthly annuity and retired pay the statutes pay. (5'625'000, 12)
// gives 468'700; (-50, 1) gives -100. The divisor must be above 0.
__int128 whole_dollars_down(__int128 numerator, __int128 divisor = 1);

// NaN gives 0; values beyond the 64-bit range, infinities included, give the
// nearest limit.
int64_t round_to_int64_saturating(double x);

// Half away from zero into 0..4294967295 (whole dollars, hours, months); NaN 0.
uint32_t round_to_u32_clamped(double x);

// None for NaN, an infinity, or a value beyond the 64-bit range.
std::optional<int64_t> round_to_int64_checked(double x);

// Dollars to cents from the binary product x * 100, half away from zero (0.125 gives
// 13, 1.005 gives 100); none when x is not finite or the cents pass 64 bits. The
// cents shadow of a stored REAL dollar column.
std::optional<int64_t> cents_from_dollars_f64(double dollars);

}  // namespace tobrink::services::money
