// The Gregorian calendar: leap years, month lengths, day counts, and today's date
// from the program clock. Pure functions apart from the two "today" readers, which
// read core::now(); safe on any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tobrink::core::dates {

using Day = std::chrono::sys_days;

// Gregorian leap years (proleptic, so also for years before 1583 and below zero).
bool is_leap_year(int64_t year);

// Days in a month of a year; 0 for a month outside 1..12.
uint32_t days_in_month(int64_t year, uint32_t month);

// A day count in the proleptic Gregorian calendar; only differences mean anything.
// A month outside 1..12 counts as January (month 0) or as a full year (13 and up).
int64_t civil_day_number(int32_t year, uint32_t month, uint32_t day);

// day + n days, or none when the result would leave the years -32767..32767.
std::optional<Day> add_days(Day day, int64_t n);

// Today's date in the local time zone of the process.
Day local_today();
// The date of an instant in the local time zone of the process.
Day local_day_of(std::chrono::system_clock::time_point at);

// Today's date in UTC, "YYYY-MM-DD".
std::string utc_today_text();

}  // namespace tobrink::core::dates
