// The one owner of the user_settings row (one per user): every read and write of its
// columns goes through these typed getters and setters. A getter gives none both when
// the user has no row and when the column is NULL; a setter upserts only its own
// columns and leaves the others (and updated_at, unless it says so) alone.
// Runs on the caller's connection (the caller holds dbHandle); nothing here locks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.hpp"

namespace tobrink::services::settings {

db::SqlResult<std::optional<std::string>> read_birth_date(db::Connection& conn, int64_t user_id);
db::SqlResult<std::optional<std::string>> read_fers_start_date(db::Connection& conn, int64_t user_id);
db::SqlResult<std::optional<std::string>> read_display_name(db::Connection& conn, int64_t user_id);
db::SqlResult<std::optional<std::string>> read_area_override(db::Connection& conn, int64_t user_id);
// The TSP contribution, percent of pay.
db::SqlResult<std::optional<double>> read_tsp_contribution(db::Connection& conn, int64_t user_id);

struct ServiceDates {
  std::optional<std::string> birth_date;
  std::optional<std::string> fers_start_date;
};
// Both in one read; all none when the user has no row.
db::SqlResult<ServiceDates> read_service_dates(db::Connection& conn, int64_t user_id);

// The columns the assistant's prompt is built from, read in the order below; the first
// that fails ends the read and what was read before it stays (the two salary columns
// count as one). NoRows when the user has no row.
struct PromptColumns {
  std::optional<double> annual_salary;  // dollars
  std::optional<int64_t> annual_salary_cents;
  std::optional<std::string> display_name;
  std::optional<std::string> birth_date;
  std::optional<std::string> fers_start_date;
  std::optional<int64_t> sick_leave_hours;
  std::optional<double> military_service_years;
  std::optional<double> tsp_contribution;
};
db::SqlResult<void> read_prompt_columns(db::Connection& conn, int64_t user_id, PromptColumns& out);

db::SqlResult<void> write_display_name(db::Connection& conn, int64_t user_id, const std::optional<std::string>& name);
db::SqlResult<void> write_area_override(db::Connection& conn, int64_t user_id, const std::optional<std::string>& code);

// The Social Security estimate mirrored as the monthly amount at full retirement age
// (NULL for none) and its as-of date; sets updated_at.
db::SqlResult<void> write_social_security_mirror(db::Connection& conn, int64_t user_id,
                                                 std::optional<double> fra_monthly,
                                                 const std::optional<std::string>& as_of);

// The four notification columns as stored (NULL reads as none).
struct NotificationColumns {
  std::optional<std::string> quiet_hours_start;
  std::optional<std::string> quiet_hours_end;
  std::optional<int64_t> os_toast_daily_cap;
  std::optional<int64_t> os_toast_enabled;
};
// None when the user has no row.
db::SqlResult<std::optional<NotificationColumns>> read_notification_columns(db::Connection& conn, int64_t user_id);
db::SqlResult<void> write_notification_columns(db::Connection& conn, int64_t user_id, const std::string& quiet_start,
                                               const std::string& quiet_end, int64_t os_toast_daily_cap,
                                               bool os_toast_enabled);

// The row with every column at its default when the user has none; an existing row is
// left as it is.
db::SqlResult<void> ensure_row(db::Connection& conn, int64_t user_id);

// The dashboard's last visit (RFC 3339 text) and the attention items dismissed there
// (a JSON array of ids, as stored).
struct DashboardColumns {
  std::optional<std::string> last_view_at;
  std::optional<std::string> dismissed_attention_ids_json;
};
// None when the user has no row.
db::SqlResult<std::optional<DashboardColumns>> read_dashboard_columns(db::Connection& conn, int64_t user_id);
db::SqlResult<std::optional<std::string>> read_last_dashboard_view_at(db::Connection& conn, int64_t user_id);
// These two update an existing row only (ensure_row first).
db::SqlResult<void> write_last_dashboard_view_at(db::Connection& conn, int64_t user_id, const std::string& at);
db::SqlResult<void> write_dismissed_attention_ids_json(db::Connection& conn, int64_t user_id, const std::string& json);

}  // namespace tobrink::services::settings
