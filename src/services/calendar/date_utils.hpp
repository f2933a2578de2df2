// The calendar's date utilities on "YYYY-MM-DD" texts. Only the first ten bytes of a
// text count when it is read, so a time of day or a zone after the date is ignored;
// an unreadable text gives none, 0, or itself back. Texts are compared byte by byte
// (a text that begins another sorts first). Pure functions; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/dates/ymd.hpp"

namespace tobrink::services::calendar {

using core::dates::Day;

// The date the text begins with: its first ten bytes (the whole text when it is not
// longer, or when the eleventh byte continues a character), read whole as "%Y-%m-%d"
// with a real calendar day.
std::optional<Day> parse_ymd_prefix(std::string_view text);

// Whole days from `from` to `to`; 0 when either does not read.
int64_t days_between_ymd(std::string_view from, std::string_view to);

// The date moved by `days`, as "YYYY-MM-DD"; the text itself when it does not read or
// when the result would leave the calendar's range.
std::string add_days_ymd(std::string_view text, int64_t days);

// The date moved by `days`, or none when the text does not read or the result cannot
// be formed.
std::optional<Day> shift_ymd(std::string_view text, int64_t days);

std::string format_ymd(Day day);

// Exactly "YYYY-MM-DD" naming a real day: what the calendar commands take as `today`.
bool is_calendar_date(std::string_view text);

// Byte-wise order of two texts, a prefix first.
inline bool text_before(std::string_view a, std::string_view b) { return a < b; }

}  // namespace tobrink::services::calendar
