/*
 * Maps typed C++ values to and from fixed SQL over a single table keyed by user_id. Single-column
 * getters share three helpers that fold a missing row into none; wider getters map the row with a
 * lambda that picks columns by position; writes go through one helper that keeps only success or
 * the error. The link between a statement and its function is purely positional, so a column or
 * parameter moved in the SQL must move in the function too. No state is kept between calls and no
 * transaction is opened, so a caller that needs several calls to succeed together must arrange
 * that itself.
 */
#include "services/settings/user_settings_store.hpp"

#include <string_view>
#include <utility>

#include "db/row_read.hpp"

namespace tobrink::services::settings {

namespace {

constexpr std::string_view kSelectBirthDate = "SELECT birth_date FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectFersStart = "SELECT fers_start_date FROM user_settings WHERE user_id = ?1";
// birth_date is column 0 and fers_start_date column 1. Both are text, so swapping them here would
// raise no type error and would silently exchange the two dates.
constexpr std::string_view kSelectServiceDates =
    "SELECT birth_date, fers_start_date FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectTspContribution = "SELECT tsp_contribution FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectDisplayName = "SELECT display_name FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectAreaOverride =
    "SELECT fehb_plan_filter_enrollment_area_override FROM user_settings WHERE user_id = ?1";
// Shared by read_prompt_columns and read_profile_cells, which both pick columns by number: 0 to 2
// are the texts, 3 and 4 the salary in dollars and cents, 5 sick leave, 6 military years, 7 the
// TSP contribution. A change in this order must be made in both.
constexpr std::string_view kSelectPromptColumns =
    "SELECT display_name, birth_date, fers_start_date, annual_salary, annual_salary_cents, sick_leave_hours, "
    "military_service_years, tsp_contribution FROM user_settings WHERE user_id = ?1";
// The pattern the other upserts follow: insert a row for a new user, otherwise overwrite just the
// named columns. "excluded" is the row that the INSERT tried to add, so a NULL bound to ?2 clears
// an existing name. SQLite accepts ON CONFLICT(user_id) only if that column has a unique or
// primary key constraint.
constexpr std::string_view kUpsertDisplayName =
    "INSERT INTO user_settings (user_id, display_name) VALUES (?1, ?2) "
    "ON CONFLICT(user_id) DO UPDATE SET display_name = excluded.display_name";
constexpr std::string_view kUpsertAreaOverride =
    "INSERT INTO user_settings (user_id, fehb_plan_filter_enrollment_area_override) VALUES (?1, ?2) "
    "ON CONFLICT(user_id) DO UPDATE SET fehb_plan_filter_enrollment_area_override = "
    "excluded.fehb_plan_filter_enrollment_area_override";
// updated_at is set in both branches, because the conflict branch touches nothing that it does not
// name. SQLite's datetime('now') gives UTC text such as "2024-05-01 13:45:00", not RFC 3339.
constexpr std::string_view kUpsertSocialSecurityMirror =
    "INSERT INTO user_settings (user_id, ss_pia_fra_monthly, ss_pia_as_of, updated_at) VALUES (?1, ?2, ?3, "
    "datetime('now')) ON CONFLICT(user_id) DO UPDATE SET ss_pia_fra_monthly = excluded.ss_pia_fra_monthly, "
    "ss_pia_as_of = excluded.ss_pia_as_of, updated_at = datetime('now')";
constexpr std::string_view kSelectNotificationColumns =
    "SELECT notification_quiet_hours_start, notification_quiet_hours_end, notification_os_toast_daily_cap, "
    "notification_os_toast_enabled FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kUpsertNotificationColumns =
    "INSERT INTO user_settings (user_id, notification_quiet_hours_start, notification_quiet_hours_end, "
    "notification_os_toast_daily_cap, notification_os_toast_enabled) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(user_id) DO UPDATE SET notification_quiet_hours_start = excluded.notification_quiet_hours_start, "
    "notification_quiet_hours_end = excluded.notification_quiet_hours_end, "
    "notification_os_toast_daily_cap = excluded.notification_os_toast_daily_cap, "
    "notification_os_toast_enabled = excluded.notification_os_toast_enabled";

// Names no column but the key, so a new row takes the schema's defaults. DO NOTHING makes repeated
// calls harmless: a second call neither fails nor resets anything.
constexpr std::string_view kEnsureRow =
    "INSERT INTO user_settings (user_id) VALUES (?1) ON CONFLICT(user_id) DO NOTHING";
constexpr std::string_view kSelectDashboard =
    "SELECT last_dashboard_view_at, dismissed_attention_ids_json FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectLastView = "SELECT last_dashboard_view_at FROM user_settings WHERE user_id = ?1";
// In the plain UPDATE statements the new values come first and user_id last, the reverse of the
// upserts, so the parameter lists of their writers are ordered the other way round too.
constexpr std::string_view kUpdateLastView = "UPDATE user_settings SET last_dashboard_view_at = ?1 WHERE user_id = ?2";
constexpr std::string_view kUpdateDismissed =
    "UPDATE user_settings SET dismissed_attention_ids_json = ?1 WHERE user_id = ?2";

constexpr std::string_view kSelectAssumptions =
    "SELECT life_expectancy_age, discount_rate_real_annual FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kUpsertAssumptions =
    "INSERT INTO user_settings (user_id, life_expectancy_age, discount_rate_real_annual) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(user_id) DO UPDATE SET life_expectancy_age = excluded.life_expectancy_age, "
    "discount_rate_real_annual = excluded.discount_rate_real_annual";
constexpr std::string_view kSelectSupplement = "SELECT is_drawing_fers_supplement FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kUpsertSupplement =
    "INSERT INTO user_settings (user_id, is_drawing_fers_supplement) VALUES (?1, ?2) "
    "ON CONFLICT(user_id) DO UPDATE SET is_drawing_fers_supplement = excluded.is_drawing_fers_supplement";
constexpr std::string_view kSelectAlerts =
    "SELECT decision_alerts_enabled, decision_calendar_default_cadence FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kUpsertAlerts =
    "INSERT INTO user_settings (user_id, decision_alerts_enabled, decision_calendar_default_cadence) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(user_id) DO UPDATE SET decision_alerts_enabled = excluded.decision_alerts_enabled, "
    "decision_calendar_default_cadence = excluded.decision_calendar_default_cadence";
// fers_start_date is read along with the GS columns but is not among those that kUpsertGsProfile
// writes, so saving a GS profile cannot change the service date.
constexpr std::string_view kSelectGs =
    "SELECT gs_grade, gs_step, locality_pay, gs_step_anchor_date, fers_start_date FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kUpsertGsProfile =
    "INSERT INTO user_settings (user_id, gs_grade, gs_step, locality_pay, gs_step_anchor_date) VALUES (?1, ?2, ?3, ?4, "
    "?5) ON CONFLICT(user_id) DO UPDATE SET gs_grade = excluded.gs_grade, gs_step = excluded.gs_step, locality_pay = "
    "excluded.locality_pay, gs_step_anchor_date = excluded.gs_step_anchor_date";
constexpr std::string_view kUpdateSalary =
    "UPDATE user_settings SET annual_salary = ?1, annual_salary_cents = ?2, updated_at = datetime('now') WHERE "
    "user_id = ?3";
// The conflict branch assigns excluded values without COALESCE, so a NULL parameter erases the
// stored value instead of keeping it.
constexpr std::string_view kUpsertPersonalFacts =
    "INSERT INTO user_settings (user_id, birth_date, fers_start_date, annual_salary, annual_salary_cents, "
    "planned_retirement_age, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now')) "
    "ON CONFLICT(user_id) DO UPDATE SET birth_date = excluded.birth_date, "
    "fers_start_date = excluded.fers_start_date, "
    "annual_salary = excluded.annual_salary, annual_salary_cents = excluded.annual_salary_cents, "
    "planned_retirement_age = excluded.planned_retirement_age, "
    "updated_at = datetime('now')";
constexpr std::string_view kUpsertFersStart =
    "INSERT INTO user_settings (user_id, fers_start_date, updated_at) VALUES (?1, ?2, datetime('now')) "
    "ON CONFLICT(user_id) DO UPDATE SET fers_start_date = excluded.fers_start_date, updated_at = datetime('now')";
constexpr std::string_view kSelectDrift =
    "SELECT drift_tsp_glide_path_pct_threshold, drift_fers_annuity_drop_cents_threshold, drift_total_pv_pct_threshold, "
    "drift_fehb_five_year_rule_risk_months FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectDriftAlerts = "SELECT drift_alerts_enabled FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kUpdateDrift =
    "UPDATE user_settings SET drift_tsp_glide_path_pct_threshold = ?1, drift_fers_annuity_drop_cents_threshold = ?2, "
    "drift_total_pv_pct_threshold = ?3, drift_fehb_five_year_rule_risk_months = ?4 WHERE user_id = ?5";
constexpr std::string_view kUpdateDriftAlerts = "UPDATE user_settings SET drift_alerts_enabled = ?1 WHERE user_id = ?2";
// read_twin_cells picks these fourteen columns by number, 0 (birth_date) to 13 (fers_category).
// Add new columns at the end, or renumber every getter after the insertion point.
constexpr std::string_view kSelectTwin =
    "SELECT birth_date, planned_retirement_age, life_expectancy_age, discount_rate_real_annual, ss_pia_fra_monthly, "
    "ss_pia_as_of, fehb_enrollment_start, fehb_biweekly_premium_cents, fers_start_date, annual_salary, "
    "sick_leave_hours, military_service_years, msb_completed, fers_category FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectCurrentPlan =
    "SELECT fehb_current_plan_code, fehb_current_enrollment, fehb_enrollment_start FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kUpsertCurrentPlan =
    "INSERT INTO user_settings (user_id, fehb_current_plan_code, fehb_current_enrollment, fehb_enrollment_start) "
    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(user_id) DO UPDATE SET fehb_current_plan_code = excluded.fehb_current_plan_code, "
    "fehb_current_enrollment = excluded.fehb_current_enrollment, fehb_enrollment_start = excluded.fehb_enrollment_start";
constexpr std::string_view kSelectDecision =
    "SELECT birth_date, planned_retirement_age, life_expectancy_age, is_drawing_fers_supplement, fers_start_date, "
    "retirement_system FROM user_settings WHERE user_id = ?1";

// The result of query_optional has two layers of optional: the outer is empty when there is no
// row, the inner when the column is NULL. Both come out as none, while a failed query or a value
// that cannot be read as text stays an error. The SQL must select the wanted column first and take
// the user id as ?1.
core::Result<std::optional<std::string>> read_text(db::Connection& conn, std::string_view sql, int64_t user_id) {
  auto row = conn.query_optional(sql, {user_id}, [](const db::Row& r) { return r.get_opt_text(0); });
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  // The first dereference opens the result and the second the row, which leaves the column's own
  // optional to be moved out, NULL or not.
  return std::move(**row);
}

core::Result<std::optional<double>> read_real(db::Connection& conn, std::string_view sql, int64_t user_id) {
  auto row = conn.query_optional(sql, {user_id}, [](const db::Row& r) { return r.get_opt_f64(0); });
  if (!row) return std::unexpected(row.error());
  // value_or supplies an empty inner optional when there is no row; a row whose column is NULL
  // already holds one, so the two cases merge here.
  return row->value_or(std::nullopt);
}

// Also serves the switches stored as integers. They come back as the raw number, so the caller
// decides what none and values other than 0 and 1 mean.
core::Result<std::optional<int64_t>> read_int(db::Connection& conn, std::string_view sql, int64_t user_id) {
  auto row = conn.query_optional(sql, {user_id}, [](const db::Row& r) { return r.get_opt_i64(0); });
  if (!row) return std::unexpected(row.error());
  return row->value_or(std::nullopt);
}

// Runs any write, including the plain UPDATE statements, despite its name. What execute returns on
// success is dropped, so an UPDATE whose user_id matches no row is not reported to the caller.
core::Result<void> upsert(db::Connection& conn, std::string_view sql, db::Params params) {
  auto done = conn.execute(sql, params);
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace

core::Result<std::optional<std::string>> read_birth_date(db::Connection& conn, int64_t user_id) {
  return read_text(conn, kSelectBirthDate, user_id);
}

core::Result<std::optional<std::string>> read_fers_start_date(db::Connection& conn, int64_t user_id) {
  return read_text(conn, kSelectFersStart, user_id);
}

core::Result<std::optional<std::string>> read_display_name(db::Connection& conn, int64_t user_id) {
  return read_text(conn, kSelectDisplayName, user_id);
}

core::Result<std::optional<std::string>> read_area_override(db::Connection& conn, int64_t user_id) {
  return read_text(conn, kSelectAreaOverride, user_id);
}

core::Result<std::optional<double>> read_tsp_contribution(db::Connection& conn, int64_t user_id) {
  return read_real(conn, kSelectTspContribution, user_id);
}

// Unlike the cell readers, this fails as a whole if either date cannot be read: a good birth date
// is not returned beside a bad service date.
core::Result<ServiceDates> read_service_dates(db::Connection& conn, int64_t user_id) {
  auto row = conn.query_optional(kSelectServiceDates, {user_id}, [](const db::Row& r) -> db::SqlResult<ServiceDates> {
    auto birth = r.get_opt_text(0);
    auto fers = r.get_opt_text(1);
    if (!birth) return std::unexpected(birth.error());
    if (!fers) return std::unexpected(fers.error());
    return ServiceDates{std::move(*birth), std::move(*fers)};
  });
  if (!row) return std::unexpected(row.error());
  // A missing row becomes a default ServiceDates, whose two dates are none, so callers cannot tell
  // it from a row with both columns NULL.
  return row->value_or(ServiceDates{});
}

// Fills the caller's struct from inside the row callback rather than returning a new one, which is
// what lets the fields read before a failure survive. For example, if military_service_years
// cannot be read, the salary, texts and sick leave are already set, while military_service_years
// and tsp_contribution keep whatever the caller had in them.
core::Result<void> read_prompt_columns(db::Connection& conn, int64_t user_id, PromptColumns& out) {
  auto read = conn.query_row(kSelectPromptColumns, {user_id}, [&](const db::Row& row) -> db::SqlResult<bool> {
    // Both salary columns are read before either is assigned, so a failure in the cents does not
    // leave a new dollar amount beside an old cent amount.
    auto salary = row.get_opt_f64(3);
    if (!salary) return std::unexpected(salary.error());
    auto cents = row.get_opt_i64(4);
    if (!cents) return std::unexpected(cents.error());
    out.annual_salary = *salary;
    out.annual_salary_cents = *cents;
    // Each pair joins a column number with the field it fills. The first element spells out
    // std::pair so that the type of the list can be deduced; the others are then converted to it.
    // The loop order is also the order in which a failure stops the read.
    for (auto [idx, field] : {std::pair{0, &out.display_name}, {1, &out.birth_date}, {2, &out.fers_start_date}}) {
      auto t = row.get_opt_text(idx);
      if (!t) return std::unexpected(t.error());
      *field = std::move(*t);
    }
    auto sick = row.get_opt_i64(5);
    if (!sick) return std::unexpected(sick.error());
    out.sick_leave_hours = *sick;
    auto years = row.get_opt_f64(6);
    if (!years) return std::unexpected(years.error());
    out.military_service_years = *years;
    auto tsp = row.get_opt_f64(7);
    if (!tsp) return std::unexpected(tsp.error());
    out.tsp_contribution = *tsp;
    // The value carries no information; the callback only has to return some success, since the
    // data has already gone into out.
    return true;
  });
  // query_row treats a missing row as an error, so that one kind is turned into not_found before
  // other database errors are passed on. In this case the callback has not filled anything in out.
  if (!read && read.error().kind == db::SqlError::Kind::NoRows)
    return std::unexpected(core::Status::not_found("user_settings row"));
  if (!read) return std::unexpected(read.error());
  return {};
}

// A name of none is bound as NULL and clears the column; for a user without a row it still creates
// one.
core::Result<void> write_display_name(db::Connection& conn, int64_t user_id, const std::optional<std::string>& name) {
  return upsert(conn, kUpsertDisplayName, {user_id, name});
}

core::Result<void> write_area_override(db::Connection& conn, int64_t user_id, const std::optional<std::string>& code) {
  return upsert(conn, kUpsertAreaOverride, {user_id, code});
}

// Both columns are always replaced together, so an amount cannot keep the date of an earlier
// estimate. Passing none for both clears the mirror.
core::Result<void> write_social_security_mirror(db::Connection& conn, int64_t user_id,
                                                 std::optional<double> fra_monthly,
                                                 const std::optional<std::string>& as_of) {
  return upsert(conn, kUpsertSocialSecurityMirror, {user_id, fra_monthly, as_of});
}

// Returns the query's result unchanged, so a missing row stays distinct from a row whose four
// columns are all NULL.
core::Result<std::optional<NotificationColumns>> read_notification_columns(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectNotificationColumns, {user_id},
                             [](const db::Row& r) -> db::SqlResult<NotificationColumns> {
                               auto start = r.get_opt_text(0);
                               auto end = r.get_opt_text(1);
                               auto cap = r.get_opt_i64(2);
                               auto enabled = r.get_opt_i64(3);
                               // One unreadable column fails the whole read. The check must come
                               // before the values are dereferenced below, since dereferencing a
                               // result that holds an error is undefined behaviour.
                               if (const db::SqlError* e = db::first_error(start, end, cap, enabled))
                                 return std::unexpected(*e);
                               return NotificationColumns{std::move(*start), std::move(*end), *cap, *enabled};
                             });
}

// All four columns are rewritten on each call and none can be cleared from here, so a caller that
// changes one setting must pass the current values of the other three.
core::Result<void> write_notification_columns(db::Connection& conn, int64_t user_id, const std::string& quiet_start,
                                               const std::string& quiet_end, int64_t os_toast_daily_cap,
                                               bool os_toast_enabled) {
  return upsert(conn, kUpsertNotificationColumns,
                {user_id, quiet_start, quiet_end, os_toast_daily_cap, os_toast_enabled});
}

core::Result<void> ensure_row(db::Connection& conn, int64_t user_id) { return upsert(conn, kEnsureRow, {user_id}); }

// As with the notification columns, one unreadable column fails the read. The id list is returned
// as plain text and is not parsed, so malformed JSON is not noticed here.
core::Result<std::optional<DashboardColumns>> read_dashboard_columns(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectDashboard, {user_id}, [](const db::Row& r) -> db::SqlResult<DashboardColumns> {
    auto at = r.get_opt_text(0);
    if (!at) return std::unexpected(at.error());
    auto ids = r.get_opt_text(1);
    if (!ids) return std::unexpected(ids.error());
    return DashboardColumns{std::move(*at), std::move(*ids)};
  });
}

// Merges "no row" with "never visited"; read_dashboard_columns keeps the two apart.
core::Result<std::optional<std::string>> read_last_dashboard_view_at(db::Connection& conn, int64_t user_id) {
  return read_text(conn, kSelectLastView, user_id);
}

core::Result<void> write_last_dashboard_view_at(db::Connection& conn, int64_t user_id, const std::string& at) {
  return upsert(conn, kUpdateLastView, {at, user_id});
}

// Replaces the whole stored list. To add one id, the caller must read the list, extend it and
// write it back, with nothing else writing it in between.
core::Result<void> write_dismissed_attention_ids_json(db::Connection& conn, int64_t user_id, const std::string& json) {
  return upsert(conn, kUpdateDismissed, {json, user_id});
}

// The callback returns the cells themselves, errors included, so a bad column does not fail the
// query. If life_expectancy_age holds text that is not a number, that cell has an error while
// discount_rate_real_annual is still usable. Three checks are therefore needed: the query, the
// row, then each cell.
core::Result<std::optional<AssumptionCells>> read_assumption_cells(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectAssumptions, {user_id},
                             [](const db::Row& r) { return AssumptionCells{r.get_opt_i64(0), r.get_opt_f64(1)}; });
}

