/*
 * Keeps a user's salary history as dated rows in user_salary_history and answers questions from
 * it: the salary in force on a day, a projected salary, the gaps between rows. Writes pass through
 * date and amount checks before they reach SQL, and the readers rely on those checks because they
 * compare dates as text. At the open end stands a row whose end date is a marker instead of a day;
 * upsert_current_salary closes it and opens its successor in one transaction. Projection asks the
 * GS salary schedule first and grows a stored row only when that gives nothing.
 */
#include "services/tsp_profile/salary_history.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "services/calculations/iso_date.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::tsp_profile {

namespace {

using core::dates::Day;

constexpr const char* kLogTarget = "tobrink_lib::services::tsp_profile::salary_history";

// The ascending start order is part of the contract: detect_salary_gaps compares neighbours and
// project_salary_to takes the last row as the latest. load_salary_history reads the columns by
// position, so a change to this list must be matched there.
constexpr std::string_view kSelectHistorySql =
    "SELECT id, user_id, start_date, end_date, annual_salary_cents, source, notes, created_at "
    "FROM user_salary_history WHERE user_id = ?1 ORDER BY start_date ASC";
// Both ends are inclusive, and where rows overlap the latest start wins. The comparison is on
// text, which agrees with calendar order because "YYYY-MM-DD" has fixed width and leading zeros.
// The 'current' literal needs its own test since it is no date; it must stay the same text as
// kOpenEndDate, which the C++ code compares with.
constexpr std::string_view kInForceSql =
    "SELECT annual_salary_cents FROM user_salary_history WHERE user_id = ?1 AND start_date <= ?2 "
    "AND (end_date = 'current' OR end_date >= ?2) ORDER BY start_date DESC LIMIT 1";
constexpr std::string_view kInsertSql =
    "INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents, source, notes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The user id in the condition keeps a caller from changing another user's row by its id; the
// delete below does the same.
constexpr std::string_view kUpdateSql =
    "UPDATE user_salary_history SET start_date = ?1, end_date = ?2, annual_salary_cents = ?3, source = ?4, "
    "notes = ?5 WHERE id = ?6 AND user_id = ?7";
constexpr std::string_view kDeleteSql = "DELETE FROM user_salary_history WHERE id = ?1 AND user_id = ?2";
constexpr std::string_view kFindOpenSql =
    "SELECT id, start_date FROM user_salary_history WHERE user_id = ?1 AND end_date = 'current' LIMIT 1";
// Has no user condition of its own: the id must come from kFindOpenSql, which has already selected
// by user.
constexpr std::string_view kCloseSql = "UPDATE user_salary_history SET end_date = ?1 WHERE id = ?2";
constexpr std::string_view kInsertOpenSql =
    "INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents, source, notes) "
    "VALUES (?1, ?2, 'current', ?3, ?4, ?5)";

constexpr double kDefaultGrowthRate = 0.03;
// Average year length with leap days, so that four calendar years of 1461 days count as exactly
// 4.0 years.
constexpr double kDaysPerYear = 365.25;

std::string_view source_text(SalaryHistorySource s) { return json::enum_text(kSalaryHistorySourceTexts, s); }

// A null or unknown source reads as user_entered, so one unfamiliar text does not keep the whole
// history from loading.
SalaryHistorySource source_from_stored(const std::optional<std::string>& text) {
  if (!text) return SalaryHistorySource::user_entered;
  auto parsed = json::enum_from_text(kSalaryHistorySourceTexts, *text);
  return parsed ? *parsed : SalaryHistorySource::user_entered;
}

core::Status db_error(const db::SqlError& e) { return db::to_status(e); }

// A stored date written by these commands: the "YYYY-MM-DD" shape and a real day.
core::Result<Day> calendar_date(std::string_view text) {
  // Shape comes first, so the message below is left for a text that looks right but names no day,
  // such as "2023-02-30".
  if (auto shape = calculations::validate_iso_date(text); !shape) return std::unexpected(shape.error());
  auto day = core::dates::parse_ymd_calendar(text);
  if (!day) return std::unexpected(core::Status::invalid_input(std::string(text) + std::string(kNotCalendarDateSuffix)));
  return *day;
}

// Judges the row by itself, without looking at the user's other rows. The open marker skips the
// date parsing and the order check. An end equal to the start passes, giving a row of one day, and
// a salary of zero passes too.
core::Result<void> check_row(const SalaryRowInput& in) {
  auto start = calendar_date(in.start_date);
  if (!start) return std::unexpected(start.error());
  std::optional<Day> end;
  if (in.end_date != kOpenEndDate) {
    auto e = calendar_date(in.end_date);
    if (!e) return std::unexpected(e.error());
    end = *e;
  }
  if (in.annual_salary_cents < 0) return std::unexpected(core::Status::invalid_input(std::string(kNegativeSalary)));
  if (end && *end < *start) return std::unexpected(core::Status::invalid_input(std::string(kEndBeforeStart)));
  return {};
}

// Templated on both arguments, so one list of names and members can serve any record with these
// members. Only notes may be left out of the request.
constexpr auto salary_row_input_fields = [](auto& x, auto& f) {
  f.required("startDate", x.start_date);
  f.required("endDate", x.end_date);
  f.required("annualSalaryCents", x.annual_salary_cents);
  f.required("source", x.source);
  f.optional("notes", x.notes);
};

// The insert and update inputs both bind to SalaryRowInput here and differ only in the record name
// handed on.
json::Status read_row(json::Input in, std::string_view record, SalaryRowInput& out) {
  return json::read_fields(in, out, record, salary_row_input_fields);
}

}  // namespace

