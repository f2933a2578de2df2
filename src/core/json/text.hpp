// JSON text <-> Value. parse() is strict: exactly one value with only JSON white space
// around it, no byte-order mark, no comments, nesting below 128 levels, and by default a
// key repeated within one object is refused ("duplicate field `x`"), at any depth.
// dump() is the one place number text is produced: integers as plain digits (128 bits
// included), doubles in the shortest text that reads back to the same double, keeping
// ".0" on whole values and switching to exponent form outside 1e-5 .. 1e16 ("1.0",
// "0.1", "1e21", "1.5e-7", "-0.0"). Other number rules plug in through DumpOptions.
// Pure functions, safe on any thread.
#pragma once
#include <string>
#include <string_view>

#include "core/json/error.hpp"
#include "core/json/value.hpp"

namespace tobrink::json {

enum class Duplicates {
  reject,     // "duplicate field `x`"
  last_wins,  // the later value replaces the earlier one in the first one's place
};

struct ParseOptions {
  Duplicates duplicates = Duplicates::reject;
};

Result<Value> parse(std::string_view text, const ParseOptions& options = {});
// The same reading by the general reader alone, which parse() falls back on for any
// text its quick path does not read (for tests comparing the two).
Result<Value> parse_with_full_reader(std::string_view text, const ParseOptions& options = {});

// Appends the text of one double. Receives only finite values.
using DoubleWriter = void (*)(std::string& out, double value);

struct DumpOptions {
  // Object members by key (bytewise) instead of insertion order.
  bool sort_keys = false;
  // Text of doubles; nullptr means append_shortest_double.
  DoubleWriter write_double = nullptr;
};

// Compact text: no white space between tokens.
std::string dump(const Value& value, const DumpOptions& options = {});
// The same text appended to `out`: large replies are written row by row this way,
// each row's small Value dropped once written, never a tree of the whole reply.
void append_dump(std::string& out, const Value& value, const DumpOptions& options = {});

// Shortest round-trip text of a finite double, as described above.
void append_shortest_double(std::string& out, double value);

// The shortest round-trip digits of a finite, non-zero double: value = d.ddd × 10^exponent
// with `digits` holding d ddd, nearest to the exact value on a tie.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};
ShortestDigits shortest_digits(double value);
std::string format_double(double value);

// Decimal text of a 128-bit integer.
std::string format_integer(__int128 value);

// The pieces dump() writes, for replies written straight from their records: a text
// as a JSON string (quoted and escaped) and an integer's digits.
void append_quoted(std::string& out, std::string_view text);
void append_integer_text(std::string& out, __int128 value);

}  // namespace tobrink::json
