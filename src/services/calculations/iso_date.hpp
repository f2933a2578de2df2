// Date texts of the federal pay and TSP calculators.
//
// Two readers with different strictness, named for what they accept:
// - validate_iso_date checks only the shape "DDDD-DD-DD" (ASCII digits, "-" at the
//   fifth and eighth places); 2026-02-30 passes. Used where a text is stored or
//   compared as text.
// - parse_ymd reads "%Y-%m-%d" into a real calendar day: a year of one to four digits
//   (or signed with any number of digits), then a month and a day of one or two digits
//   each, nothing else, and the day must exist. Used wherever dates are counted.
// format_ymd writes a day back as "YYYY-MM-DD" (year with at least four digits).
// Pure functions apart from local_today, which reads core::now(); safe on any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/service_error.hpp"

namespace tobrink::services::calculations {

using Day = std::chrono::sys_days;

// The shape check; the invalid-input error's message is the text followed by
// " is not YYYY-MM-DD".
services::ServiceResult<void> validate_iso_date(std::string_view text);
inline constexpr std::string_view kNotIsoDateSuffix = " is not YYYY-MM-DD";

// A real calendar day of the years -32767..32767, or none.
std::optional<Day> parse_ymd(std::string_view text);

// "YYYY-MM-DD"; years below 1000 are zero-padded, negative years carry their sign.
std::string format_ymd(Day day);

// day + n days, or none when the result would leave the years -32767..32767.
std::optional<Day> add_days(Day day, int64_t n);

// Today's date in the local time zone of the process, from core::now().
Day local_today();

}  // namespace tobrink::services::calculations
