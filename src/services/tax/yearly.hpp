// Yearly tax figures from the stored pay data: the salary earned in a calendar year
// by the salary history (day-weighted; days it leaves uncovered, from the FERS start
// date on, at the TSP profile's basic pay, else the GS profile's), and the year's
// Traditional and Roth TSP contributions from the contribution rate (as
// retirement_inputs::tsp_contribution_pct reads it; a percent: 5 is 5 %) and the
// profile's Roth share, each election applied to the days it was in force, capped at the IRC § 402(g)
// elective-deferral limit where the year has one. Integer cents throughout, divided
// half to even (bankers_divide).
//
// Salary rows may overlap: each day of the year counts once, under the row covering
// it that started last (an open "current" row ends the day before a later row
// starts).
//
// The routines read on the caller's connection (the caller holds dbHandle) and write
// nothing. A year must lie in 1..9949, so that its dates and those 50 years on can
// be written.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/dates/calendar.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/tsp_profile/salary_history.hpp"

namespace tobrink::services::tax {

inline constexpr int32_t kMinTaxYear = 1;
inline constexpr int32_t kMaxTaxYear = 9949;
inline constexpr const char* kYearOutOfRange = "year out of range";

inline bool is_supported_tax_year(int64_t year) { return year >= kMinTaxYear && year <= kMaxTaxYear; }

struct TspContributionTotalsForYear {
  int32_t year = 0;
  double contribution_rate = 0;  // the stored percent / 100, not clamped
  double roth_fraction = 0;      // as stored, not clamped
  int64_t traditional_cents = 0;
  int64_t roth_cents = 0;
  int64_t total_cents = 0;
  int64_t salary_cents = 0;
  bool salary_available = false;
  bool capped_at_402g = false;
  // Some catch-up went in and all of it had to be Roth. Not on the wire: the export's
  // notes read it.
  bool catch_up_roth_only = false;
  // The planned separation, when it falls before the year's last day: the salary and
  // the contributions stop with it. Not on the wire either.
  std::optional<std::string> paid_through;

  friend bool operator==(const TspContributionTotalsForYear&, const TspContributionTotalsForYear&) = default;
};
json::Value to_json(const TspContributionTotalsForYear& t);
// All nine keys required.
json::Status from_json(json::Input in, TspContributionTotalsForYear& out);

// "YYYY-01-01" / "YYYY-12-31", the year zero-padded to four digits.
std::string first_day_of(int32_t year);
std::string last_day_of(int32_t year);

// The annual pay of the days no salary-history row covers, from `from` on (every day
// when absent).
struct SalaryFallback {
  std::optional<core::dates::Day> from;
  int64_t annual_cents = 0;
};

// The day-weighted salary of the rows for a supported year, in cents: the sum of
// each covered day's annual salary divided by the days of the year.
int64_t day_weighted_salary(const std::vector<tsp_profile::SalaryHistoryEntry>& rows, int32_t year,
                            const std::optional<SalaryFallback>& fallback = std::nullopt);
// The same, of the days [from, to] of the year only (still divided by the days of the
// whole year): what those days earned.
int64_t day_weighted_salary(const std::vector<tsp_profile::SalaryHistoryEntry>& rows, int32_t year,
                            const std::optional<SalaryFallback>& fallback, core::dates::Day from, core::dates::Day to);

// Reads the salary history and, for the days it leaves uncovered, the TSP profile's
// annual basic pay, else the GS profile's salary, from the FERS start date on.

core::Result<int64_t> day_weighted_salary_for_year(db::Connection& conn, int64_t user_id, int32_t year);

// What a participant may put in above the 402(g) limit in a year (IRC 414(v)): the
// catch-up for the age reached in it, and whether it must be Roth (prior-year FICA
// wages over $150,000, from 2026).
struct CatchUp {
  int64_t cents = 0;
  bool roth_only = false;
};

// The contributions of a salary at a rate (fraction) and Roth share; the cap (402(g)
// plus the catch-up) applies for the years of the limit table only.
TspContributionTotalsForYear tsp_contributions(int32_t year, double rate, double roth_fraction, int64_t salary_cents,
                                               CatchUp catch_up = {});

// A part of the year paid at one election: what its days earned, the rate and Roth share.
struct ElectionPart {
  int64_t salary_cents = 0;
  double rate = 0;
  double roth_fraction = 0;
};
// Each part's contributions at its own rate, summed, then capped as above; the reply's
// rate and Roth share are the last part's.
TspContributionTotalsForYear tsp_contributions(int32_t year, const std::vector<ElectionPart>& parts,
                                               CatchUp catch_up = {});

core::Result<TspContributionTotalsForYear> tsp_contributions_for_year(db::Connection& conn, int64_t user_id,
                                                                      int32_t year);

}  // namespace tobrink::services::tax
