// The date routines of the civilian calculators. Dates travel as "YYYY-MM-DD" texts;
// these readers take them apart by byte position without a calendar check, so a month
// of 13 or a 30 February comes back as written (each engine says what it does then).
// Pure functions; safe on any thread.
#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::services::calculations::retirement_systems {

struct Ymd {
  int32_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  friend auto operator<=>(const Ymd&, const Ymd&) = default;
};

// Exactly 10 bytes: ASCII digits with "-" at positions 4 and 7 (no calendar check).
bool is_ymd_text(std::string_view text);

// At least 10 bytes with "-" at positions 4 and 7; bytes 0-3 a signed decimal year
// ("+" or "-" allowed), bytes 5-6 and 8-9 unsigned decimals ("+" allowed). Bytes after
// position 9 are ignored. No range check on month or day.
std::optional<Ymd> parse_ymd(std::string_view text);

// A day count in the proleptic Gregorian calendar; only differences mean anything.
// A month outside 1..12 counts as January (month 0) or as a full year (13 and up).
int64_t civil_day_number(int32_t year, uint32_t month, uint32_t day);

// The first ten bytes of a date text, or none when the text is shorter or its tenth
// byte ends inside a multi-byte character.
std::optional<std::string_view> leading_ten(std::string_view text);

// Compares the first ten bytes of two date texts, byte by byte (a shorter text that
// begins the other sorts first). For "YYYY-MM-DD" texts this is calendar order.
std::strong_ordering compare_date_text(std::string_view a, std::string_view b);

// "YYYY-MM-DD" with the year zero-padded to four digits (a negative year keeps its sign).
std::string format_ymd_text(int64_t year, uint32_t month, uint32_t day);

// Today's date in UTC from the program clock, "YYYY-MM-DD".
std::string utc_today_text();

}  // namespace tobrink::services::calculations::retirement_systems
