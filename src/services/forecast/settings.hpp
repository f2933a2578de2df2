// The forecast settings of a user (one forecast_user_settings row): included
// accounts, horizon, the balance threshold, goals, excluded categories and the COLA
// percentage. The threshold record is also a member of the forecast inputs.
//
// Two reads: read_forecast_settings is strict (a row that does not read is an error),
// load_forecast_settings never fails and gives the defaults instead. The update
// reads strictly, so a row it cannot read is never overwritten with the defaults.
// Every function runs on the caller's connection while the caller holds dbHandle.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/forecast/patch.hpp"
#include "core/status.hpp"

namespace tobrink::services::forecast {

enum class ThresholdKind { absolute, emergency_fund_floor, months_expenses };

inline constexpr json::EnumText<ThresholdKind> kThresholdKindTexts[] = {
    {ThresholdKind::absolute, "absolute"},
    {ThresholdKind::emergency_fund_floor, "emergency_fund_floor"},
    {ThresholdKind::months_expenses, "months_expenses"},
};
constexpr std::span<const json::EnumText<ThresholdKind>> json_enum_texts(ThresholdKind) { return kThresholdKindTexts; }

// Any combination of values reads; only the kind's own value is stored.
struct ThresholdConfig {
  ThresholdKind kind = ThresholdKind::absolute;
  std::optional<int64_t> absolute_cents;
  std::optional<std::string> emergency_goal_id;
  std::optional<double> months_expenses;
  friend bool operator==(const ThresholdConfig&, const ThresholdConfig&) = default;
};

// kind first, then the values present.
json::Value to_json(const ThresholdConfig& t);
json::Status from_json(json::Input in, ThresholdConfig& out);

struct ForecastSettings {
  int64_t user_id = 0;
  std::vector<std::string> included_account_ids;
  int64_t horizon_months = 12;
  std::optional<ThresholdConfig> threshold;
  bool factor_in_goals = false;
  std::vector<std::string> excluded_categories;
  double cola_percent = 2.5;
  std::string updated_at;
};

json::Value to_json(const ForecastSettings& s);

// Null keeps for every member but the threshold, whose null clears it.
struct UpdateForecastSettingsInput {
  std::optional<std::vector<std::string>> included_account_ids;
  std::optional<int64_t> horizon_months;
  Clearable<ThresholdConfig> threshold;
  std::optional<bool> factor_in_goals;
  std::optional<std::vector<std::string>> excluded_categories;
  std::optional<double> cola_percent;
};
json::Status from_json(json::Input in, UpdateForecastSettingsInput& out);

// Horizon 12, no threshold, goals off, no accounts, "Transfer", "TRANSFER_IN",
// "TRANSFER_OUT" excluded, COLA 2.5, updated now.
ForecastSettings default_forecast_settings(int64_t user_id);

// The stored row, none when there is none; a row that does not read is a database
// error. A list column that is not a JSON array of texts reads as empty.
core::Result<std::optional<ForecastSettings>> read_forecast_settings(db::Connection& conn, int64_t user_id);

// The stored settings, or the defaults when there is no row or it does not read.
ForecastSettings load_forecast_settings(db::Connection& conn, int64_t user_id);

// Merges the input into the stored settings (the defaults without a row), checks the
// horizon (1..60) and that a threshold carries its kind's value, writes every column
// and answers the settings read back. A stored row that does not read is an error
// and nothing is written.
core::Result<ForecastSettings> update_forecast_settings(db::Connection& conn, int64_t user_id,
                                                        const UpdateForecastSettingsInput& in);

}  // namespace tobrink::services::forecast
