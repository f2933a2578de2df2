// The user's TSP profile: one user_tsp_profile row (balances, allocation, Roth share,
// prior-year FICA wages, return assumption) plus an extras JSON object in
// user_specified_return_json (system, dates, years of service, pay, deferral, salary
// source). The upsert also copies the personal facts into user_settings (birth date,
// service start date, annual salary, planned retirement age), where the retirement
// calculators and the twin read them; a fact the request does not give is cleared
// there, and the Social Security mirror is written again for the birth date. Years of
// service are read as counted from the stored service start to today (to two
// decimals), so they advance with time; saved unchanged, they keep that start.
//
// load_tsp_profile_row never fails: a missing or unreadable row gives the default
// profile. read_tsp_profile_row says which: none for no row, an error for a row whose
// columns or extras do not read. Both routines run on the caller's
// connection (the caller holds dbHandle).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "services/calculations/tsp/agency_contributions.hpp"

namespace tobrink::services::tsp_profile {

using calculations::federal_pay::SalarySource;
using calculations::tsp::TspSystem;

enum class AllocationMode { lfund, custom };
inline constexpr json::EnumText<AllocationMode> kAllocationModeTexts[] = {{AllocationMode::lfund, "lfund"},
                                                                          {AllocationMode::custom, "custom"}};
constexpr std::span<const json::EnumText<AllocationMode>> json_enum_texts(AllocationMode) { return kAllocationModeTexts; }

enum class ForwardReturnAssumption { historical_long_term, conservative };
inline constexpr json::EnumText<ForwardReturnAssumption> kForwardReturnAssumptionTexts[] = {
    {ForwardReturnAssumption::historical_long_term, "historical_long_term"},
    {ForwardReturnAssumption::conservative, "conservative"}};
constexpr std::span<const json::EnumText<ForwardReturnAssumption>> json_enum_texts(ForwardReturnAssumption) {
  return kForwardReturnAssumptionTexts;
}

// The employee contribution rate (a percent) of a user who has not given one: the rate
// that earns the full FERS agency match. Every reader of the rate takes it from here.
inline constexpr double kDefaultTspContributionPct = 5;

// The wire record of the TSP profile commands; percentages are whole-number percents
// (5 is 5 %), amounts dollars.
struct TspProfileDto {
  double current_balance_dollars = 0;
  AllocationMode allocation_mode = AllocationMode::lfund;
  std::optional<std::string> selected_l_fund;  // an L-fund name such as "L2050"
  double alloc_g = 0, alloc_f = 0, alloc_c = 0, alloc_s = 0, alloc_i = 0;
  double roth_pct = 0;
  double prior_year_fica_dollars = 0;
  ForwardReturnAssumption forward_return_assumption = ForwardReturnAssumption::historical_long_term;
  TspSystem system = TspSystem::fers;
  std::optional<std::string> birth_date;
  std::optional<std::string> retirement_date;
  double current_yos = 0;
  double annual_basic_pay_dollars = 0;
  double emp_pct = kDefaultTspContributionPct;
  SalarySource salary_source = SalarySource::gs_derived;
  double manual_salary_dollars = 0;

  friend bool operator==(const TspProfileDto&, const TspProfileDto&) = default;
};
json::Status from_json(json::Input in, TspProfileDto& out);
// Also the array of the fields in order (17 to 19 values, the salary fields defaulting).
json::Status from_json(json::Input in, TspProfileDto& out, json::ObjectReader::Form form);
json::Value to_json(const TspProfileDto& dto);

// A contribution election and the day it took effect: each save that changes the rate
// or the Roth share adds one, dated the day of the save (a later save that day replaces
// it); the first covers every day before, whatever its date. Kept in the extras as
// "rateChanges".
struct RateChange {
  std::string from;  // "YYYY-MM-DD"
  double emp_pct = 0;
  double roth_pct = 0;  // share of the employee's contribution, a percent
  friend bool operator==(const RateChange&, const RateChange&) = default;
};
json::Status from_json(json::Input in, RateChange& out);
json::Value to_json(const RateChange& r);
inline constexpr const char* kRateChangesSinceEver = "0001-01-01";

// The stored elections, oldest first; empty for a profile saved before they were kept
// (or none), whose one rate then covers every day.
core::Result<std::vector<RateChange>> read_rate_changes(db::Connection& conn, int64_t user_id);

// Single columns of the row, for readers that need no whole profile. An absent row
// reads as no value (a Roth fraction of 0); only a failed read is an error.
core::Result<bool> tsp_profile_exists(db::Connection& conn, int64_t user_id);
core::Result<std::optional<std::string>> read_profile_last_updated(db::Connection& conn, int64_t user_id);
core::Result<double> read_roth_fraction(db::Connection& conn, int64_t user_id);
// The extras JSON as stored, unparsed (its keys tell what the user saved).
core::Result<std::optional<std::string>> read_profile_extras_json(db::Connection& conn, int64_t user_id);

// The profile of a user without a (readable) row.
TspProfileDto default_tsp_profile();

TspProfileDto load_tsp_profile_row(db::Connection& conn, int64_t user_id);
core::Result<std::optional<TspProfileDto>> read_tsp_profile_row(db::Connection& conn, int64_t user_id);

// Writes the profile row, then the personal facts into user_settings (two statements,
// no transaction: a failed second write leaves the first in place), and reads the
// profile back.
core::Result<TspProfileDto> upsert_tsp_profile(db::Connection& conn, int64_t user_id, const TspProfileDto& dto);

// The hire date the retirement page is given: the service start date in user_settings,
// and the profile's years of service as of today (local), to two decimals, so that
// saving them unchanged keeps the date. Errors: a text that is not a calendar date
// "YYYY-MM-DD" or a date after today (invalid input), an unreadable profile row.
core::Result<TspProfileDto> set_hire_date(db::Connection& conn, int64_t user_id, std::string_view hire_date);

}  // namespace tobrink::services::tsp_profile
