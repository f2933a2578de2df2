#include "core/json/value.hpp"

#include <cmath>

#include "core/programming_error.hpp"
#include "core/secret.hpp"

namespace tobrink::json {

namespace {
[[noreturn]] void wrong_kind(const char* wanted) {
  throw ProgrammingError(std::string("json::Value is not ") + wanted);
}
}  // namespace

Value::Value(double d) {
  if (std::isfinite(d)) data_ = d;
}

bool Value::as_bool() const {
  if (!is_bool()) wrong_kind("a boolean");
  return std::get<bool>(data_);
}

__int128 Value::as_integer() const {
  if (!is_integer()) wrong_kind("an integer");
  return std::get<__int128>(data_);
}

double Value::as_double() const {
  if (!is_double()) wrong_kind("a double");
  return std::get<double>(data_);
}

double Value::as_number() const {
  if (is_integer()) return static_cast<double>(std::get<__int128>(data_));
  if (!is_double()) wrong_kind("a number");
  return std::get<double>(data_);
}

const std::string& Value::as_string() const {
  if (!is_string()) wrong_kind("a string");
  return std::get<std::string>(data_);
}

std::string Value::take_string() {
  if (!is_string()) wrong_kind("a string");
  return std::move(std::get<std::string>(data_));
}

const Value::Array& Value::as_array() const {
  if (!is_array()) wrong_kind("an array");
  return std::get<Array>(data_);
}

Value::Array& Value::as_array() {
  if (!is_array()) wrong_kind("an array");
  return std::get<Array>(data_);
}

const Value::Object& Value::as_object() const {
  if (!is_object()) wrong_kind("an object");
  return std::get<Object>(data_);
}

Value::Object& Value::as_object() {
  if (!is_object()) wrong_kind("an object");
  return std::get<Object>(data_);
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : std::get<Object>(data_))
    if (k == key) return &v;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

Value& Value::set(std::string_view key, Value value) {
  if (is_null()) data_ = Object{};
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return push_member(std::string(key), std::move(value));
}

Value& Value::push_member(std::string key, Value value) {
  if (is_null()) data_ = Object{};
  auto& members = as_object();
  members.emplace_back(std::move(key), std::move(value));
  return members.back().second;
}

Value& Value::push_back(Value value) {
  if (is_null()) data_ = Array{};
  auto& items = as_array();
  items.push_back(std::move(value));
  return items.back();
}

std::size_t Value::size() const {
  if (is_array()) return std::get<Array>(data_).size();
  if (is_object()) return std::get<Object>(data_).size();
  return 0;
}

void Value::wipe() noexcept {
  if (auto* text = std::get_if<std::string>(&data_)) {
    core::secure_wipe(*text);
  } else if (auto* items = std::get_if<Array>(&data_)) {
    for (auto& item : *items) item.wipe();
  } else if (auto* members = std::get_if<Object>(&data_)) {
    for (auto& [key, value] : *members) {
      core::secure_wipe(key);
      value.wipe();
    }
  }
  data_ = std::monostate{};
}

}  // namespace tobrink::json
