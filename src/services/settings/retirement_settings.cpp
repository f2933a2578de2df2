#include "services/settings/retirement_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/fields.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::settings {

namespace {

std::string percent_text(double fraction) { return fmt::format("{:g}%", std::round(fraction * 10000.0) / 100.0); }

constexpr auto retirement_assumptions_fields = [](auto& a, auto& f) {
  f.required("lifeExpectancyAge", a.life_expectancy_age);
  f.required("discountRateRealAnnual", a.discount_rate_real_annual);
};

constexpr auto decision_alert_settings_fields = [](auto& s, auto& f) {
  f.required("alertsEnabled", s.alerts_enabled);
  f.required("defaultCadence", s.default_cadence);
};

}  // namespace

json::Value to_json(const RetirementAssumptions& a) { return json::write_fields(a, retirement_assumptions_fields); }

json::Status from_json(json::Input in, RetirementAssumptions& out) {
  return json::read_fields(in, out, "RetirementAssumptions", retirement_assumptions_fields);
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

core::Result<RetirementAssumptions> load_retirement_assumptions(db::Connection& conn, int64_t user_id) {
  auto row = read_assumption_cells(conn, user_id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return RetirementAssumptions{};
  auto& [age, rate] = **row;
  if (!age) return std::unexpected(age.error());
  if (!rate) return std::unexpected(rate.error());
  RetirementAssumptions a;
  if (*age) a.life_expectancy_age = **age;
  if (*rate) a.discount_rate_real_annual = **rate;
  return a;
}

core::Result<void> store_retirement_assumptions(db::Connection& conn, int64_t user_id, const RetirementAssumptions& a) {
  return write_assumptions(conn, user_id, a.life_expectancy_age, a.discount_rate_real_annual);
}

core::Result<bool> load_drawing_fers_supplement(db::Connection& conn, int64_t user_id) {
  auto flag = read_drawing_fers_supplement(conn, user_id);
  if (!flag) return std::unexpected(flag.error());
  return *flag && **flag != 0;
}

core::Result<void> store_drawing_fers_supplement(db::Connection& conn, int64_t user_id, bool drawing) {
  return write_drawing_fers_supplement(conn, user_id, drawing);
}

json::Value to_json(const DecisionAlertSettings& s) { return json::write_fields(s, decision_alert_settings_fields); }

json::Status from_json(json::Input in, DecisionAlertSettings& out) {
  return json::read_fields(in, out, "DecisionAlertSettings", decision_alert_settings_fields);
}

core::Result<std::string> normalize_reminder_cadence(std::string_view text) {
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
      return std::unexpected(core::Status::invalid_input(refusal));
    days.push_back(v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::sort(days.begin(), days.end(), std::greater<>());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return fmt::format("{}", fmt::join(days, ","));
}

core::Result<DecisionAlertSettings> load_decision_alert_settings(db::Connection& conn, int64_t user_id) {
  auto row = read_decision_alert_cells(conn, user_id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return DecisionAlertSettings{};
  auto& [enabled, cadence] = **row;
  if (!enabled) return std::unexpected(enabled.error());
  if (!cadence) return std::unexpected(cadence.error());
  DecisionAlertSettings s;
  s.alerts_enabled = !*enabled || **enabled != 0;
  if (*cadence) s.default_cadence = std::move(**cadence);
  return s;
}

core::Result<void> store_decision_alert_settings(db::Connection& conn, int64_t user_id, const DecisionAlertSettings& s) {
  return write_decision_alerts(conn, user_id, s.alerts_enabled, s.default_cadence);
}

}  // namespace tobrink::services::settings
