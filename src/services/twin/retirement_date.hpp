// The retirement date the twin values: the date the user entered with the TSP profile
// (Your info, the retirement page's separation date), so the twin, the dashboard and the
// retirement page count service and pay to the same day. A planned age that differs from
// the entered date's age (a scenario's age override) moves that date by the difference in
// whole years; without an entered date it is the birthday at the planned age. The entered
// date is already part of the stored inputs (the profile), so nothing is added to them.
// Pure; safe on any thread.
#pragma once
#include <optional>
#include <string>

#include "services/twin/records.hpp"

namespace tobrink::services::twin {

// The entered date at the planned age; none without a date of birth, a planned age or
// an entered date on or after the birth date.
std::optional<std::string> entered_retirement_date(const TwinInputs& in);

// entered_retirement_date, else the birthday at the planned age ("YYYY-MM-DD").
std::optional<std::string> planned_retirement_date(const TwinInputs& in);

// Whether FEHB coverage from fehb.enrollmentStart will have lasted five years by
// planned_retirement_date (that day counts); none when either date is missing.
std::optional<bool> five_year_rule_met(const TwinInputs& in);

}  // namespace tobrink::services::twin
