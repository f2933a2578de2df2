// The user's salary history (table user_salary_history): each row is a period with one
// annual salary in cents; the row of the present job is open, with the end date
// "current". Besides the row writes of the salary commands this holds the readers other
// areas call (load_salary_history, salary_in_force_on) and the derived questions: the
// salary projected to a date, the gaps between periods and the prior-year FICA estimate.
//
// Dates: start and end dates written here are real calendar days "YYYY-MM-DD", and a
// closed row never ends before it starts. Dates are compared as text, which orders
// "YYYY-MM-DD" correctly; "current" sorts after every date.
//
// Every routine runs on the caller's connection (the caller holds dbHandle) and scopes
// its statements by the user id; only upsert_current_salary opens a transaction.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::tsp_profile {

inline constexpr std::string_view kOpenEndDate = "current";

enum class SalaryHistorySource { user_entered, sf50_imported, les_estimated, migrated };
inline constexpr json::EnumText<SalaryHistorySource> kSalaryHistorySourceTexts[] = {
    {SalaryHistorySource::user_entered, "user_entered"},
    {SalaryHistorySource::sf50_imported, "sf50_imported"},
    {SalaryHistorySource::les_estimated, "les_estimated"},
    {SalaryHistorySource::migrated, "migrated"},
};
constexpr std::span<const json::EnumText<SalaryHistorySource>> json_enum_texts(SalaryHistorySource) {
  return kSalaryHistorySourceTexts;
}

// One stored row. JSON keys: id, startDate, endDate, annualSalaryCents, source, notes,
// createdAt. A stored source that is no known text (any case) reads as user_entered.
struct SalaryHistoryEntry {
  int64_t id = 0;
  std::string start_date;
  std::string end_date;  // "current" for the open row
  int64_t annual_salary_cents = 0;
  SalaryHistorySource source = SalaryHistorySource::user_entered;
  std::optional<std::string> notes;
  std::string created_at;

  friend bool operator==(const SalaryHistoryEntry&, const SalaryHistoryEntry&) = default;
};
json::Value to_json(const SalaryHistoryEntry& entry);
// The object, or the array of its seven values in order (the twin's stored form).
json::Status from_json(json::Input in, SalaryHistoryEntry& out);
// The JSON array of the entries (the twin embeds the same form).
json::Value serialize_salary_history_entries(const std::vector<SalaryHistoryEntry>& entries);

// Every row of the user ordered by start date (equal starts in no fixed order), open
// rows included, nothing merged or filtered. Fails only with the database error.
core::Result<std::vector<SalaryHistoryEntry>> load_salary_history(db::Connection& conn, int64_t user_id);

// The cents of the row whose period contains date (both ends included), the one that
// started last; none when no row does or the statement fails. The date must have the
// shape "YYYY-MM-DD" (invalid input otherwise).
core::Result<std::optional<int64_t>> salary_in_force_on(db::Connection& conn, int64_t user_id,
                                                        std::string_view date);

// ---- the row writes of the salary commands ----

struct SalaryRowInput {
  std::string start_date;
  std::string end_date;
  int64_t annual_salary_cents = 0;
  SalaryHistorySource source = SalaryHistorySource::user_entered;
  std::optional<std::string> notes;
};
// Wire records (same fields; their names appear in the reader's messages).
struct InsertSalaryInput : SalaryRowInput {};
struct UpdateSalaryInput : SalaryRowInput {};
json::Status from_json(json::Input in, InsertSalaryInput& out);
json::Status from_json(json::Input in, UpdateSalaryInput& out);

struct UpsertCurrentSalaryInput {
  std::string start_date;
  int64_t annual_salary_cents = 0;
  std::optional<SalaryHistorySource> source;  // none: user_entered
  std::optional<std::string> notes;
};
json::Status from_json(json::Input in, UpsertCurrentSalaryInput& out);

// The new row's id.
core::Result<int64_t> insert_salary_row(db::Connection& conn, int64_t user_id, const SalaryRowInput& input);
// Changes the row when it is the user's; an unknown id changes nothing and is no error.
core::Result<void> update_salary_row(db::Connection& conn, int64_t user_id, int64_t id,
                                     const SalaryRowInput& input);
// true when a row was deleted.
core::Result<bool> delete_salary_row(db::Connection& conn, int64_t user_id, int64_t id);

struct UpsertCurrentResult {
  std::optional<int64_t> closed_id;
  int64_t new_id = 0;
};
json::Value to_json(const UpsertCurrentResult& result);  // {"closedId", "newId"}

// Closes the open row on the day before the new start date and inserts the new open
// row, in one transaction; nothing changes on failure. The new start must lie after
// the open row's start.
core::Result<UpsertCurrentResult> upsert_current_salary(db::Connection& conn, int64_t user_id,
                                                        const UpsertCurrentSalaryInput& input);

// ---- derived questions ----

// The salary in cents at target_date: the GS schedule's figure for the target's year
// when the GS profile is complete; otherwise the open row (or the latest row) grown by
// (1 + growth_rate, default 0.03) per 365.25 days. None for an empty history.
core::Result<std::optional<int64_t>> project_salary_to(db::Connection& conn, int64_t user_id,
                                                       std::string_view target_date,
                                                       std::optional<double> growth_rate);

// A hole of at least one uncovered day between neighbouring rows: "from" is the last
// covered day before it, "to" the first covered day after it.
struct SalaryGap {
  std::string from;
  std::string to;
  friend bool operator==(const SalaryGap&, const SalaryGap&) = default;
};
json::Value to_json(const SalaryGap& gap);
core::Result<std::vector<SalaryGap>> detect_salary_gaps(db::Connection& conn, int64_t user_id);

// The salary in force on 1 January of the year before reference_year, the estimate of
// the prior year's FICA wages.
core::Result<std::optional<int64_t>> estimate_prior_year_fica(db::Connection& conn, int64_t user_id,
                                                              int32_t reference_year);

// Texts of the invalid-input errors.
inline constexpr std::string_view kNegativeSalary = "annual_salary_cents must be non-negative";
inline constexpr std::string_view kInvalidDateArithmetic = "invalid date arithmetic";
inline constexpr std::string_view kInvalidProjectionDate = "invalid date in projection";
inline constexpr std::string_view kNotCalendarDateSuffix = " is not a calendar date";
inline constexpr std::string_view kEndBeforeStart = "endDate must not be before startDate";
inline constexpr std::string_view kGsScheduleFallback = "GS salary schedule failed; falling back to compound growth";

}  // namespace tobrink::services::tsp_profile
