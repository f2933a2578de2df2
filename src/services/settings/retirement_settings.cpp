#include "services/settings/retirement_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/write.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::settings {

namespace {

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

db::SqlResult<void> run(db::Connection& conn, std::string_view sql, const db::Params& params) {
  auto r = conn.execute(sql, params);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string percent_text(double fraction) { return fmt::format("{:g}%", std::round(fraction * 10000.0) / 100.0); }

}  // namespace

json::Value to_json(const RetirementAssumptions& a) {
  return json::ObjectWriter{}
      .field("lifeExpectancyAge", a.life_expectancy_age)
      .field("discountRateRealAnnual", a.discount_rate_real_annual)
      .done();
}

json::Status from_json(json::Input in, RetirementAssumptions& out) {
  json::ObjectReader r(in, "RetirementAssumptions");
  r.required("lifeExpectancyAge", out.life_expectancy_age);
  r.required("discountRateRealAnnual", out.discount_rate_real_annual);
  return r.finish();
}

std::optional<std::string> refuse_retirement_assumptions(const RetirementAssumptions& a) {
  if (a.life_expectancy_age < kMinLifeExpectancyAge || a.life_expectancy_age > kMaxLifeExpectancyAge)
    return fmt::format("Life expectancy must be an age from {} to {} (got {})", kMinLifeExpectancyAge,
                       kMaxLifeExpectancyAge, a.life_expectancy_age);
  if (!(a.discount_rate_real_annual >= kMinRealDiscountRate && a.discount_rate_real_annual <= kMaxRealDiscountRate))
    return fmt::format("The real discount rate must be from {} to {} a year (got {})", percent_text(kMinRealDiscountRate),
                       percent_text(kMaxRealDiscountRate), percent_text(a.discount_rate_real_annual));
  return std::nullopt;
}

db::SqlResult<RetirementAssumptions> load_retirement_assumptions(db::Connection& conn, int64_t user_id) {
  auto row = conn.query_optional(kSelectAssumptions, {user_id}, [](const db::Row& r) -> db::SqlResult<RetirementAssumptions> {
    RetirementAssumptions a;
    auto age = r.get_opt_i64(0);
    auto rate = r.get_opt_f64(1);
    if (!age) return std::unexpected(age.error());
    if (!rate) return std::unexpected(rate.error());
    if (*age) a.life_expectancy_age = **age;
    if (*rate) a.discount_rate_real_annual = **rate;
    return a;
  });
  if (!row) return std::unexpected(row.error());
  return row->value_or(RetirementAssumptions{});
}

db::SqlResult<void> store_retirement_assumptions(db::Connection& conn, int64_t user_id, const RetirementAssumptions& a) {
  return run(conn, kUpsertAssumptions, {user_id, a.life_expectancy_age, a.discount_rate_real_annual});
}

db::SqlResult<bool> load_drawing_fers_supplement(db::Connection& conn, int64_t user_id) {
  auto row = conn.query_optional(kSelectSupplement, {user_id}, [](const db::Row& r) { return r.get_opt_i64(0); });
  if (!row) return std::unexpected(row.error());
  return *row && **row && ***row != 0;
}

db::SqlResult<void> store_drawing_fers_supplement(db::Connection& conn, int64_t user_id, bool drawing) {
  return run(conn, kUpsertSupplement, {user_id, int64_t{drawing ? 1 : 0}});
}

json::Value to_json(const DecisionAlertSettings& s) {
  return json::ObjectWriter{}.field("alertsEnabled", s.alerts_enabled).field("defaultCadence", s.default_cadence).done();
}

json::Status from_json(json::Input in, DecisionAlertSettings& out) {
  json::ObjectReader r(in, "DecisionAlertSettings");
  r.required("alertsEnabled", out.alerts_enabled);
  r.required("defaultCadence", out.default_cadence);
  return r.finish();
}

std::expected<std::string, std::string> normalize_reminder_cadence(std::string_view text) {
  const std::string refusal = fmt::format(
      "Reminder days must be whole numbers of days from 1 to {}, separated by commas (got '{}')", kMaxReminderDays, text);
  std::vector<int64_t> days;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string piece =
        transactions::trim_white_space(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    int64_t v = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size() || v < 1 || v > kMaxReminderDays)
      return std::unexpected(refusal);
    days.push_back(v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::sort(days.begin(), days.end(), std::greater<>());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return fmt::format("{}", fmt::join(days, ","));
}

db::SqlResult<DecisionAlertSettings> load_decision_alert_settings(db::Connection& conn, int64_t user_id) {
  auto row = conn.query_optional(kSelectAlerts, {user_id}, [](const db::Row& r) -> db::SqlResult<DecisionAlertSettings> {
    DecisionAlertSettings s;
    auto enabled = r.get_opt_i64(0);
    auto cadence = r.get_opt_text(1);
    if (!enabled) return std::unexpected(enabled.error());
    if (!cadence) return std::unexpected(cadence.error());
    s.alerts_enabled = !*enabled || **enabled != 0;
    if (*cadence) s.default_cadence = std::move(**cadence);
    return s;
  });
  if (!row) return std::unexpected(row.error());
  return row->value_or(DecisionAlertSettings{});
}

db::SqlResult<void> store_decision_alert_settings(db::Connection& conn, int64_t user_id, const DecisionAlertSettings& s) {
  return run(conn, kUpsertAlerts, {user_id, int64_t{s.alerts_enabled ? 1 : 0}, s.default_cadence});
}

}  // namespace tobrink::services::settings
