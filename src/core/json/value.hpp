// Value: one JSON value as the wire layer holds it. We keep our own type instead of
// nlohmann::ordered_json because the wire needs three things it cannot give together:
// objects that keep insertion order and may be checked for repeated keys while reading,
// integers kept exactly (a Money amount is 128 bits and must survive beyond 64), and
// numbers that remember how they were written: an integer (written without "." or
// exponent; its sign tells unsigned from negative) is never the same as a double, even a
// whole one ("10.0" and "1e3" are doubles). nlohmann is used only inside the parser.
//
// An integer literal beyond the 128-bit range is held as a double, as other strict JSON
// readers do. A non-finite double becomes null (JSON has no text for it).
//
// Plain value semantics; no internal sharing, so distinct values may be used on distinct
// threads freely. Equality compares kind, value and object member order.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tobrink::json {

class Value;

namespace detail {
// Integer types the wire carries: the standard ones (no bool, no character types) and
// __int128, which strict C++ does not count as integral.
template <typename T>
inline constexpr bool is_wire_integer_v =
    (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
     !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
     !std::is_same_v<T, char32_t>) ||
    std::is_same_v<T, __int128>;
}  // namespace detail

template <typename T>
concept WireInteger = detail::is_wire_integer_v<std::remove_cv_t<T>>;

class Value {
 public:
  enum class Kind : unsigned char { null, boolean, integer, floating, string, array, object };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;  // insertion order

  Value() = default;
  Value(std::nullptr_t) {}
  template <typename B>
    requires std::is_same_v<B, bool>
  Value(B b) : data_(b) {}
  template <WireInteger I>
  Value(I i) : data_(static_cast<__int128>(i)) {}
  Value(double d);
  Value(float f) : Value(static_cast<double>(f)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_integer() const { return kind() == Kind::integer; }
  bool is_double() const { return kind() == Kind::floating; }
  bool is_number() const { return is_integer() || is_double(); }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Typed access; the wrong kind is a programming error (ProgrammingError).
  bool as_bool() const;
  __int128 as_integer() const;
  double as_double() const;  // the double itself; as_number() also converts integers
  double as_number() const;
  const std::string& as_string() const;
  // The text moved out, leaving an empty one: a large text read once is not copied.
  std::string take_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Object member by exact key, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // Object: replaces the value of an existing key in place, else appends. Turns null into
  // an empty object first.
  Value& set(std::string_view key, Value value);
  // Object: appends without looking for the key; the caller guarantees it is new.
  Value& push_member(std::string key, Value value);
  // Array: appends. Turns null into an empty array first.
  Value& push_back(Value value);

  // Element count of an array or object; 0 otherwise.
  std::size_t size() const;

  // Overwrites every text this value holds (strings and member names) with zeros
  // and leaves null: a payload that carried a password keeps no copy of it.
  void wipe() noexcept;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  // Alternative order matches Kind.
  std::variant<std::monostate, bool, __int128, double, std::string, Array, Object> data_;
};

}  // namespace tobrink::json
