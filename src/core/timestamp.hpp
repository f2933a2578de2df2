// Reading RFC 3339 date-times ("2026-03-01T10:15:30.5-05:00"): the full form with a
// "T" (or "t") between date and time, seconds, an optional fraction of any length and
// a "Z" or a ±HH:MM offset. The instant is kept to the millisecond (further digits are
// cut off); an offset is taken off, so the result is UTC. Pure functions; safe on any
// thread.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace tobrink::core {

// None when the text is not such a date-time, names a day that does not exist, or
// lies outside the years 0000 to 9999 once moved to UTC. A leap second (":60") is
// read as the first instant of the next minute.
// (Milliseconds rather than TimePoint: the system clock's nanoseconds reach only the
// years 1678 to 2261.)
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> parse_rfc3339(std::string_view text);

// The same instant as format_rfc3339_millis writes it (UTC, milliseconds, "Z");
// sub-millisecond digits are cut off.
std::optional<std::string> normalize_rfc3339_millis(std::string_view text);

}  // namespace tobrink::core
