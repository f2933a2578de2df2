// Indented JSON text for files people read: two spaces per level, one member or
// element per line, "key": value, empty arrays and objects as [] and {}, no line
// break after the last brace. Scalars as dump() writes them (only what JSON
// requires is escaped). Pure; safe on any thread.
#pragma once
#include <string>

#include "core/json/value.hpp"

namespace tobrink::json {

std::string dump_pretty(const Value& value);

}  // namespace tobrink::json
