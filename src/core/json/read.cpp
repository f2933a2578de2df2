/*
 * Reads parsed values into typed ones, writing the result only once the checks have passed.
 * ObjectReader finds each field through next(), which also gives a rank, the field's place in
 * reading order; fail() keeps the error with the lowest rank and finish() returns it. Fields must
 * be asked for in declaration order with finish() last, because the running count supplies both
 * the array positions and the element count in messages.
 */
#include "core/json/read.hpp"

#include <fmt/format.h>

#include "core/programming_error.hpp"

namespace tobrink::json {

namespace {
constexpr std::string_view kExpectedBool = "a boolean";
constexpr std::string_view kExpectedF64 = "f64";
constexpr std::string_view kExpectedF32 = "f32";
constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kExpectedEnum = "string or map";
constexpr std::string_view kExpectedSingleKey = "map with a single key";
constexpr std::string_view kExpectedUnitVariant = "unit variant";
constexpr std::string_view kExpectedFewerElements = "fewer elements in array";

Result<double> read_number(Input in, std::string_view expected) {
  if (in->is_number()) return in->as_number();
  return std::unexpected(invalid_type(in.value(), expected));
}
}  // namespace

Status from_json(Input in, bool& out) {
  if (!in->is_bool()) return std::unexpected(invalid_type(in.value(), kExpectedBool));
  out = in->as_bool();
  return {};
}

Status from_json(Input in, double& out) {
  auto v = read_number(in, kExpectedF64);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

Status from_json(Input in, float& out) {
  auto v = read_number(in, kExpectedF32);
  if (!v) return std::unexpected(std::move(v.error()));
  out = static_cast<float>(*v);
  return {};
}

Status from_json(Input in, std::string& out) {
  if (!in->is_string()) return std::unexpected(invalid_type(in.value(), kExpectedString));
  out = in->as_string();
  return {};
}

Status from_json(Input in, Value& out) {
  out = in.value();
  return {};
}

namespace detail {

Result<__int128> read_integer(Input in, __int128 min, __int128 max, std::string_view expected) {
  if (!in->is_integer()) return std::unexpected(invalid_type(in.value(), expected));
  const __int128 v = in->as_integer();
  // The right kind but out of range is an invalid value, not an invalid type: 300 read as u8 gives
  // "invalid value: integer `300`, expected u8".
  if (v < min || v > max) return std::unexpected(invalid_value(in.value(), expected));
  return v;
}

// A plain string leaves payload null, so read_enum has nothing to check; otherwise it points into
// the value being read and must not outlive it.
Result<std::string_view> enum_name(Input in, const Value*& payload) {
  payload = nullptr;
  if (in->is_string()) return std::string_view(in->as_string());
  if (in->is_object()) {
    const auto& members = in->as_object();
    if (members.size() != 1) return std::unexpected(invalid_value(describe(in.value()), kExpectedSingleKey));
    payload = &members.front().second;
    return std::string_view(members.front().first);
  }
  return std::unexpected(invalid_type(in.value(), kExpectedEnum));
}

Error unit_variant_payload(const Value& payload) { return invalid_type(payload, kExpectedUnitVariant); }

void enum_without_text() { throw ProgrammingError("json: enum value without a wire text"); }

}  // namespace detail

ObjectReader::ObjectReader(Input in, std::string_view record, Form form) : in_(in), record_(record) {
  if (in->is_object()) {
    object_ = &in->as_object();
  } else if (in->is_array() && form == Form::object_or_array) {
    array_ = &in->as_array();
  } else {
    // With broken_ set every later field is skipped, so this error is the one finish() reports.
    broken_ = true;
    fail(0, invalid_type(in.value(), fmt::format("struct {}", record_)));
  }
}

ObjectReader::Slot ObjectReader::next(Key key) {
  // Counted before the early returns, so a skipped field still adds to the total that finish()
  // puts in its message.
  const std::size_t position = fields_++;
  if (broken_) return {nullptr, 0};
  if (array_) {
    if (position < array_->size()) return {&(*array_)[position], position};
    return {nullptr, position};
  }
  const Value* found = nullptr;
  std::size_t rank = 0;
  for (std::size_t i = 0; i < object_->size(); ++i) {
    const auto& name = (*object_)[i].first;
    if (name != key.name && (key.alias.empty() || name != key.alias)) continue;
    // The scan runs on after a match to catch a repeat, by name or alias. The repeat ranks at its
    // own position, so a bad first value, which ranks lower, still wins.
    if (found) {
      fail(i, duplicate_field(key.name));
      break;
    }
    found = &(*object_)[i].second;
    rank = i;
  }
  if (found) return {found, rank};
  // Missing fields come to light after the closing brace, in declaration order.
  return {nullptr, object_->size() + position};
}

void ObjectReader::absent_field(const Slot& slot, Key key) {
  if (array_) {
    if (error_ && slot.rank >= rank_) return;
    // The Error is left empty because its text needs the final field count. fail() clears
    // short_array_, so it is set afterwards.
    fail(slot.rank, Error{});
    short_array_ = slot.rank;
  } else {
    fail(slot.rank, missing_field(key.name));
  }
}

void ObjectReader::fail(std::size_t rank, Error error) {
  // On equal ranks the error noted first stays.
  if (error_ && rank >= rank_) return;
  error_ = std::move(error);
  rank_ = rank;
  short_array_.reset();
}

Status ObjectReader::finish() {
  if (array_ && array_->size() > fields_) {
    // The highest rank lets any field's error win over surplus elements.
    fail(std::numeric_limits<std::size_t>::max(),
         in_.origin() == Origin::text ? Error{std::string(kTrailingCharacters)}
                                      : invalid_length(array_->size(), kExpectedFewerElements));
  }
  if (!error_) return {};
  // One element for three required fields gives "invalid length 1, expected struct X with 3
  // elements". A defaulted field past the end is passed over, so the number can exceed the array's
  // size.
  if (short_array_)
    return std::unexpected(
        invalid_length(*short_array_, fmt::format("struct {} with {} elements", record_, fields_)));
  return std::unexpected(*error_);
}

}  // namespace tobrink::json
