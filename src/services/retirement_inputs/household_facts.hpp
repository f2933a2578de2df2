// The household's federal facts as every figure reads them: the dates the user entered
// (birth, hire, planned retirement), the federal facts (federal_facts.hpp) and the values
// derived from the dates (service months to the planned date, age at retirement, service
// so far), computed each time they are read so they never go stale when a date changes.
// A count the user typed over a derived one is kept as an override next to it.
//
// planned_retirement_date is the one rule for the planned date: the twin, the decision
// calendar, the dashboard and the retirement page all date retirement by it.
//
// read_household_facts runs on the caller's connection (the caller holds dbHandle) and
// only reads; the pure functions are safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/retirement_inputs/federal_facts.hpp"

namespace tobrink::services::retirement_inputs {

// The planned retirement date: the entered date, moved by whole years when the planned
// age differs from the age on that date (a scenario's age override); without an entered
// date, the birthday at the planned age. None without a birth date and a planned age.
std::optional<std::string> planned_retirement_date(const std::optional<std::string>& birth_date,
                                                   const std::optional<int64_t>& planned_age,
                                                   const std::optional<std::string>& entered_date);

struct HouseholdFacts {
  std::optional<std::string> birth_date;
  std::optional<std::string> hire_date;  // the service start the figures count from
  std::optional<int64_t> planned_retirement_age;
  std::optional<std::string> entered_retirement_date;  // as the user entered it
  std::optional<std::string> planned_retirement_date;  // by planned_retirement_date()
  // The user typed a civilian service count over the one the dates give.
  std::optional<int64_t> civilian_months_override;
  std::optional<std::string> retirement_type;  // the retirement page's choice ("voluntary_immediate", …)
  FederalFacts federal;

  // Social Security from the statement, yearly dollars: at 62 as entered; at full
  // retirement age as entered, else derived from the one at 62 (ss_at_fra_entered false).
  std::optional<double> ss_at_62_yearly;
  std::optional<double> ss_at_fra_yearly;
  bool ss_at_fra_entered = false;
  std::optional<std::string> ss_as_of;
  // The current FEHB enrollment chosen on the Health plans page.
  std::optional<std::string> fehb_plan_code;
  std::optional<std::string> fehb_enrollment;  // "self", "self_plus_one", "self_and_family"
  std::optional<std::string> fehb_enrollment_start;
  // Deposits: the military deposit is federal.military_months with federal.msb_completed;
  // a civilian deposit or redeposit is not stored, so no figure counts one.

  // Derived when read.
  std::optional<int64_t> civilian_months_to_retirement;  // hire date to the planned date
  std::optional<int64_t> service_months_today;           // hire date to today
  std::optional<int64_t> age_at_retirement;              // whole years
  // The override when there is one, else the months the dates give.
  std::optional<int64_t> civilian_months() const {
    return civilian_months_override ? civilian_months_override : civilian_months_to_retirement;
  }
};

// The facts of one user, with the derived values counted to `today` ("YYYY-MM-DD"). An
// unreadable Social Security or FEHB row counts as none entered.
core::Result<HouseholdFacts> read_household_facts(db::Connection& conn, int64_t user_id, std::string_view today);

// The planned retirement date alone, read as read_household_facts reads it.
core::Result<std::optional<std::string>> read_planned_retirement_date(db::Connection& conn, int64_t user_id);

// The wire form of household_facts_get (lowerCamelCase, absent values as null).
json::Value to_json(const HouseholdFacts& f);

}  // namespace tobrink::services::retirement_inputs
