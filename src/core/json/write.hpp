// Typed writing of wire values. json::to_value turns a C++ value into a Value: bool,
// integers (Money included: plain integer text even beyond 64 bits), doubles, strings,
// std::optional (none is null), std::vector (array), std::map with text keys (object,
// members in the map's key byte order), enums with a `json_enum_texts(E)`
// table (their text), Value itself, and any type with a `json::Value to_json(const T&)`
// found next to it by argument-dependent lookup. Records are written with ObjectWriter,
// whose members keep the order they are added in:
//
//   json::Value to_json(const Limit& l) {
//     return json::ObjectWriter{}
//         .field("id", l.id)
//         .field("amountCents", l.amount_cents)
//         .field("mode", l.mode)                     // null when none
//         .field_if_present("linkedId", l.linked_id)  // left out when none
//         .done();
//   }
//   std::string text = json::to_text(limit);  // compact
//
// Stateless; safe on any thread.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/text.hpp"
#include "core/json/value.hpp"

namespace tobrink::json {

namespace detail {
template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
template <typename T>
inline constexpr bool is_vector_v = false;
template <typename T, typename A>
inline constexpr bool is_vector_v<std::vector<T, A>> = true;
template <typename T>
inline constexpr bool is_text_map_v = false;
template <typename T, typename A>
inline constexpr bool is_text_map_v<std::map<std::string, T, std::less<std::string>, A>> = true;
}  // namespace detail

template <typename T>
Value to_value(const T& x) {
  if constexpr (std::is_same_v<T, Value>) {
    return x;
  } else if constexpr (detail::is_optional_v<T>) {
    return x ? to_value(*x) : Value();
  } else if constexpr (detail::is_vector_v<T>) {
    Value::Array items;
    items.reserve(x.size());
    for (const auto& item : x) items.push_back(to_value(item));
    return Value(std::move(items));
  } else if constexpr (detail::is_text_map_v<T>) {
    Value out = Value::object();
    for (const auto& [key, item] : x) out.push_member(key, to_value(item));
    return out;
  } else if constexpr (std::is_enum_v<T> && requires { json_enum_texts(x); }) {
    return Value(enum_text(json_enum_texts(x), x));
  } else if constexpr (std::is_same_v<T, bool> || WireInteger<T> || std::is_floating_point_v<T> ||
                       std::is_convertible_v<const T&, std::string_view>) {
    return Value(x);
  } else {
    return to_json(x);
  }
}

// Compact text of any writable value.
template <typename T>
std::string to_text(const T& x, const DumpOptions& options = {}) {
  return dump(to_value(x), options);
}

// Builds one object with its members in the order added. A key added twice is a
// programming error (ProgrammingError): a record writes each of its keys once.
class ObjectWriter {
 public:
  template <typename T>
  ObjectWriter& field(std::string_view key, const T& value) {
    add(key, to_value(value));
    return *this;
  }
  template <typename T>
  ObjectWriter& field_if_present(std::string_view key, const std::optional<T>& value) {
    if (value) add(key, to_value(*value));
    return *this;
  }
  // The object built; the writer is left empty.
  Value done() { return std::exchange(object_, Value::object()); }

 private:
  void add(std::string_view key, Value value);
  Value object_ = Value::object();
};

}  // namespace tobrink::json