json::Status from_json(json::Input in, InsertSalaryInput& out) { return read_row(in, "InsertSalaryInput", out); }
json::Status from_json(json::Input in, UpdateSalaryInput& out) { return read_row(in, "UpdateSalaryInput", out); }

constexpr auto upsert_current_salary_input_fields = [](auto& x, auto& f) {
  f.required("startDate", x.start_date);
  f.required("annualSalaryCents", x.annual_salary_cents);
  f.optional("source", x.source);
  f.optional("notes", x.notes);
};

json::Status from_json(json::Input in, UpsertCurrentSalaryInput& out) {
  return json::read_fields(in, out, "UpsertCurrentSalaryInput", upsert_current_salary_input_fields);
}

// Shared by to_json and from_json, so the two directions cannot drift apart. The reader also
// accepts an array, which makes the order of these lines part of the format: append, do not
// reorder.
constexpr auto salary_history_entry_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("startDate", x.start_date);
  f.required("endDate", x.end_date);
  f.required("annualSalaryCents", x.annual_salary_cents);
  f.required("source", x.source);
  f.optional("notes", x.notes);
  f.required("createdAt", x.created_at);
};

json::Value to_json(const SalaryHistoryEntry& e) { return json::write_fields(e, salary_history_entry_fields); }

json::Status from_json(json::Input in, SalaryHistoryEntry& out) {
  return json::read_fields(in, out, "SalaryHistoryEntry", salary_history_entry_fields,
                           json::ObjectReader::Form::object_or_array);
}

json::Value serialize_salary_history_entries(const std::vector<SalaryHistoryEntry>& entries) {
  return json::to_value(entries);
}

// closedId is optional because the first current salary of a user has no open row to close.
constexpr auto upsert_current_result_fields = [](auto& x, auto& f) {
  f.optional("closedId", x.closed_id);
  f.required("newId", x.new_id);
};

json::Value to_json(const UpsertCurrentResult& r) { return json::write_fields(r, upsert_current_result_fields); }

constexpr auto salary_gap_fields = [](auto& x, auto& f) { f.required("from", x.from); f.required("to", x.to); };

json::Value to_json(const SalaryGap& g) { return json::write_fields(g, salary_gap_fields); }

// Each column is checked as it is read, and the first that fails ends the row with its error. Only
// source and notes may be null.
core::Result<std::vector<SalaryHistoryEntry>> load_salary_history(db::Connection& conn, int64_t user_id) {
  auto rows = conn.query_all(kSelectHistorySql, {user_id}, [](const db::Row& r) -> db::SqlResult<SalaryHistoryEntry> {
    auto id = r.get_i64(0);
    if (!id) return std::unexpected(id.error());
    auto start = r.get_text(2);
    if (!start) return std::unexpected(start.error());
    auto end = r.get_text(3);
    if (!end) return std::unexpected(end.error());
    auto cents = r.get_i64(4);
    if (!cents) return std::unexpected(cents.error());
    auto source = r.get_opt_text(5);
    if (!source) return std::unexpected(source.error());
    auto notes = r.get_opt_text(6);
    if (!notes) return std::unexpected(notes.error());
    auto created = r.get_text(7);
    if (!created) return std::unexpected(created.error());
    return SalaryHistoryEntry{*id, std::move(*start), std::move(*end), *cents, source_from_stored(*source),
                              std::move(*notes), std::move(*created)};
  });
  if (!rows) return std::unexpected(db_error(rows.error()));
  return std::move(*rows);
}

