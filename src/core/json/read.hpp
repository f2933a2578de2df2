// Typed reading of wire values, strict in the same ways as the reader the wire contract
// was written against: integers must be written as integers (no "." or exponent) and
// fit their type; floats take integers too; optional fields treat absent and null alike;
// unknown keys are skipped; enums are their exact text (or a one-key object whose key is
// the text and whose value is null); a record may be given as an object or, where its
// reader allows, as an array of its fields in order. Every refusal is an Error with the
// texts of core/json/error.hpp.
//
// A type is readable when json::read finds a reader for it: the built-ins below, an enum
// with a `json_enum_texts(E)` table, or a `Status from_json(json::Input, T&)` found next
// to the type by argument-dependent lookup. Money is __int128: read as an i128 field, or
// as `r.required<std::int64_t>("amountCents")` where the wire limits it to 64 bits.
//
//   struct Limit { std::string id; std::int64_t amount_cents; std::optional<Mode> mode; };
//   json::Status from_json(json::Input in, Limit& out) {
//     json::ObjectReader r(in, "Limit", json::ObjectReader::Form::object_or_array);
//     r.required("id", out.id);
//     r.required("amountCents", out.amount_cents);
//     r.optional("mode", out.mode);
//     return r.finish();
//   }
//   json::Result<Limit> limit = json::from_text<Limit>(R"({"id":"a","amountCents":5})");
//
// Stateless apart from the ObjectReader being used; safe on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/text.hpp"
#include "core/json/value.hpp"

namespace tobrink::json {

// Where the value being read came from. Only one message depends on it: a record's array
// form with more elements than fields is "trailing characters" in text and "invalid
// length N, expected fewer elements in array" in an already-parsed value.
enum class Origin { value, text };

// A value being read, with its origin. Implicit from a Value (origin: value).
class Input {
 public:
  Input(const Value& value) : value_(&value) {}
  Input(const Value& value, Origin origin) : value_(&value), origin_(origin) {}
  const Value& value() const { return *value_; }
  const Value* operator->() const { return value_; }
  Origin origin() const { return origin_; }
  // A member or element of this value.
  Input at(const Value& child) const { return {child, origin_}; }

 private:
  const Value* value_;
  Origin origin_ = Origin::value;
};

// ---- built-in readers ("expected" texts: a boolean, i8..i128, u8..u64, f32, f64, a
// string, a sequence) ----
Status from_json(Input in, bool& out);
Status from_json(Input in, double& out);
Status from_json(Input in, float& out);
Status from_json(Input in, std::string& out);
Status from_json(Input in, Value& out);  // any value, copied
template <WireInteger I>
Status from_json(Input in, I& out);
template <typename T>
Status from_json(Input in, std::optional<T>& out);  // null gives none
template <typename T>
Status from_json(Input in, std::vector<T>& out);

// ---- enums by their text ----
template <typename E>
struct EnumText {
  E value;
  std::string_view text;
};

// A table of texts is an array (or span) of EnumText in declaration order: the order an
// unknown-variant error lists them. Hook an enum in with, next to it:
//   inline constexpr json::EnumText<Mode> kModeTexts[] = {{Mode::fixed, "fixed"}, ...};
//   constexpr std::span<const json::EnumText<Mode>> json_enum_texts(Mode) { return kModeTexts; }
template <typename Texts, typename E>
Status read_enum(Input in, const Texts& texts, E& out);
// For an enum that stands as an object key or in another text.
template <typename Texts>
auto enum_from_text(const Texts& texts, std::string_view text)
    -> Result<std::remove_cvref_t<decltype(std::begin(texts)->value)>>;
// The wire text of a value; a value without a text is a programming error.
template <typename Texts, typename E>
std::string_view enum_text(const Texts& texts, E value);

// ---- entry points ----
template <typename T>
Status read(Input in, T& out);
template <typename T>
Result<T> from_value(const Value& value);
// Parses (repeated keys refused unless options say otherwise) and reads.
template <typename T>
Result<T> from_text(std::string_view text, const ParseOptions& options = {});

// A field's key, optionally with a second name it may also arrive under. Both present in
// one object is a duplicate of the field.
struct Key {
  Key(const char* name) : name(name) {}
  Key(std::string_view name) : name(name) {}
  Key(const std::string& name) : name(name) {}
  Key(std::string_view name, std::string_view alias) : name(name), alias(alias) {}
  std::string_view name;
  std::string_view alias;
};

// Reads one record field by field. Call the field functions in the record's declaration
// order (the order of its array form), then finish(). The field functions do not stop
// on a problem: they note it (that field's `out` is then unspecified), and finish()
// reports the one met first when reading the text from left to right (members in the
// order written, then missing fields in declaration order). The record name (a literal
// that outlives the reader) names the record in messages: "struct <name>", "struct
// <name> with N elements", where N counts the fields asked for.
class ObjectReader {
 public:
  enum class Form {
    object,           // a JSON object only
    object_or_array,  // also a JSON array of the field values in declaration order
  };

