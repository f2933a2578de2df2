// The FERS Minimum Retirement Age (MRA): the age, by birth year, at which an employee
// may first retire under the MRA-based rules, and the calendar date it is reached.
// The one implementation the engines, milestones, dashboard and decision detectors
// share. Pure functions of the birth date; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::services::calculations {

struct MraAge {
  uint32_t years = 0;
  uint32_t months = 0;
};

// 55 before 1948, stepping by 2 months to 55y10m for 1952, 56 for 1953–1964, stepping
// to 56y10m for 1969, 57 from 1970. Only the birth year counts.
MraAge mra_age(int32_t birth_year);

// The MRA date "YYYY-MM-DD" of a birth date: birth date plus the MRA, the day clamped
// to the end of the target month. Only the first ten characters are read (a time part
// is ignored) and they must be a real calendar date; otherwise none.
std::optional<std::string> mra_date(std::string_view birth_date);

}  // namespace tobrink::services::calculations