// No value means that no row covers the date; a badly shaped date is an error instead.
core::Result<std::optional<int64_t>> salary_in_force_on(db::Connection& conn, int64_t user_id,
                                                        std::string_view date) {
  if (auto shape = calculations::validate_iso_date(date); !shape) return std::unexpected(shape.error());
  auto cents = conn.query_optional(kInForceSql, {user_id, date}, [](const db::Row& r) { return r.get_i64(0); });
  if (!cents) return std::optional<int64_t>{};  // a failed lookup counts as no salary
  return *cents;
}

core::Result<int64_t> insert_salary_row(db::Connection& conn, int64_t user_id, const SalaryRowInput& in) {
  if (auto ok = check_row(in); !ok) return std::unexpected(ok.error());
  auto done = conn.execute(kInsertSql, {user_id, in.start_date, in.end_date, in.annual_salary_cents,
                                        source_text(in.source), in.notes});
  if (!done) return std::unexpected(db_error(done.error()));
  return conn.last_insert_rowid();
}

// The whole row is replaced, so notes left out of the input are passed on as an empty optional and
// do not keep the stored text.
core::Result<void> update_salary_row(db::Connection& conn, int64_t user_id, int64_t id,
                                     const SalaryRowInput& in) {
  if (auto ok = check_row(in); !ok) return std::unexpected(ok.error());
  auto done = conn.execute(kUpdateSql, {in.start_date, in.end_date, in.annual_salary_cents, source_text(in.source),
                                        in.notes, id, user_id});
  if (!done) return std::unexpected(db_error(done.error()));
  return {};
}

// False tells the caller that this user has no row with that id; it is not an error.
core::Result<bool> delete_salary_row(db::Connection& conn, int64_t user_id, int64_t id) {
  auto done = conn.execute(kDeleteSql, {id, user_id});
  if (!done) return std::unexpected(db_error(done.error()));
  return *done > 0;
}

// With an open row from 2023-01-01, a new start of 2024-01-01 closes it at 2023-12-31 and opens
// the next, leaving neither gap nor overlap. The input is checked before the transaction begins.
core::Result<UpsertCurrentResult> upsert_current_salary(db::Connection& conn, int64_t user_id,
                                                        const UpsertCurrentSalaryInput& in) {
  auto new_start = calendar_date(in.start_date);
  if (!new_start) return std::unexpected(new_start.error());
  if (in.annual_salary_cents < 0) return std::unexpected(core::Status::invalid_input(std::string(kNegativeSalary)));

  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db_error(tx.error()));
  struct Open {
    int64_t id;
    std::string start_date;
  };
  auto open = conn.query_optional(kFindOpenSql, {user_id}, [](const db::Row& r) -> db::SqlResult<Open> {
    auto id = r.get_i64(0);
    if (!id) return std::unexpected(id.error());
    auto start = r.get_text(1);
    if (!start) return std::unexpected(start.error());
    return Open{*id, std::move(*start)};
  });
  if (!open) return std::unexpected(db_error(open.error()));

  UpsertCurrentResult result;
  if (*open) {
    auto day_before = core::dates::add_days(*new_start, -1);
    if (!day_before) return std::unexpected(core::Status::invalid_input(std::string(kInvalidDateArithmetic)));
    // Closing on the day before must not end the open row before it starts.
    if (auto open_start = core::dates::parse_ymd_calendar((*open)->start_date); open_start && *day_before < *open_start)
      return std::unexpected(core::Status::invalid_input(fmt::format(
          "startDate {} must be after the start date {} of the current row", in.start_date, (*open)->start_date)));
    // Close and insert belong to the same transaction: a failed insert returns before the commit,
    // so the user is not left with a committed close and no current salary.
    auto closed = conn.execute(kCloseSql, {core::dates::format_ymd(*day_before), (*open)->id});
    if (!closed) return std::unexpected(db_error(closed.error()));
    result.closed_id = (*open)->id;
  }
  auto inserted = conn.execute(kInsertOpenSql, {user_id, in.start_date, in.annual_salary_cents,
                                                source_text(in.source.value_or(SalaryHistorySource::user_entered)),
                                                in.notes});
  if (!inserted) return std::unexpected(db_error(inserted.error()));
  result.new_id = conn.last_insert_rowid();
  if (auto c = tx->commit(); !c) return std::unexpected(db_error(c.error()));
  return result;
}

