// Error: why JSON text did not parse or a value did not read as the wanted type. Only
// the message is kept (no line or column); its wording follows the strict reader the
// wire contract was written against (serde_json), because callers pass these texts on
// unchanged, e.g. "missing field `id`", "invalid type: string \"x\", expected i64".
//
// The builders below are the one place these texts are made; custom readers use them
// too so every refusal reads the same. Pure functions, safe on any thread.
#pragma once
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tobrink::json {

class Value;

struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

// Text of a parse that found more than white space after the value, and of a record's
// array form read from text that holds more elements than the record has fields.
inline constexpr std::string_view kTrailingCharacters = "trailing characters";

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// What a value is, in the reader's words: "null", "boolean `true`", "integer `5`",
// "floating point `10.0`", "string \"abc\"", "sequence", "map".
struct Unexpected {
  std::string text;
};
Unexpected describe(const Value& got);

// "missing field `x`"
Error missing_field(std::string_view key);
// "duplicate field `x`"
Error duplicate_field(std::string_view key);
// "invalid type: <what got is>, expected <expected>"
Error invalid_type(const Value& got, std::string_view expected);
Error invalid_type(const Unexpected& got, std::string_view expected);
// "invalid value: <what got is>, expected <expected>"
Error invalid_value(const Value& got, std::string_view expected);
Error invalid_value(const Unexpected& got, std::string_view expected);
// "invalid length <n>, expected <expected>"
Error invalid_length(std::size_t n, std::string_view expected);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (one name: "expected `a`"; two:
// "expected `a` or `b`"; none: "there are no variants").
Error unknown_variant(std::string_view got, std::span<const std::string_view> expected);

}  // namespace tobrink::json
