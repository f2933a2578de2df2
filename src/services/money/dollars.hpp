// dollars_to_cents: a floating-point dollar amount to whole cents by way of its
// three-decimal text, so that an amount that reads as a half cent rounds away from
// zero (1.005 gives 101, where 1.005 * 100 is 100.4999...; round_to_int64_saturating
// in rounding.hpp rounds that binary value and gives 100). A non-finite amount gives
// 0; one whose thousandths pass the 64-bit range gives INT64_MAX / 10 cents with its
// sign. Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>

namespace tobrink::services::money {

int64_t dollars_to_cents(double dollars);
// An amount the bank may leave out: none stays none.
std::optional<int64_t> dollars_to_cents(const std::optional<double>& dollars);

}  // namespace tobrink::services::money
