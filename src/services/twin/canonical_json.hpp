// The one text a JSON value is reduced to before it is hashed, and its digest: compact,
// object members sorted by their UTF-8 bytes at every depth, strings escaped as the
// wire writer does (only U+0000..U+001F), integers as plain digits and doubles in their
// shortest round-trip digits, positional while the decimal exponent lies in -5..15
// ("65.0", "0.00001", "-0.0") and with a signed exponent outside it ("1e+16",
// "1.5e-7"). An integer and a whole double therefore hash differently (65 vs 65.0).
// The snapshot reuse and the Monte-Carlo cache both key on canonical_json_digest.
// Pure functions; safe on any thread.
#pragma once
#include <string>

#include "core/json/value.hpp"

namespace tobrink::services::twin {

std::string canonical_json(const json::Value& value);

// Lower-case hex SHA-256 of the canonical text's bytes (64 characters).
std::string canonical_json_digest(const json::Value& value);

// The double writer of the canonical text (also used by the twin's record writers).
void append_canonical_double(std::string& out, double value);

// Compact text with insertion order kept and doubles written canonically.
std::string dump_twin_json(const json::Value& value);

}  // namespace tobrink::services::twin
