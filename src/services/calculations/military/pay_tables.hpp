// The 2026 military basic-pay table, compiled into the program and parsed once on first
// use, and the pay bases built from it: the monthly basic pay of a grade at a length of
// service, a High-36 average from the member's own months, or one approximated from the
// table. The parsed table is shared and read-only after its one-time initialisation
// (guarded: concurrent first callers wait for it); every function here is safe on any
// thread.
#pragma once
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/calculations/military/records.hpp"

namespace tobrink::services::calculations::military {

inline constexpr const char* kPayTablesInvalid =
    "data/military_pay_tables_2026.json is valid JSON conforming to PayTablesJson";

struct PayTablesCitationJson {
  std::optional<int64_t> effective_year;
  std::optional<bool> pending_primary_source_verification;
};

struct PayTablesJson {
  PayTablesCitationJson citation;
  std::vector<std::string> year_of_service_bands;
  std::optional<double> executive_schedule_level_ii_cap_monthly_2026;
  // grade text → band label → dollars (none for a null cell)
  std::map<std::string, std::map<std::string, std::optional<double>>> table;
};
json::Status from_json(json::Input in, PayTablesJson& out);

// The parsed embedded table; a document that does not parse stops the process.
const PayTablesJson& pay_tables();

// The band label of a validated number of years ("<2", "2-3", …, "40+").
MilitaryOutcome<std::string> band_for_years(const PayTablesJson& tables, double years);

// Monthly basic pay of the grade at `years` of service, capped at Executive Schedule
// Level II. Errors: InvalidInput "yos" (negative or non-finite years), MissingRule,
// PendingDodData for an unpublished cell.
MilitaryOutcome<Money> monthly_basic_pay(MilitaryGrade grade, double years);
// The same against a given table (tests).
MilitaryOutcome<Money> monthly_basic_pay(const PayTablesJson& tables, MilitaryGrade grade, double years);

// The error for negative or non-finite years, shared by the engines that refuse them.
core::Status invalid_yos(double years);

// Average of the 36 largest monthly amounts (ties keep input order), half to even.
// Fewer than 36 records is a programming error.
Money high_36_from_records(std::span<const BasicPayMonth> records);

struct ApproximateHigh36 {
  Money average = 0;
  Money band1_pay = 0;  // at Y
  Money band2_pay = 0;  // at max(Y − 1, 0)
  Money band3_pay = 0;  // at max(Y − 2, 0)
};
// The three-year average from the current table at Y, Y − 1 and Y − 2.
MilitaryOutcome<ApproximateHigh36> approximate_high_36(MilitaryGrade grade, double years);

}  // namespace tobrink::services::calculations::military
