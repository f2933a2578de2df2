// The retirement assumptions and switches of the local user's user_settings row that
// the Settings and retirement pages edit: life expectancy and the real discount rate
// (every present value of the retirement twin), whether the FERS supplement is being
// drawn (the earnings-test reminder), and the decision calendar's alerts and default
// reminder days. Each value has one column; the readers of the twin and the calendar
// read the same columns. Callers hold dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::settings {

inline constexpr int64_t kMinLifeExpectancyAge = 60;
inline constexpr int64_t kMaxLifeExpectancyAge = 115;
inline constexpr double kMinRealDiscountRate = 0.0;
inline constexpr double kMaxRealDiscountRate = 0.10;
inline constexpr int64_t kMaxReminderDays = 365;

struct RetirementAssumptions {
  int64_t life_expectancy_age = 87;
  double discount_rate_real_annual = 0.03;
  friend bool operator==(const RetirementAssumptions&, const RetirementAssumptions&) = default;
};
json::Value to_json(const RetirementAssumptions& a);
json::Status from_json(json::Input in, RetirementAssumptions& out);

// Why the assumptions cannot be stored, in words; none when they can.
std::optional<std::string> refuse_retirement_assumptions(const RetirementAssumptions& a);
// The stored values, the defaults where a column is NULL or the row is missing.
core::Result<RetirementAssumptions> load_retirement_assumptions(db::Connection& conn, int64_t user_id);
core::Result<void> store_retirement_assumptions(db::Connection& conn, int64_t user_id, const RetirementAssumptions& a);

core::Result<bool> load_drawing_fers_supplement(db::Connection& conn, int64_t user_id);
core::Result<void> store_drawing_fers_supplement(db::Connection& conn, int64_t user_id, bool drawing);

struct DecisionAlertSettings {
  bool alerts_enabled = true;
  std::string default_cadence = "90,30,7,1";
  friend bool operator==(const DecisionAlertSettings&, const DecisionAlertSettings&) = default;
};
json::Value to_json(const DecisionAlertSettings& s);
json::Status from_json(json::Input in, DecisionAlertSettings& out);

// The cadence as stored: whole days from 1 to kMaxReminderDays, largest first, each
// once, joined by commas; or invalid_input with the reason in words why the text is
// refused.
core::Result<std::string> normalize_reminder_cadence(std::string_view text);
core::Result<DecisionAlertSettings> load_decision_alert_settings(db::Connection& conn, int64_t user_id);
core::Result<void> store_decision_alert_settings(db::Connection& conn, int64_t user_id, const DecisionAlertSettings& s);

}  // namespace tobrink::services::settings
