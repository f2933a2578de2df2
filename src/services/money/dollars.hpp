// dollars_to_cents: the one conversion from a floating-point dollar amount to whole
// cents. It goes through the amount's three-decimal text so that an amount that reads
// as a half cent rounds away from zero (1.005 gives 101, where 1.005 * 100 is
// 100.4999...). A non-finite amount gives 0. Pure; safe on any thread.
#pragma once
#include <cstdint>

namespace tobrink::services::money {

int64_t dollars_to_cents(double dollars);

}  // namespace tobrink::services::money
