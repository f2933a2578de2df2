// Year-by-year GS salary projection from the user's GS profile (grade, step, locality,
// step anchor in user_settings) and planned promotions (user_planned_promotions).
//
// Within-grade increases come after 364 days (steps 1-3), 728 days (4-6) and 1,092
// days (7-9), timed from the anchor and then from each increase. A promotion takes
// effect in the year of its date: grade, step and anchor become its own, and an
// optional override salary replaces the pay table (grown by the yearly raise) until a
// promotion without one. Promotions dated before the first projected year are applied
// before the first year. Pay-table years from 2027 on grow the 2026 figure by the
// yearly raise (default 2.2 %). Each row is the full annual rate in force on
// 31 December; nothing is prorated.
//
// The database routines run on the caller's connection (the caller holds dbHandle);
// project_salary_by_year is pure. Safe on any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates/ymd.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::calculations::federal_pay {

// The yearly raise of the pay scale when none is given.
inline constexpr double kDefaultRaiseRate = 0.022;

// ---- planned promotions ----

struct PlannedPromotion {
  int64_t id = 0;
  std::string effective_date;
  std::string target_grade;
  int32_t target_step = 0;
  std::optional<std::string> notes;
  std::optional<int64_t> annual_salary_override_cents;
  std::string created_at;
};

// The user's promotions by effective date (ascending), or the database error.
core::Result<std::vector<PlannedPromotion>> list_planned_promotions(db::Connection& conn, int64_t user_id);

// ---- the projection ----

struct ProjectedPromotion {
  std::string grade;
  std::optional<uint32_t> override_dollars;
  core::dates::Day effective_date;
  uint32_t target_step = 0;
};

struct SalaryProjectionInput {
  std::optional<double> raise_rate;  // fraction per year; none: kDefaultRaiseRate
  std::string grade;
  std::string locality;
  std::vector<ProjectedPromotion> promotions;
  core::dates::Day step_anchor;
  core::dates::Day start_date;
  core::dates::Day end_date;
  uint32_t step = 0;
};

struct SalaryProjectionYear {
  int32_t year = 0;
  std::string grade;  // in force on 31 December
  uint32_t step = 0;  // in force on 31 December
  uint32_t annual_salary_dollars = 0;

  friend bool operator==(const SalaryProjectionYear&, const SalaryProjectionYear&) = default;
};

// One row per calendar year from start_date's year through end_date's; empty when
// end_date is before start_date. Never fails: a grade the table lacks pays 0.
std::vector<SalaryProjectionYear> project_salary_by_year(const SalaryProjectionInput& input);

// A rate and the day it starts: the start date, each 1 January (the yearly raise), each
// within-grade increase and each promotion on its own day.
struct SalaryProjectionPeriod {
  core::dates::Day from;
  int32_t year = 0;
  std::string grade;
  uint32_t step = 0;
  uint32_t annual_salary_dollars = 0;

  friend bool operator==(const SalaryProjectionPeriod&, const SalaryProjectionPeriod&) = default;
};

// The periods from start_date through end_date, in order; the last period of a year
// is that year's row of project_salary_by_year. Empty when end_date is before start_date.
std::vector<SalaryProjectionPeriod> project_salary_periods(const SalaryProjectionInput& input);

// ---- the stored profile ----

// The failures of load_gs_salary_schedule: invalid_input with the date text that does
// not read, or other carrying the failed read's debug form, Database("…") for the GS
// profile or Promotion(Database("…")) for the planned promotions.

// Debug forms for log events: the failure's name and its payload in parentheses,
// texts quoted, e.g. InvalidDate("2020-13-01"), Promotion(Database("no such table")).
std::string debug_text(const core::Status& error);

// Annual salaries in cents, one per calendar year from from_date's year through
// to_date's ("%Y-%m-%d" texts). std::nullopt inside the result: the GS profile is
// incomplete (no settings row; grade, step or locality missing; step outside 1..10).
// Errors: an unreadable argument, anchor or promotion date; the database.
core::Result<std::optional<std::vector<int64_t>>> load_gs_salary_schedule(
    db::Connection& conn, int64_t user_id, std::string_view from_date, std::string_view to_date);

// The same projection as dated rates: each from its own day ("%Y-%m-%d"), so a step or a
// promotion during a year is paid from its date, not from 1 January.
struct SalaryPeriodCents {
  std::string from;
  int64_t annual_salary_cents = 0;
  friend bool operator==(const SalaryPeriodCents&, const SalaryPeriodCents&) = default;
};
// {"from": "%Y-%m-%d", "annualSalaryCents": n}
json::Value to_json(const SalaryPeriodCents& period);
core::Result<std::optional<std::vector<SalaryPeriodCents>>> load_gs_salary_periods(
    db::Connection& conn, int64_t user_id, std::string_view from_date, std::string_view to_date);

// The GS profile columns of user_settings, each optional.
struct GsProfile {
  std::optional<std::string> grade;
  std::optional<uint32_t> step;  // present only when the stored integer fits 0..4294967295
  std::optional<std::string> locality;
  std::optional<std::string> step_anchor_date;
};

// A missing row or any database failure gives a profile with every field absent.
GsProfile get_gs_profile_row(db::Connection& conn, int64_t user_id);

// Where the TSP profile's salary comes from (wire texts "gs_derived", "manual",
// "non_gs_employee").
enum class SalarySource { gs_derived, manual, non_gs_employee };
inline constexpr json::EnumText<SalarySource> kSalarySourceTexts[] = {
    {SalarySource::gs_derived, "gs_derived"},
    {SalarySource::manual, "manual"},
    {SalarySource::non_gs_employee, "non_gs_employee"},
};
constexpr std::span<const json::EnumText<SalarySource>> json_enum_texts(SalarySource) { return kSalarySourceTexts; }

// The 2026 pay-table salary of the stored profile when salary_source is gs_derived and
// the profile resolves; otherwise fallback_dollars. No yearly raise is applied.
double resolve_salary_from_gs_profile(db::Connection& conn, int64_t user_id, SalarySource salary_source,
                                      double fallback_dollars);

}  // namespace tobrink::services::calculations::federal_pay