// Writes the numbers as given, without a range check, so refuse_retirement_assumptions has to be
// consulted before this point. Neither parameter is optional, so a value once stored cannot be set
// back to NULL here.
core::Result<void> write_assumptions(db::Connection& conn, int64_t user_id, int64_t life_expectancy_age,
                                      double discount_rate_real_annual) {
  return upsert(conn, kUpsertAssumptions, {user_id, life_expectancy_age, discount_rate_real_annual});
}

core::Result<std::optional<int64_t>> read_drawing_fers_supplement(db::Connection& conn, int64_t user_id) {
  return read_int(conn, kSelectSupplement, user_id);
}

core::Result<void> write_drawing_fers_supplement(db::Connection& conn, int64_t user_id, bool drawing) {
  // The flag is bound as a 64-bit 1 or 0, which read_drawing_fers_supplement gets back as an
  // integer.
  return upsert(conn, kUpsertSupplement, {user_id, int64_t{drawing ? 1 : 0}});
}

core::Result<std::optional<DecisionAlertCells>> read_decision_alert_cells(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectAlerts, {user_id},
                             [](const db::Row& r) { return DecisionAlertCells{r.get_opt_i64(0), r.get_opt_text(1)}; });
}

// The cadence is stored character for character. A caller that wants the sorted form without
// duplicates, such as "90,30,7,1", must run normalize_reminder_cadence first.
core::Result<void> write_decision_alerts(db::Connection& conn, int64_t user_id, bool enabled,
                                          const std::string& default_cadence) {
  return upsert(conn, kUpsertAlerts, {user_id, int64_t{enabled ? 1 : 0}, default_cadence});
}

