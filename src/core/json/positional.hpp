// Shortest round-trip digits laid out without an exponent, the part every decimal
// writer of doubles shares: "1234.5", "0.00012", "1500". Pure; safe on any thread.
#pragma once
#include <string>

#include "core/json/text.hpp"

namespace tobrink::json {

// Appends the digits without the sign; a whole value gets no fraction part (the
// callers add ".0" where they want it).
void append_positional(std::string& out, const ShortestDigits& d);

}  // namespace tobrink::json
