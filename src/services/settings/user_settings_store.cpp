#include "services/settings/user_settings_store.hpp"

#include <string_view>
#include <utility>

namespace tobrink::services::settings {

namespace {

constexpr std::string_view kSelectBirthDate = "SELECT birth_date FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectFersStart = "SELECT fers_start_date FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectServiceDates =
    "SELECT birth_date, fers_start_date FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectTspContribution = "SELECT tsp_contribution FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectDisplayName = "SELECT display_name FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectAreaOverride =
    "SELECT fehb_plan_filter_enrollment_area_override FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectPromptColumns =
    "SELECT display_name, birth_date, fers_start_date, annual_salary, annual_salary_cents, sick_leave_hours, "
    "military_service_years, tsp_contribution FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kUpsertDisplayName =
    "INSERT INTO user_settings (user_id, display_name) VALUES (?1, ?2) "
    "ON CONFLICT(user_id) DO UPDATE SET display_name = excluded.display_name";
constexpr std::string_view kUpsertAreaOverride =
    "INSERT INTO user_settings (user_id, fehb_plan_filter_enrollment_area_override) VALUES (?1, ?2) "
    "ON CONFLICT(user_id) DO UPDATE SET fehb_plan_filter_enrollment_area_override = "
    "excluded.fehb_plan_filter_enrollment_area_override";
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

constexpr std::string_view kEnsureRow =
    "INSERT INTO user_settings (user_id) VALUES (?1) ON CONFLICT(user_id) DO NOTHING";
constexpr std::string_view kSelectDashboard =
    "SELECT last_dashboard_view_at, dismissed_attention_ids_json FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kSelectLastView = "SELECT last_dashboard_view_at FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kUpdateLastView = "UPDATE user_settings SET last_dashboard_view_at = ?1 WHERE user_id = ?2";
constexpr std::string_view kUpdateDismissed =
    "UPDATE user_settings SET dismissed_attention_ids_json = ?1 WHERE user_id = ?2";

db::SqlResult<std::optional<std::string>> read_text(db::Connection& conn, std::string_view sql, int64_t user_id) {
  auto row = conn.query_optional(sql, {user_id}, [](const db::Row& r) { return r.get_opt_text(0); });
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return std::move(**row);
}

db::SqlResult<std::optional<double>> read_real(db::Connection& conn, std::string_view sql, int64_t user_id) {
  auto row = conn.query_optional(sql, {user_id}, [](const db::Row& r) { return r.get_opt_f64(0); });
  if (!row) return std::unexpected(row.error());
  return row->value_or(std::nullopt);
}

db::SqlResult<void> upsert(db::Connection& conn, std::string_view sql, db::Params params) {
  auto done = conn.execute(sql, params);
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace

db::SqlResult<std::optional<std::string>> read_birth_date(db::Connection& conn, int64_t user_id) {
  return read_text(conn, kSelectBirthDate, user_id);
}

db::SqlResult<std::optional<std::string>> read_fers_start_date(db::Connection& conn, int64_t user_id) {
  return read_text(conn, kSelectFersStart, user_id);
}

db::SqlResult<std::optional<std::string>> read_display_name(db::Connection& conn, int64_t user_id) {
  return read_text(conn, kSelectDisplayName, user_id);
}

db::SqlResult<std::optional<std::string>> read_area_override(db::Connection& conn, int64_t user_id) {
  return read_text(conn, kSelectAreaOverride, user_id);
}

db::SqlResult<std::optional<double>> read_tsp_contribution(db::Connection& conn, int64_t user_id) {
  return read_real(conn, kSelectTspContribution, user_id);
}

db::SqlResult<ServiceDates> read_service_dates(db::Connection& conn, int64_t user_id) {
  auto row = conn.query_optional(kSelectServiceDates, {user_id}, [](const db::Row& r) -> db::SqlResult<ServiceDates> {
    auto birth = r.get_opt_text(0);
    auto fers = r.get_opt_text(1);
    if (!birth) return std::unexpected(birth.error());
    if (!fers) return std::unexpected(fers.error());
    return ServiceDates{std::move(*birth), std::move(*fers)};
  });
  if (!row) return std::unexpected(row.error());
  return row->value_or(ServiceDates{});
}

db::SqlResult<void> read_prompt_columns(db::Connection& conn, int64_t user_id, PromptColumns& out) {
  auto read = conn.query_row(kSelectPromptColumns, {user_id}, [&](const db::Row& row) -> db::SqlResult<bool> {
    auto salary = row.get_opt_f64(3);
    if (!salary) return std::unexpected(salary.error());
    auto cents = row.get_opt_i64(4);
    if (!cents) return std::unexpected(cents.error());
    out.annual_salary = *salary;
    out.annual_salary_cents = *cents;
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
    return true;
  });
  if (!read) return std::unexpected(read.error());
  return {};
}

db::SqlResult<void> write_display_name(db::Connection& conn, int64_t user_id, const std::optional<std::string>& name) {
  return upsert(conn, kUpsertDisplayName, {user_id, name});
}

db::SqlResult<void> write_area_override(db::Connection& conn, int64_t user_id, const std::optional<std::string>& code) {
  return upsert(conn, kUpsertAreaOverride, {user_id, code});
}

db::SqlResult<void> write_social_security_mirror(db::Connection& conn, int64_t user_id,
                                                 std::optional<double> fra_monthly,
                                                 const std::optional<std::string>& as_of) {
  return upsert(conn, kUpsertSocialSecurityMirror, {user_id, fra_monthly, as_of});
}

db::SqlResult<std::optional<NotificationColumns>> read_notification_columns(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectNotificationColumns, {user_id},
                             [](const db::Row& r) -> db::SqlResult<NotificationColumns> {
                               auto start = r.get_opt_text(0);
                               auto end = r.get_opt_text(1);
                               auto cap = r.get_opt_i64(2);
                               auto enabled = r.get_opt_i64(3);
                               if (!start) return std::unexpected(start.error());
                               if (!end) return std::unexpected(end.error());
                               if (!cap) return std::unexpected(cap.error());
                               if (!enabled) return std::unexpected(enabled.error());
                               return NotificationColumns{std::move(*start), std::move(*end), *cap, *enabled};
                             });
}

db::SqlResult<void> write_notification_columns(db::Connection& conn, int64_t user_id, const std::string& quiet_start,
                                               const std::string& quiet_end, int64_t os_toast_daily_cap,
                                               bool os_toast_enabled) {
  return upsert(conn, kUpsertNotificationColumns,
                {user_id, quiet_start, quiet_end, os_toast_daily_cap, os_toast_enabled});
}

db::SqlResult<void> ensure_row(db::Connection& conn, int64_t user_id) { return upsert(conn, kEnsureRow, {user_id}); }

db::SqlResult<std::optional<DashboardColumns>> read_dashboard_columns(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectDashboard, {user_id}, [](const db::Row& r) -> db::SqlResult<DashboardColumns> {
    auto at = r.get_opt_text(0);
    if (!at) return std::unexpected(at.error());
    auto ids = r.get_opt_text(1);
    if (!ids) return std::unexpected(ids.error());
    return DashboardColumns{std::move(*at), std::move(*ids)};
  });
}

db::SqlResult<std::optional<std::string>> read_last_dashboard_view_at(db::Connection& conn, int64_t user_id) {
  return read_text(conn, kSelectLastView, user_id);
}

db::SqlResult<void> write_last_dashboard_view_at(db::Connection& conn, int64_t user_id, const std::string& at) {
  return upsert(conn, kUpdateLastView, {at, user_id});
}

db::SqlResult<void> write_dismissed_attention_ids_json(db::Connection& conn, int64_t user_id, const std::string& json) {
  return upsert(conn, kUpdateDismissed, {json, user_id});
}

}  // namespace tobrink::services::settings