core::Result<std::optional<GsCells>> read_gs_cells(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectGs, {user_id}, [](const db::Row& r) {
    // The numbers follow kSelectGs: the step, column 1, is the only integer. Locality is read as
    // text although its column is called locality_pay.
    return GsCells{r.get_opt_text(0), r.get_opt_i64(1), r.get_opt_text(2), r.get_opt_text(3), r.get_opt_text(4)};
  });
}

// Replaces the four GS columns as a group; a value of none clears its column, so an edit of the
// step alone must still pass the current grade, locality and anchor date.
core::Result<void> write_gs_profile(db::Connection& conn, int64_t user_id, const std::optional<std::string>& grade,
                                     std::optional<int64_t> step, const std::optional<std::string>& locality,
                                     const std::optional<std::string>& step_anchor_date) {
  return upsert(conn, kUpsertGsProfile, {user_id, grade, step, locality, step_anchor_date});
}

// The same salary goes into two columns, and their agreement is not checked: for 85000.50 dollars
// the caller must pass 8500050 cents. Readers take the two columns separately, so a mismatch would
// show as two different salaries.
core::Result<void> write_annual_salary(db::Connection& conn, int64_t user_id, double dollars, int64_t cents) {
  return upsert(conn, kUpdateSalary, {dollars, cents, user_id});
}

