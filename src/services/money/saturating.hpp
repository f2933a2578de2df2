// Whole-number arithmetic on cents that stops at the 64-bit limits instead of
// overflowing: sums and differences of figures that may come from outside (imported
// rows, scenario overrides). Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>

namespace tobrink::services::money {

int64_t saturating_add(int64_t a, int64_t b);
int64_t saturating_sub(int64_t a, int64_t b);
int64_t saturating_mul(int64_t a, int64_t b);
std::optional<int64_t> checked_mul(int64_t a, int64_t b);

// A wider whole number (cents of the engines' type) clamped to the 64-bit range.
int64_t clamp_to_int64(__int128 v);

}  // namespace tobrink::services::money
