// The readers and writers of "YYYY-MM-DD" date texts. Each reader's name says what
// it checks:
// - is_ymd_shape: exactly ten bytes "DDDD-DD-DD" (ASCII digits); 2026-02-30 passes.
// - parse_ymd_shape: the fields by byte position, no range or calendar check, so a
//   month of 13 or a 30 February comes back as written.
// - parse_ymd_shape_in_range: as parse_ymd_shape, with month 1..12 and day 1..31
//   (not checked against the month's length).
// - parse_ymd_calendar: "%Y-%m-%d" into a real calendar day; the day must exist.
// - parse_ymd_calendar_1_9999: parse_ymd_calendar within the years 0001..9999.
// - parse_ymd_prefix_1_9999: the same on the first ten bytes (a time part ignored).
// Pure functions; safe on any thread.
#pragma once
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::core::dates {

using Day = std::chrono::sys_days;

// A date's fields as written, not checked against the calendar.
struct Ymd {
  int32_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  friend auto operator<=>(const Ymd&, const Ymd&) = default;
};

// Exactly 10 bytes: ASCII digits with "-" at positions 4 and 7 (no calendar check).
bool is_ymd_shape(std::string_view text);

// At least 10 bytes with "-" at positions 4 and 7; bytes 0-3 a signed decimal year
// ("+" or "-" allowed), bytes 5-6 and 8-9 unsigned decimals ("+" allowed). Bytes after
// position 9 are ignored. No range check on month or day.
std::optional<Ymd> parse_ymd_shape(std::string_view text);

// parse_ymd_shape, refusing a month outside 1..12 or a day outside 1..31.
std::optional<Ymd> parse_ymd_shape_in_range(std::string_view text);

// The whole text as "%Y-%m-%d": a year of one to four digits (or signed with any
// number of digits), then a month and a day of one or two digits each, nothing else.
// A real calendar day of the years -32767..32767, or none.
std::optional<Day> parse_ymd_calendar(std::string_view text);

// parse_ymd_calendar, refusing years outside 0001..9999: every day read formats back
// to ten bytes, so formatted texts of such days sort in date order.
std::optional<Day> parse_ymd_calendar_1_9999(std::string_view text);

// parse_ymd_calendar_1_9999 of the first ten bytes, or of the whole text when it is
// shorter: "2026-01-05T09:00:00Z" reads as 2026-01-05.
std::optional<Day> parse_ymd_prefix_1_9999(std::string_view text);

// The first ten bytes of a date text, or none when the text is shorter or its tenth
// byte ends inside a multi-byte character.
std::optional<std::string_view> leading_ten(std::string_view text);

// Compares the first ten bytes of two date texts, byte by byte (a shorter text that
// begins the other sorts first). For "YYYY-MM-DD" texts this is calendar order.
std::strong_ordering compare_date_text(std::string_view a, std::string_view b);

// "YYYY-MM-DD"; years below 1000 are zero-padded, negative years carry their sign.
std::string format_ymd(Day day);

// "YYYY-MM-DD" with the year zero-padded to four digits (a negative year keeps its sign).
std::string format_ymd_text(int64_t year, uint32_t month, uint32_t day);

}  // namespace tobrink::core::dates