// The salary fields are not optional, so a PersonalFacts left at its defaults stores a salary of 0
// rather than NULL, whereas its unset dates and age become NULL.
core::Result<void> write_personal_facts(db::Connection& conn, int64_t user_id, const PersonalFacts& f) {
  return upsert(conn, kUpsertPersonalFacts, {user_id, f.birth_date, f.fers_start_date, f.annual_salary,
                                             f.annual_salary_cents, f.planned_retirement_age});
}

core::Result<void> write_fers_start_date(db::Connection& conn, int64_t user_id, std::string_view date) {
  // The view is copied into a string of its own for the parameter list. An empty view is therefore
  // stored as empty text, not as NULL.
  return upsert(conn, kUpsertFersStart, {user_id, std::string(date)});
}

// A missing row gives none, while a threshold that is NULL gives a cell holding none, so defaults
// may have to be applied at both levels.
core::Result<std::optional<DriftCells>> read_drift_cells(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectDrift, {user_id}, [](const db::Row& r) {
    return DriftCells{r.get_opt_f64(0), r.get_opt_i64(1), r.get_opt_f64(2), r.get_opt_i64(3)};
  });
}

core::Result<std::optional<int64_t>> read_drift_alerts_enabled(db::Connection& conn, int64_t user_id) {
  return read_int(conn, kSelectDriftAlerts, user_id);
}

