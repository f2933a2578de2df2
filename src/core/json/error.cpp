/*
 * Turns refused reads into Error messages. A builder given a Value first puts it into words with
 * describe() and then calls its overload for an Unexpected, so a reader that words a value itself
 * still gets the same sentence around it. Strings from the input pass through debug_quoted()
 * there, while field and variant names go between backticks as they are.
 */
#include "core/json/error.hpp"

#include <fmt/format.h>

#include "core/json/debug_quoted.hpp"
#include "core/json/text.hpp"
#include "core/json/value.hpp"

namespace tobrink::json {

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test below as
    // a control character; unsigned, it is copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f) out += fmt::format("\\u{{{:x}}}", u);
        else out += c;
    }
  }
  out += '"';
  return out;
}

Unexpected describe(const Value& got) {
  switch (got.kind()) {
    case Value::Kind::null: return {"null"};
    case Value::Kind::boolean: return {got.as_bool() ? "boolean `true`" : "boolean `false`"};
    case Value::Kind::integer: return {"integer `" + format_integer(got.as_integer()) + "`"};
    case Value::Kind::floating: return {"floating point `" + format_double(got.as_double()) + "`"};
    case Value::Kind::string: return {"string " + debug_quoted(got.as_string())};
    case Value::Kind::array: return {"sequence"};
    case Value::Kind::object: return {"map"};
  }
  // Only a kind not listed above gets here; the return gives every path a value.
  return {"null"};
}

Error missing_field(std::string_view key) { return {fmt::format("missing field `{}`", key)}; }

Error duplicate_field(std::string_view key) { return {fmt::format("duplicate field `{}`", key)}; }

Error invalid_type(const Value& got, std::string_view expected) {
  return invalid_type(describe(got), expected);
}

Error invalid_type(const Unexpected& got, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", got.text, expected)};
}

Error invalid_value(const Value& got, std::string_view expected) {
  return invalid_value(describe(got), expected);
}

Error invalid_value(const Unexpected& got, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", got.text, expected)};
}

// ObjectReader passes either the array's size, when it has too many elements, or the position of
// the field it did not find.
Error invalid_length(std::size_t n, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", n, expected)};
}

Error unknown_variant(std::string_view got, std::span<const std::string_view> expected) {
  std::string message = fmt::format("unknown variant `{}`, ", got);
  switch (expected.size()) {
    case 0: message += "there are no variants"; break;
    case 1: message += fmt::format("expected `{}`", expected[0]); break;
    case 2: message += fmt::format("expected `{}` or `{}`", expected[0], expected[1]); break;
    // From three names on, the list has commas only, in the caller's order and without an "or"
    // before the last.
    default:
      message += "expected one of ";
      for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i) message += ", ";
        message += fmt::format("`{}`", expected[i]);
      }
  }
  return {std::move(message)};
}

}  // namespace tobrink::json
