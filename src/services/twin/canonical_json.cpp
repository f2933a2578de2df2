/*
 * Writes JSON values as text through the shared writer, with append_canonical_double supplying the
 * form of doubles. canonical_json also sorts the keys, and the digest is taken over that text, so
 * a change in number format changes the digests of values it touches.
 */
#include "services/twin/canonical_json.hpp"

#include <cmath>
#include <string_view>

#include "core/json/positional.hpp"
#include "core/json/text.hpp"
#include "crypto/primitives.hpp"

namespace tobrink::services::twin {

void append_canonical_double(std::string& out, double x) {
  // Negative zero compares equal to zero, so only signbit can tell the two apart.
  if (x == 0) {
    out += std::signbit(x) ? "-0.0" : "0.0";
    return;
  }
  const json::ShortestDigits sd = json::shortest_digits(x);
  if (sd.negative) out += '-';
  const std::string& digits = sd.digits;
  const int k = sd.exponent;
  const int n = static_cast<int>(digits.size());

  if (k >= -5 && k <= 15) {
    json::append_positional(out, sd);
    // For 65 the digits are "65" with exponent 1, so 2 <= 2 and ".0" is added; 6.5 has exponent 0
    // and already shows its fraction.
    if (n <= k + 1) out += ".0";
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += k >= 0 ? '+' : '-';
  out += std::to_string(k >= 0 ? k : -k);
}

std::string canonical_json(const json::Value& value) {
  // The wire writer's sort compares keys as unsigned bytes (char_traits), as wanted.
  return json::dump(value, json::DumpOptions{.sort_keys = true, .write_double = append_canonical_double});
}

std::string canonical_json_digest(const json::Value& value) {
  const std::string text = canonical_json(value);
  return crypto::hex_encode(crypto::sha256(crypto::as_bytes(text)));
}

std::string dump_twin_json(const json::Value& value) {
  return json::dump(value, json::DumpOptions{.write_double = append_canonical_double});
}

}  // namespace tobrink::services::twin
