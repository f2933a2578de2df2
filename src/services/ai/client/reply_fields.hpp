// Small readers of the Messages API's reply values, shared by the single-shot and the
// streamed reading. Pure; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace tobrink::ai::client {

// The member when it is a string.
inline std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// A count from a non-negative JSON integer, kept to its low 32 bits; none otherwise.
inline std::optional<std::uint32_t> token_count(const json::Value* v) {
  if (!v || !v->is_integer() || v->as_integer() < 0) return std::nullopt;
  return static_cast<std::uint32_t>(static_cast<unsigned __int128>(v->as_integer()) & 0xFFFFFFFFu);
}

}  // namespace tobrink::ai::client
