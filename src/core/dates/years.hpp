// Calendar dates as "YYYY-MM-DD" text: whole years between two dates, and a date
// moved by whole years. Pure functions; safe on any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::core::dates {

// Whole years from `start` to `end` (an age, a length of service). Each text is
// read by its first 10 characters as "YYYY-MM-DD". Absent when either date is
// absent or unreadable, or when `end` lies before `start`. The anniversary of a
// 29 February falls on 28 February in other years.
std::optional<int> whole_years_between(std::optional<std::string_view> start, std::optional<std::string_view> end);

// The date `years` whole years after (or, negative, before) `date`, read by its
// first 10 characters as "YYYY-MM-DD"; 29 February falls back to 28 February in a
// year that is not a leap year. Absent when the text does not read as a date or
// the result lies outside the years 0000 to 9999.
std::optional<std::string> add_years_to_iso_date(std::string_view date, int years);

}  // namespace tobrink::core::dates