  ObjectReader(Input in, std::string_view record, Form form = Form::object);
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  // Absent: "missing field `key`" (array form: "invalid length N, expected ...").
  template <typename T>
  void required(Key key, T& out);
  // Same with an own reader: `Status read_fn(json::Input, T&)`.
  template <typename T, typename F>
  void required(Key key, T& out, F&& read_fn);
  // Value form; gives T{} after a problem (finish() reports it).
  template <typename T>
  T required(Key key);

  // Absent or null: none. In array form the element must be there (null for none).
  template <typename T>
  void optional(Key key, std::optional<T>& out);
  template <typename T, typename F>
  void optional(Key key, std::optional<T>& out, F&& read_fn);
  template <typename T>
  std::optional<T> optional(Key key);

  // Absent (also past the end of the array form): `out` keeps the value it has. Null is
  // read as T reads it (accepted when T is an optional).
  template <typename T>
  void defaulted(Key key, T& out);
  template <typename T, typename F>
  void defaulted(Key key, T& out, F&& read_fn);

  bool is_array_form() const { return array_ != nullptr; }
  Status finish();

 private:
  struct Slot {
    const Value* value;  // nullptr when absent
    std::size_t rank;    // where a problem with this field stands in reading order
  };
  enum class Absent { missing, none, keep };  // what an absent field means
  enum class Outcome { read, none, failed };

  template <typename T, typename F>
  Outcome read_slot(Key key, T& out, F& read_fn, Absent absent);
  Slot next(Key key);
  bool skip(const Slot& slot) const { return broken_ || (error_ && slot.rank > rank_); }
  void absent_field(const Slot& slot, Key key);
  void fail(std::size_t rank, Error error);

  Input in_;
  std::string_view record_;
  const Value::Array* array_ = nullptr;
  const Value::Object* object_ = nullptr;
  bool broken_ = false;  // not an object (or array): nothing more to read
  std::size_t fields_ = 0;
  std::optional<Error> error_;
  std::size_t rank_ = 0;
  std::optional<std::size_t> short_array_;  // the error is the array form ending here
};

// ======================= implementation =======================

namespace detail {

Result<__int128> read_integer(Input in, __int128 min, __int128 max, std::string_view expected);
// The name of an enum value: a string, or the key of a one-key object (its value is
// stored in `payload`).
Result<std::string_view> enum_name(Input in, const Value*& payload);
Error unit_variant_payload(const Value& payload);
[[noreturn]] void enum_without_text();

template <typename I>
constexpr bool is_signed_integer() {
  if constexpr (std::is_same_v<I, __int128>) return true;
  else return std::is_signed_v<I>;
}

template <typename I>
constexpr std::string_view integer_name() {
  constexpr bool s = is_signed_integer<I>();
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    case 8: return s ? "i64" : "u64";
    default: return s ? "i128" : "u128";
  }
}

template <typename I>
constexpr __int128 integer_max() {
  if constexpr (sizeof(I) == 16) return static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
  else return static_cast<__int128>(std::numeric_limits<I>::max());
}

template <typename I>
constexpr __int128 integer_min() {
  if constexpr (sizeof(I) == 16) return -integer_max<I>() - 1;
  else return static_cast<__int128>(std::numeric_limits<I>::min());
}

template <typename Texts>
Error unknown_variant_of(std::string_view got, const Texts& texts) {
  std::vector<std::string_view> names;
  for (const auto& t : texts) names.push_back(t.text);
  return unknown_variant(got, names);
}

template <typename T>
struct DefaultRead {
  Status operator()(Input in, T& out) const { return read(in, out); }
};

}  // namespace detail

template <WireInteger I>
Status from_json(Input in, I& out) {
  auto v = detail::read_integer(in, detail::integer_min<I>(), detail::integer_max<I>(),
                                detail::integer_name<I>());
  if (!v) return std::unexpected(std::move(v.error()));
  out = static_cast<I>(*v);
  return {};
}