// The growth rate matters only in the fallback; a salary from the GS schedule is returned as it
// is. No value means there is neither a schedule nor a stored row.
core::Result<std::optional<int64_t>> project_salary_to(db::Connection& conn, int64_t user_id,
                                                       std::string_view target_date,
                                                       std::optional<double> growth_rate) {
  const double factor = 1.0 + growth_rate.value_or(kDefaultGrowthRate);
  if (auto shape = calculations::validate_iso_date(target_date); !shape) return std::unexpected(shape.error());

  const std::string today = core::dates::format_ymd(core::dates::local_today());
  auto schedule = calculations::federal_pay::load_gs_salary_schedule(conn, user_id, today, target_date);
  if (schedule) {
    // The last entry is the one nearest the target date. A missing or empty schedule falls through
    // silently, while a failed one is logged first.
    if (*schedule && !(*schedule)->empty()) return (*schedule)->back();
  } else {
    log::warn(kLogTarget, kGsScheduleFallback, {{"error", calculations::federal_pay::debug_text(schedule.error())}});
  }

  auto history = load_salary_history(conn, user_id);
  if (!history) return std::unexpected(history.error());
  if (history->empty()) return std::optional<int64_t>{};
  // Starts from the row with the latest start and gives way to the first open row, if there is
  // one.
  const SalaryHistoryEntry* base = &history->back();
  for (const auto& e : *history) {
    if (e.end_date == kOpenEndDate) {
      base = &e;
      break;
    }
  }
  auto from = core::dates::parse_ymd_calendar(base->start_date);
  auto to = core::dates::parse_ymd_calendar(target_date);
  if (!from || !to) return std::unexpected(core::Status::invalid_input(std::string(kInvalidProjectionDate)));
  // Growth runs from the start of the base row, not from today. At 3 %, 10,000,000 cents from
  // 2024-01-01 to 2028-01-01 is 1461 days or 4.0 years, times 1.1255, giving 11,255,088 cents.
  const double years = static_cast<double>((*to - *from).count()) / kDaysPerYear;
  // A target on or before the base row's start gets the salary unchanged, so it is never
  // discounted backwards.
  if (years <= 0) return base->annual_salary_cents;
  return money::round_to_int64_saturating(std::pow(factor, years) * static_cast<double>(base->annual_salary_cents));
}

core::Result<std::vector<SalaryGap>> detect_salary_gaps(db::Connection& conn, int64_t user_id) {
  auto history = load_salary_history(conn, user_id);
  if (!history) return std::unexpected(history.error());
  std::vector<SalaryGap> gaps;
  for (std::size_t i = 1; i < history->size(); ++i) {
    const auto& earlier = (*history)[i - 1];
    const auto& next = (*history)[i];
    // An open row has no end to measure from, and rows that overlap or share a day leave no gap.
    if (earlier.end_date == kOpenEndDate || !(earlier.end_date < next.start_date)) continue;
    auto end = core::dates::parse_ymd_calendar(earlier.end_date);
    auto start = core::dates::parse_ymd_calendar(next.start_date);
    if (!end || !start) continue;
    // End dates are inclusive, so a difference of 1 means adjacent rows: 2023-12-31 to 2024-01-01
    // is no gap, to 2024-01-02 is one uncovered day. The reported dates are the covered days on
    // either side, not the first and last missing ones.
    if ((*start - *end).count() >= 2) gaps.push_back({earlier.end_date, next.start_date});
  }
  return gaps;
}

// The figure is the annual salary in cents in force on 1 January of the prior year, taken as it
// stands: for 2025 the lookup is at "2024-01-01".
core::Result<std::optional<int64_t>> estimate_prior_year_fica(db::Connection& conn, int64_t user_id,
                                                              int32_t reference_year) {
  // Subtracting as unsigned avoids signed overflow, which would be undefined for the smallest
  // int32_t. The padding to four digits below keeps the date in shape for years under 1000.
  const auto prior = static_cast<int32_t>(static_cast<uint32_t>(reference_year) - 1u);
  return salary_in_force_on(conn, user_id, fmt::format("{:04}-01-01", prior));
}

}  // namespace tobrink::services::tsp_profile