// The parameter order matches ?1 to ?4, with user_id last as ?5. Two are percentages, one is an
// amount in cents and one a number of months; since these convert to each other implicitly, the
// compiler would not catch swapped arguments.
core::Result<void> write_drift_thresholds(db::Connection& conn, int64_t user_id, double tsp_glide_path_pct,
                                           int64_t fers_annuity_drop_cents, double total_pv_pct,
                                           int64_t fehb_five_year_rule_risk_months) {
  return upsert(conn, kUpdateDrift,
                {tsp_glide_path_pct, fers_annuity_drop_cents, total_pv_pct, fehb_five_year_rule_risk_months, user_id});
}

core::Result<void> write_drift_alerts_enabled(db::Connection& conn, int64_t user_id, bool enabled) {
  return upsert(conn, kUpdateDriftAlerts, {enabled ? 1 : 0, user_id});
}

// The getter chosen for each column must match its field in TwinCells. sick_leave_hours, column
// 10, is read here as a real number, but read_prompt_columns and read_profile_cells read the same
// column as an integer, so a value such as 12.5 need not be treated alike.
core::Result<std::optional<TwinCells>> read_twin_cells(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectTwin, {user_id}, [](const db::Row& r) {
    return TwinCells{r.get_opt_text(0), r.get_opt_i64(1),  r.get_opt_i64(2),  r.get_opt_f64(3),  r.get_opt_f64(4),
                     r.get_opt_text(5), r.get_opt_text(6), r.get_opt_i64(7),  r.get_opt_text(8), r.get_opt_f64(9),
                     r.get_opt_f64(10), r.get_opt_f64(11), r.get_opt_i64(12), r.get_opt_text(13)};
  });
}