template <typename T>
Status from_json(Input in, std::optional<T>& out) {
  if (in->is_null()) {
    out.reset();
    return {};
  }
  T v{};
  if (auto s = read(in, v); !s) return s;
  out = std::move(v);
  return {};
}

template <typename T>
Status from_json(Input in, std::vector<T>& out) {
  if (!in->is_array()) return std::unexpected(invalid_type(in.value(), "a sequence"));
  std::vector<T> items;
  items.reserve(in->as_array().size());
  for (const Value& element : in->as_array()) {
    T v{};
    if (auto s = read(in.at(element), v); !s) return s;
    items.push_back(std::move(v));
  }
  out = std::move(items);
  return {};
}

template <typename Texts, typename E>
Status read_enum(Input in, const Texts& texts, E& out) {
  const Value* payload = nullptr;
  auto name = detail::enum_name(in, payload);
  if (!name) return std::unexpected(std::move(name.error()));
  for (const auto& t : texts) {
    if (t.text != *name) continue;
    if (payload && !payload->is_null()) return std::unexpected(detail::unit_variant_payload(*payload));
    out = t.value;
    return {};
  }
  return std::unexpected(detail::unknown_variant_of(*name, texts));
}

template <typename Texts>
auto enum_from_text(const Texts& texts, std::string_view text)
    -> Result<std::remove_cvref_t<decltype(std::begin(texts)->value)>> {
  for (const auto& t : texts)
    if (t.text == text) return t.value;
  return std::unexpected(detail::unknown_variant_of(text, texts));
}

template <typename Texts, typename E>
std::string_view enum_text(const Texts& texts, E value) {
  for (const auto& t : texts)
    if (t.value == value) return t.text;
  detail::enum_without_text();
}

template <typename T>
Status read(Input in, T& out) {
  if constexpr (std::is_enum_v<T> && requires { json_enum_texts(T{}); })
    return read_enum(in, json_enum_texts(T{}), out);
  else
    return from_json(in, out);
}

template <typename T>
Result<T> from_value(const Value& value) {
  T out{};
  if (auto s = read(Input(value, Origin::value), out); !s) return std::unexpected(std::move(s.error()));
  return out;
}

template <typename T>
Result<T> from_text(std::string_view text, const ParseOptions& options) {
  auto value = parse(text, options);
  if (!value) return std::unexpected(std::move(value.error()));
  T out{};
  if (auto s = read(Input(*value, Origin::text), out); !s) return std::unexpected(std::move(s.error()));
  return out;
}

template <typename T, typename F>
ObjectReader::Outcome ObjectReader::read_slot(Key key, T& out, F& read_fn, Absent absent) {
  const Slot slot = next(key);
  if (skip(slot)) return Outcome::failed;
  if (!slot.value) {
    if (absent == Absent::keep || (absent == Absent::none && !array_)) return Outcome::none;
    absent_field(slot, key);
    return Outcome::failed;
  }
  if (absent == Absent::none && slot.value->is_null()) return Outcome::none;
  if (auto s = read_fn(in_.at(*slot.value), out); !s) {
    fail(slot.rank, std::move(s.error()));
    return Outcome::failed;
  }
  return Outcome::read;
}

template <typename T>
void ObjectReader::required(Key key, T& out) {
  detail::DefaultRead<T> fn;
  read_slot(key, out, fn, Absent::missing);
}

template <typename T, typename F>
void ObjectReader::required(Key key, T& out, F&& read_fn) {
  read_slot(key, out, read_fn, Absent::missing);
}

template <typename T>
T ObjectReader::required(Key key) {
  T out{};
  required(key, out);
  return out;
}

template <typename T>
void ObjectReader::optional(Key key, std::optional<T>& out) {
  detail::DefaultRead<T> fn;
  optional(key, out, fn);
}

template <typename T, typename F>
void ObjectReader::optional(Key key, std::optional<T>& out, F&& read_fn) {
  T v{};
  switch (read_slot(key, v, read_fn, Absent::none)) {
    case Outcome::read: out = std::move(v); break;
    case Outcome::none: out.reset(); break;
    case Outcome::failed: break;
  }
}

template <typename T>
std::optional<T> ObjectReader::optional(Key key) {
  std::optional<T> out;
  optional(key, out);
  return out;
}

template <typename T>
void ObjectReader::defaulted(Key key, T& out) {
  detail::DefaultRead<T> fn;
  read_slot(key, out, fn, Absent::keep);
}

template <typename T, typename F>
void ObjectReader::defaulted(Key key, T& out, F&& read_fn) {
  read_slot(key, out, read_fn, Absent::keep);
}

}  // namespace tobrink::json
