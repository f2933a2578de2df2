/*
 * Moves the user's current plan between request JSON, three settings cells and the form shown on
 * the page. Checking is a step of its own: store_current_plan writes what it is given, so
 * refuse_current_plan has to be called before it. Loading tolerates incomplete or unknown stored
 * values by reporting no plan, and looks neither at the date nor at the premium table. The name
 * and premium are looked up afresh each time the plan is turned into JSON.
 */
#include "services/health_plans/current_plan.hpp"

#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/settings/user_settings_store.hpp"

namespace tobrink::services::health_plans {

namespace {

constexpr std::string_view kEarliestStart = "1960-01-01";

}  // namespace

constexpr auto fehb_current_plan_fields = [](auto& x, auto& f) {
  f.required("planCode", x.plan_code);
  f.required("enrollment", x.enrollment);
  f.required("enrollmentStart", x.enrollment_start);
};

json::Status from_json(json::Input in, FehbCurrentPlan& out) {
  return json::read_fields(in, out, "FehbCurrentPlan", fehb_current_plan_fields);
}

// A stored plan can be missing from the premium table. Its code, enrollment and start are still
// written then, with the name and premium passed as none.
json::Value current_plan_to_json(const FehbCurrentPlan& plan) {
  const auto row = find_fehb_premium(plan.plan_code, plan.enrollment);
  return json::ObjectWriter{}
      .field("planCode", plan.plan_code)
      .field("planName", row ? std::optional<std::string>(row->plan_name) : std::nullopt)
      .field("enrollment", plan.enrollment)
      .field("enrollmentStart", plan.enrollment_start)
      .field("biweeklyPremiumCents", row ? std::optional<int64_t>(row->biweekly_employee_cents) : std::nullopt)
      .done();
}

// The first failing check decides the message. The date's form is settled before its range,
// because comparing dates as text orders them correctly only when both have the fixed YYYY-MM-DD
// width.
std::optional<std::string> refuse_current_plan(const FehbCurrentPlan& plan) {
  if (!find_fehb_premium(plan.plan_code, plan.enrollment))
    return "Plan code " + plan.plan_code + " with that enrollment type is not in this year's premium table";
  // The shape alone is not enough: 2019-02-30 is laid out like a date but is not in the calendar.
  if (!core::dates::is_ymd_shape(plan.enrollment_start) || !core::dates::parse_ymd_calendar(plan.enrollment_start))
    return "Enrollment start must be a date like 2019-01-06 (got '" + plan.enrollment_start + "')";
  // 1960-01-01 itself is accepted; 1959-12-31 sorts before it and is refused.
  if (core::dates::compare_date_text(plan.enrollment_start, kEarliestStart) < 0)
    return "Enrollment start must be in 1960 or later (got " + plan.enrollment_start + ")";
  return std::nullopt;
}

core::Result<std::optional<FehbCurrentPlan>> load_current_plan(db::Connection& conn, int64_t user_id) {
  auto row = settings::read_current_plan_cells(conn, user_id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<FehbCurrentPlan>{};
  auto& [code, stored_enrollment, start] = **row;
  // Each cell carries its own read result. A cell that failed to read is an error, whereas a cell
  // that is merely null falls through to "no plan" below.
  if (!code) return std::unexpected(code.error());
  if (!stored_enrollment) return std::unexpected(stored_enrollment.error());
  if (!start) return std::unexpected(start.error());
  if (!*code || !*stored_enrollment || !*start) return std::optional<FehbCurrentPlan>{};
  // An enrollment text that is not in the table also counts as no plan, so an outdated code does
  // not become an error for the caller.
  const auto enrollment = json::enum_from_text(kFehbEnrollmentTexts, **stored_enrollment);
  if (!enrollment) return std::optional<FehbCurrentPlan>{};
  return std::optional<FehbCurrentPlan>{FehbCurrentPlan{**code, *enrollment, **start}};
}

core::Result<void> store_current_plan(db::Connection& conn, int64_t user_id, const std::optional<FehbCurrentPlan>& plan) {
  // The three cells are written together, and without a plan all three stay none, so no part of an
  // earlier plan survives a clear.
  std::optional<std::string> code, enrollment, start;
  if (plan) {
    code = plan->plan_code;
    enrollment = std::string(json::enum_text(kFehbEnrollmentTexts, plan->enrollment));
    start = plan->enrollment_start;
  }
  return settings::write_current_plan(conn, user_id, code, enrollment, start);
}

}  // namespace tobrink::services::health_plans
