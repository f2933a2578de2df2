// The federal facts several figures read (TSP contribution rate, sick leave, deposited
// military service, special category, retirement system), taken from the records the
// user fills in: the TSP profile (setup wizard, "Your info") and the retirement inputs
// (retirement page). Older user_settings columns of the same names are kept for stored
// files; a reader uses its column only where the field here is absent (prefer()).
//
// Runs on the caller's connection (the caller holds dbHandle).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.hpp"

namespace tobrink::services::retirement_inputs {

struct FederalFacts {
  // A percent (5 is 5 %); always set by load_federal_facts (tsp_contribution_pct()).
  std::optional<double> tsp_contribution_pct;
  std::optional<double> sick_leave_hours;
  // Deposited (bought-back) military service only: 0 when the deposit is not made.
  std::optional<double> military_service_years;
  std::optional<bool> msb_completed;
  // All the military service entered, deposited or not (whether it is: msb_completed).
  std::optional<int64_t> military_months;
  std::optional<std::string> fers_category;
  std::optional<std::string> retirement_system;  // "FERS", "CSRS", … as the override or the profile says
  std::optional<int64_t> covered_service_months;
  std::optional<int64_t> atc_frontline_months;
  // The survivor benefit elected ("partial", "full", "insurable_interest"); absent for none.
  std::optional<std::string> survivor_election;
  // The retirement page's own system choice ("CSRS", "FERS_RAE", …) and Foreign Service
  // box, as the page sends them to the system resolver.
  std::optional<std::string> system_override;
  bool foreign_service = false;
  // Civilian service without retirement deductions and its deposit (record.hpp).
  std::optional<int64_t> non_deduction_months_before_1982;
  std::optional<int64_t> non_deduction_months_from_1982;
  bool non_deduction_deposit_paid = false;
  std::optional<int64_t> non_deduction_deposit_owed;
  // The civilian months the retirement page was told to count instead of hire date to
  // separation (an SF-50's own figure); absent when not typed.
  std::optional<int64_t> creditable_months;
};

// An unreadable TSP profile counts as absent (as the profile's own loader treats it);
// errors: reading the retirement inputs row.
core::Result<FederalFacts> load_federal_facts(db::Connection& conn, int64_t user_id);

// The one reading of the employee's TSP contribution rate, a percent: the rate saved in
// the TSP profile, else the older user_settings column (nothing writes it any more),
// else the default. The tax figures, the twin and the dashboard all read it so.
double tsp_contribution_pct(std::optional<double> saved_profile_pct, std::optional<double> settings_column_pct);

template <typename T>
std::optional<T> prefer(const std::optional<T>& record, const std::optional<T>& column) {
  return record ? record : column;
}

}  // namespace tobrink::services::retirement_inputs
