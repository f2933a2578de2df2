// The one owner of the user_settings row (one per user): every read and write of its
// columns goes through these typed getters and setters. A getter gives none both when
// the user has no row and when the column is NULL; a setter upserts only its own
// columns and leaves the others (and updated_at, unless it says so) alone.
// The "cells" readers give each column with its own read result, so that a reader
// keeps its own rule for a column of the wrong type (fail, skip, or count as none);
// they give none when the user has no row.
// Runs on the caller's connection (the caller holds dbHandle); nothing here locks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.hpp"

namespace tobrink::services::settings {

// One column as read: an error when it holds a value of another type.
template <typename T>
using Cell = db::SqlResult<std::optional<T>>;

core::Result<std::optional<std::string>> read_birth_date(db::Connection& conn, int64_t user_id);
core::Result<std::optional<std::string>> read_fers_start_date(db::Connection& conn, int64_t user_id);
core::Result<std::optional<std::string>> read_display_name(db::Connection& conn, int64_t user_id);
core::Result<std::optional<std::string>> read_area_override(db::Connection& conn, int64_t user_id);
// The TSP contribution, percent of pay.
core::Result<std::optional<double>> read_tsp_contribution(db::Connection& conn, int64_t user_id);

struct ServiceDates {
  std::optional<std::string> birth_date;
  std::optional<std::string> fers_start_date;
};
// Both in one read; all none when the user has no row.
core::Result<ServiceDates> read_service_dates(db::Connection& conn, int64_t user_id);

// The columns the assistant's prompt is built from, read in the order below; the first
// that fails ends the read and what was read before it stays (the two salary columns
// count as one). not_found when the user has no row.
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
core::Result<void> read_prompt_columns(db::Connection& conn, int64_t user_id, PromptColumns& out);

core::Result<void> write_display_name(db::Connection& conn, int64_t user_id, const std::optional<std::string>& name);
core::Result<void> write_area_override(db::Connection& conn, int64_t user_id, const std::optional<std::string>& code);

// The Social Security estimate mirrored as the monthly amount at full retirement age
// (NULL for none) and its as-of date; sets updated_at.
core::Result<void> write_social_security_mirror(db::Connection& conn, int64_t user_id,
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
core::Result<std::optional<NotificationColumns>> read_notification_columns(db::Connection& conn, int64_t user_id);
core::Result<void> write_notification_columns(db::Connection& conn, int64_t user_id, const std::string& quiet_start,
                                               const std::string& quiet_end, int64_t os_toast_daily_cap,
                                               bool os_toast_enabled);

// The row with every column at its default when the user has none; an existing row is
// left as it is.
core::Result<void> ensure_row(db::Connection& conn, int64_t user_id);

// The dashboard's last visit (RFC 3339 text) and the attention items dismissed there
// (a JSON array of ids, as stored).
struct DashboardColumns {
  std::optional<std::string> last_view_at;
  std::optional<std::string> dismissed_attention_ids_json;
};
// None when the user has no row.
core::Result<std::optional<DashboardColumns>> read_dashboard_columns(db::Connection& conn, int64_t user_id);
core::Result<std::optional<std::string>> read_last_dashboard_view_at(db::Connection& conn, int64_t user_id);
// These two update an existing row only (ensure_row first).
core::Result<void> write_last_dashboard_view_at(db::Connection& conn, int64_t user_id, const std::string& at);
core::Result<void> write_dismissed_attention_ids_json(db::Connection& conn, int64_t user_id, const std::string& json);

// The retirement assumptions and switches.
struct AssumptionCells {
  Cell<int64_t> life_expectancy_age;
  Cell<double> discount_rate_real_annual;
};
core::Result<std::optional<AssumptionCells>> read_assumption_cells(db::Connection& conn, int64_t user_id);
core::Result<void> write_assumptions(db::Connection& conn, int64_t user_id, int64_t life_expectancy_age,
                                      double discount_rate_real_annual);
core::Result<std::optional<int64_t>> read_drawing_fers_supplement(db::Connection& conn, int64_t user_id);
core::Result<void> write_drawing_fers_supplement(db::Connection& conn, int64_t user_id, bool drawing);

struct DecisionAlertCells {
  Cell<int64_t> enabled;
  Cell<std::string> default_cadence;
};
core::Result<std::optional<DecisionAlertCells>> read_decision_alert_cells(db::Connection& conn, int64_t user_id);
core::Result<void> write_decision_alerts(db::Connection& conn, int64_t user_id, bool enabled,
                                          const std::string& default_cadence);

// The GS position and the date its step counts from, and the service start date the
// step falls back to.
struct GsCells {
  Cell<std::string> grade;
  Cell<int64_t> step;
  Cell<std::string> locality;
  Cell<std::string> step_anchor_date;
  Cell<std::string> fers_start_date;
};
core::Result<std::optional<GsCells>> read_gs_cells(db::Connection& conn, int64_t user_id);
core::Result<void> write_gs_profile(db::Connection& conn, int64_t user_id, const std::optional<std::string>& grade,
                                     std::optional<int64_t> step, const std::optional<std::string>& locality,
                                     const std::optional<std::string>& step_anchor_date);
// Updates an existing row only; sets updated_at.
core::Result<void> write_annual_salary(db::Connection& conn, int64_t user_id, double dollars, int64_t cents);

// The personal facts the TSP profile copies here; every one is written, a fact given
// as none clears its column (a cleared retirement date leaves no planned age behind).
// Sets updated_at.
struct PersonalFacts {
  std::optional<std::string> birth_date;
  std::optional<std::string> fers_start_date;
  double annual_salary = 0;
  int64_t annual_salary_cents = 0;
  std::optional<int64_t> planned_retirement_age;
};
core::Result<void> write_personal_facts(db::Connection& conn, int64_t user_id, const PersonalFacts& facts);
// The service start (hire) date alone; sets updated_at.
core::Result<void> write_fers_start_date(db::Connection& conn, int64_t user_id, std::string_view date);

// The twin's drift thresholds and alert switch.
struct DriftCells {
  Cell<double> tsp_glide_path_pct;
  Cell<int64_t> fers_annuity_drop_cents;
  Cell<double> total_pv_pct;
  Cell<int64_t> fehb_five_year_rule_risk_months;
};
core::Result<std::optional<DriftCells>> read_drift_cells(db::Connection& conn, int64_t user_id);
core::Result<std::optional<int64_t>> read_drift_alerts_enabled(db::Connection& conn, int64_t user_id);
// These two update an existing row only (ensure_row first).
core::Result<void> write_drift_thresholds(db::Connection& conn, int64_t user_id, double tsp_glide_path_pct,
                                           int64_t fers_annuity_drop_cents, double total_pv_pct,
                                           int64_t fehb_five_year_rule_risk_months);
core::Result<void> write_drift_alerts_enabled(db::Connection& conn, int64_t user_id, bool enabled);

// The columns the retirement twin's inputs fall back to.
struct TwinCells {
  Cell<std::string> birth_date;
  Cell<int64_t> planned_retirement_age;
  Cell<int64_t> life_expectancy_age;
  Cell<double> discount_rate_real_annual;
  Cell<double> ss_pia_fra_monthly;
  Cell<std::string> ss_pia_as_of;
  Cell<std::string> fehb_enrollment_start;
  Cell<int64_t> fehb_biweekly_premium_cents;
  Cell<std::string> fers_start_date;
  Cell<double> annual_salary;
  Cell<double> sick_leave_hours;
  Cell<double> military_service_years;
  Cell<int64_t> msb_completed;
  Cell<std::string> fers_category;
};
core::Result<std::optional<TwinCells>> read_twin_cells(db::Connection& conn, int64_t user_id);

// The FEHB plan the user is enrolled in (enrollment as its wire text).
struct CurrentPlanCells {
  Cell<std::string> plan_code;
  Cell<std::string> enrollment;
  Cell<std::string> enrollment_start;
};
core::Result<std::optional<CurrentPlanCells>> read_current_plan_cells(db::Connection& conn, int64_t user_id);
core::Result<void> write_current_plan(db::Connection& conn, int64_t user_id, const std::optional<std::string>& plan_code,
                                       const std::optional<std::string>& enrollment,
                                       const std::optional<std::string>& enrollment_start);

// What the decision calendar knows of the user.
struct DecisionCells {
  Cell<std::string> birth_date;
  Cell<int64_t> planned_retirement_age;
  Cell<int64_t> life_expectancy_age;
  Cell<int64_t> is_drawing_fers_supplement;
  Cell<std::string> fers_start_date;
  Cell<std::string> retirement_system;
};
core::Result<std::optional<DecisionCells>> read_decision_cells(db::Connection& conn, int64_t user_id);

// The columns of PromptColumns, each on its own (the dashboard reads them with its
// own rules).
struct ProfileCells {
  Cell<std::string> display_name;
  Cell<std::string> birth_date;
  Cell<std::string> fers_start_date;
  Cell<double> annual_salary;
  Cell<int64_t> annual_salary_cents;
  Cell<int64_t> sick_leave_hours;
  Cell<double> military_service_years;
  Cell<double> tsp_contribution;
};
core::Result<std::optional<ProfileCells>> read_profile_cells(db::Connection& conn, int64_t user_id);

}  // namespace tobrink::services::settings
