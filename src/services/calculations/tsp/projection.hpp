// The TSP balance projection: year by year from an as-of date to a retirement date,
// the growth of the balance at a weighted rate of return, the employee's deferral
// (IRC 402(g) with the 414(v) catch-up, split into Traditional and Roth, with the
// SECURE 2.0 Roth catch-up mandate), the agency's automatic and matching
// contributions, the IRC 415(c) annual-additions cut-back, and at the end the vested
// and unvested parts of the projected balance, with warnings and a fixed disclaimer.
//
// A year counts only its days from the as-of day to the retirement day (both included):
// its growth and contributions are the part of a year's that those days make up, so the
// as-of year counts its rest and the retirement year ends on the retirement day.
// Contributions end on the separation day when that comes first.
//
// Pay without a salary schedule grows by a fixed multiplier from year to year; each
// year's pay is carried forward from the previous one, so a projection costs time
// linear in its number of years.
//
// Pure apart from one warning-level log event (pay growth beyond 128 bits); safe on
// any thread. The only abnormal end is the ProgrammingError of Money arithmetic
// overflow, which callers that take outside input must bound or catch.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "services/calculations/citation.hpp"
#include "services/calculations/tsp/agency_contributions.hpp"
#include "services/calculations/tsp/lfund.hpp"
#include "services/money/money.hpp"

namespace tobrink::services::calculations::tsp {

inline constexpr const char* kBalanceProjectionTarget = "tobrink_lib::services::calculations::tsp::balance_projection";

// The individual funds, in the order of every per-fund loop.
enum class CoreFund { g, f, c, s, i };

enum class ProjectionReturnMode { historical_long_term, conservative, user_specified };
inline constexpr json::EnumText<ProjectionReturnMode> kProjectionReturnModeTexts[] = {
    {ProjectionReturnMode::historical_long_term, "historical_long_term"},
    {ProjectionReturnMode::conservative, "conservative"},
    {ProjectionReturnMode::user_specified, "user_specified"},
};
constexpr std::span<const json::EnumText<ProjectionReturnMode>> json_enum_texts(ProjectionReturnMode) {
  return kProjectionReturnModeTexts;
}

// The user's own yearly rates, per fund.
struct ReturnOverrides {
  std::map<CoreFund, double> core;
  std::map<LFund, double> l_funds;
};

struct ProjectionInput {
  std::optional<Money> prior_year_fica_wages_cents;
  std::optional<double> annual_contribution_growth_rate;  // none: 0.03
  Money current_balance_cents = 0;
  // Fractions of the balance; neither required to sum to 1 nor rescaled.
  double allocation_g = 0, allocation_f = 0, allocation_c = 0, allocation_s = 0, allocation_i = 0;
  std::map<LFund, double> allocation_l_funds;
  Money annual_basic_pay_cents = 0;
  std::optional<ReturnOverrides> return_overrides;
  std::string as_of_date, birth_date, retirement_date;  // "%Y-%m-%d"
  std::optional<std::string> separation_date;
  std::optional<std::vector<Money>> salary_schedule_cents;  // first element: the as-of year
  double current_years_of_service = 0;
  double employee_contribution_fraction = 0;
  double roth_fraction = 0;
  TspSystem system = TspSystem::fers;
  // Only FERS and BRS members receive agency contributions (5 U.S.C. § 8432(c)); a
  // CSRS or CSRS Offset member's projection carries none.
  bool agency_contributions = true;
  ProjectionReturnMode return_mode = ProjectionReturnMode::historical_long_term;
};

// The code of a warning; declaration order is the flag's number.
enum class ProjectionFlag {
  hit_elective_deferral_limit,
  hit_annual_additions_limit,
  roth_catchup_mandate_triggered,
  automatic_1pct_unvested,
  brs_match_blocked_pre_month25,
  lfund_glide_approximation,
  separation_before_vesting,
};
inline constexpr json::EnumText<ProjectionFlag> kProjectionFlagTexts[] = {
    {ProjectionFlag::hit_elective_deferral_limit, "hit_elective_deferral_limit"},
    {ProjectionFlag::hit_annual_additions_limit, "hit_annual_additions_limit"},
    {ProjectionFlag::roth_catchup_mandate_triggered, "roth_catchup_mandate_triggered"},
    {ProjectionFlag::automatic_1pct_unvested, "automatic_1pct_unvested"},
    {ProjectionFlag::brs_match_blocked_pre_month25, "brs_match_blocked_pre_month25"},
    {ProjectionFlag::lfund_glide_approximation, "lfund_glide_approximation"},
    {ProjectionFlag::separation_before_vesting, "separation_before_vesting"},
};
constexpr std::span<const json::EnumText<ProjectionFlag>> json_enum_texts(ProjectionFlag) {
  return kProjectionFlagTexts;
}

struct ProjectionWarning {
  ProjectionFlag code = ProjectionFlag::hit_elective_deferral_limit;
  std::string message;
  std::optional<Citation> citation;
  std::optional<int32_t> year;  // the calendar year in which it first arose

  friend bool operator==(const ProjectionWarning&, const ProjectionWarning&) = default;
};

struct ProjectionYear {
  int32_t year = 0;
  int32_t age_at_year_end = 0;
  double years_of_service_at_year_start = 0;
  Money begin_balance_cents = 0;
  double weighted_return = 0;
  Money growth_cents = 0;
  Money employee_contribution_cents = 0;
  Money employee_contribution_traditional_cents = 0;
  Money employee_contribution_roth_cents = 0;
  Money agency_automatic_cents = 0;
  Money agency_match_cents = 0;
  Money agency_total_cents = 0;
  Money total_annual_additions_cents = 0;
  Money end_balance_cents = 0;

  friend bool operator==(const ProjectionYear&, const ProjectionYear&) = default;
};

struct ProjectionResult {
  Money projected_balance_cents = 0;
  Money vested_cents = 0;
  Money unvested_cents = 0;
  double average_weighted_return = 0;
  std::vector<ProjectionYear> years;         // calendar order
  std::vector<ProjectionWarning> warnings;   // in the order first raised
  std::string warning_language;
  ProjectionReturnMode return_mode = ProjectionReturnMode::historical_long_term;

  friend bool operator==(const ProjectionResult&, const ProjectionResult&) = default;
};

inline constexpr const char* kProjectionDisclaimer =
    "This projection uses historical long-term average returns for each fund. Actual future returns will differ "
    "\u2014 possibly significantly. Historical returns do not predict future returns.";
inline constexpr const char* kRetirementBeforeAsOf = "Retirement date precedes as-of date; no projection performed.";

// Never fails; see the header note on overflow.
ProjectionResult compute_balance_projection(const ProjectionInput& input);

// The rate of return of a year for the allocation of `allocation`, with the user's own
// rates where `overrides` has them.
double weighted_return(const ProjectionInput& allocation, const std::optional<ReturnOverrides>& overrides);

// The historical rate of one lifecycle fund from its current composition.
double l_fund_historical_return(LFund fund);

// The year of a date text: its first four characters as a signed decimal integer
// ("2031-05-01" gives 2031, "-123" gives -123); none when shorter or not a number.
std::optional<int32_t> date_year_prefix(std::string_view text);

}  // namespace tobrink::services::calculations::tsp