core::Result<std::optional<CurrentPlanCells>> read_current_plan_cells(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectCurrentPlan, {user_id}, [](const db::Row& r) {
    return CurrentPlanCells{r.get_opt_text(0), r.get_opt_text(1), r.get_opt_text(2)};
  });
}

// Plan code, enrollment and start date are replaced together, so a change of plan cannot keep the
// old start date by accident; three values of none clear the plan.
core::Result<void> write_current_plan(db::Connection& conn, int64_t user_id, const std::optional<std::string>& plan_code,
                                       const std::optional<std::string>& enrollment,
                                       const std::optional<std::string>& enrollment_start) {
  return upsert(conn, kUpsertCurrentPlan, {user_id, plan_code, enrollment, enrollment_start});
}

// Columns 1 to 3 are integers and the rest text. The supplement switch is passed on as its stored
// number, and each cell keeps its own error.
core::Result<std::optional<DecisionCells>> read_decision_cells(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectDecision, {user_id}, [](const db::Row& r) {
    return DecisionCells{r.get_opt_text(0), r.get_opt_i64(1), r.get_opt_i64(2),
                         r.get_opt_i64(3),  r.get_opt_text(4), r.get_opt_text(5)};
  });
}

// Runs the same query as read_prompt_columns with a different failure rule: here a bad column
// spoils just its own cell, and a missing row is none instead of not_found.
core::Result<std::optional<ProfileCells>> read_profile_cells(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectPromptColumns, {user_id}, [](const db::Row& r) {
    return ProfileCells{r.get_opt_text(0), r.get_opt_text(1), r.get_opt_text(2), r.get_opt_f64(3),
                        r.get_opt_i64(4),  r.get_opt_i64(5),  r.get_opt_f64(6),  r.get_opt_f64(7)};
  });
}

}  // namespace tobrink::services::settings
