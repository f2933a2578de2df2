#include "services/forecast/settings.hpp"

#include "core/clock.hpp"
#include "core/json/text.hpp"
#include "core/json/fields.hpp"
#include "db/row_read.hpp"

namespace tobrink::services::forecast {

namespace {

constexpr int64_t kDefaultHorizon = 12;
constexpr double kDefaultCola = 2.5;
constexpr const char* kDefaultExcluded[] = {"Transfer", "TRANSFER_IN", "TRANSFER_OUT"};
constexpr int64_t kMinHorizon = 1;
constexpr int64_t kMaxHorizon = 60;
constexpr const char* kHorizonPrefix = "horizonMonths must be in [1, 60], got ";

constexpr const char* kSelectSql =
    "SELECT included_account_ids_json, horizon_months, threshold_kind, threshold_absolute_cents, "
    "threshold_months_expenses, threshold_emergency_goal_id, factor_in_goals, excluded_categories_json, "
    "cola_percent, updated_at FROM forecast_user_settings WHERE user_id = ?1";
constexpr const char* kUpsertSql =
    "INSERT INTO forecast_user_settings (user_id, included_account_ids_json, horizon_months, threshold_kind, "
    "threshold_absolute_cents, threshold_months_expenses, threshold_emergency_goal_id, factor_in_goals, "
    "excluded_categories_json, cola_percent, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(user_id) DO UPDATE SET included_account_ids_json = excluded.included_account_ids_json, "
    "horizon_months = excluded.horizon_months, threshold_kind = excluded.threshold_kind, "
    "threshold_absolute_cents = excluded.threshold_absolute_cents, threshold_months_expenses = "
    "excluded.threshold_months_expenses, threshold_emergency_goal_id = excluded.threshold_emergency_goal_id, "
    "factor_in_goals = excluded.factor_in_goals, excluded_categories_json = excluded.excluded_categories_json, "
    "cola_percent = excluded.cola_percent, updated_at = excluded.updated_at";

std::vector<std::string> text_list(const std::optional<std::string>& column) {
  if (!column) return {};
  auto list = json::from_text<std::vector<std::string>>(*column);
  return list ? std::move(*list) : std::vector<std::string>{};
}

// A threshold exists only when the kind is known and its own value is there.
std::optional<ThresholdConfig> stored_threshold(const std::optional<std::string>& kind_text,
                                                const std::optional<int64_t>& cents,
                                                const std::optional<double>& months,
                                                const std::optional<std::string>& goal) {
  if (!kind_text) return std::nullopt;
  auto kind = json::enum_from_text(kThresholdKindTexts, *kind_text);
  if (!kind) return std::nullopt;
  ThresholdConfig t{.kind = *kind};
  switch (*kind) {
    case ThresholdKind::absolute:
      if (!cents) return std::nullopt;
      t.absolute_cents = cents;
      break;
    case ThresholdKind::emergency_fund_floor:
      if (!goal) return std::nullopt;
      t.emergency_goal_id = goal;
      break;
    case ThresholdKind::months_expenses:
      if (!months) return std::nullopt;
      t.months_expenses = months;
      break;
  }
  return t;
}

// The wire key of the value a kind needs.
const char* value_key(ThresholdKind kind) {
  switch (kind) {
    case ThresholdKind::absolute: return "absoluteCents";
    case ThresholdKind::emergency_fund_floor: return "emergencyGoalId";
    case ThresholdKind::months_expenses: return "monthsExpenses";
  }
  return "";
}

bool has_value(const ThresholdConfig& t) {
  switch (t.kind) {
    case ThresholdKind::absolute: return t.absolute_cents.has_value();
    case ThresholdKind::emergency_fund_floor: return t.emergency_goal_id.has_value();
    case ThresholdKind::months_expenses: return t.months_expenses.has_value();
  }
  return false;
}

db::SqlResult<ForecastSettings> map_settings_row(const db::Row& row, int64_t user_id) {
  ForecastSettings s;
  s.user_id = user_id;
  std::optional<db::SqlError> err;
  std::optional<std::string> accounts, kind, goal, excluded;
  std::optional<int64_t> cents;
  std::optional<double> months, cola;
  int64_t goals = 0;
  take(row.get<std::optional<std::string>>(0), accounts, err);
  take(row.get<int64_t>(1), s.horizon_months, err);
  take(row.get<std::optional<std::string>>(2), kind, err);
  take(row.get<std::optional<int64_t>>(3), cents, err);
  take(row.get<std::optional<double>>(4), months, err);
  take(row.get<std::optional<std::string>>(5), goal, err);
  take(row.get<int64_t>(6), goals, err);
  take(row.get<std::optional<std::string>>(7), excluded, err);
  take(row.get<std::optional<double>>(8), cola, err);
  take(row.get<std::string>(9), s.updated_at, err);
  if (err) return std::unexpected(*err);
  s.included_account_ids = text_list(accounts);
  s.threshold = stored_threshold(kind, cents, months, goal);
  s.factor_in_goals = goals != 0;
  s.excluded_categories = text_list(excluded);
  s.cola_percent = cola.value_or(kDefaultCola);
  return s;
}

}  // namespace

constexpr auto threshold_config_fields = [](auto& x, auto& f) {
  f.required("kind", x.kind);
  f.sparse("absoluteCents", x.absolute_cents);
  f.sparse("emergencyGoalId", x.emergency_goal_id);
  f.sparse("monthsExpenses", x.months_expenses);
};

json::Value to_json(const ThresholdConfig& t) { return json::write_fields(t, threshold_config_fields); }

json::Status from_json(json::Input in, ThresholdConfig& out) {
  return json::read_fields(in, out, "ThresholdConfig", threshold_config_fields,
                           json::ObjectReader::Form::object_or_array);
}

constexpr auto forecast_settings_fields = [](auto& x, auto& f) {
  f.required("userId", x.user_id);
  f.required("includedAccountIds", x.included_account_ids);
  f.required("horizonMonths", x.horizon_months);
  f.optional("threshold", x.threshold);
  f.required("factorInGoals", x.factor_in_goals);
  f.required("excludedCategories", x.excluded_categories);
  f.required("colaPercent", x.cola_percent);
  f.required("updatedAt", x.updated_at);
};

json::Value to_json(const ForecastSettings& s) { return json::write_fields(s, forecast_settings_fields); }

constexpr auto update_forecast_settings_fields = [](auto& x, auto& f) {
  f.optional("includedAccountIds", x.included_account_ids);
  f.optional("horizonMonths", x.horizon_months);
  f.defaulted("threshold", x.threshold, read_clearable<ThresholdConfig>);
  f.optional("factorInGoals", x.factor_in_goals);
  f.optional("excludedCategories", x.excluded_categories);
  f.optional("colaPercent", x.cola_percent);
};

json::Status from_json(json::Input in, UpdateForecastSettingsInput& out) {
  return json::read_fields(in, out, "UpdateForecastSettingsInput", update_forecast_settings_fields,
                           json::ObjectReader::Form::object_or_array);
}

ForecastSettings default_forecast_settings(int64_t user_id) {
  ForecastSettings s;
  s.user_id = user_id;
  s.horizon_months = kDefaultHorizon;
  s.excluded_categories.assign(std::begin(kDefaultExcluded), std::end(kDefaultExcluded));
  s.cola_percent = kDefaultCola;
  s.updated_at = core::now_rfc3339_millis();
  return s;
}

core::Result<std::optional<ForecastSettings>> read_forecast_settings(db::Connection& conn, int64_t user_id) {
  auto row = conn.query_optional(kSelectSql, {user_id},
                                 [user_id](const db::Row& r) { return map_settings_row(r, user_id); });
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

ForecastSettings load_forecast_settings(db::Connection& conn, int64_t user_id) {
  auto row = read_forecast_settings(conn, user_id);
  if (row && *row) return std::move(**row);
  return default_forecast_settings(user_id);
}

core::Result<ForecastSettings> update_forecast_settings(db::Connection& conn, int64_t user_id,
                                                        const UpdateForecastSettingsInput& in) {
  auto stored = read_forecast_settings(conn, user_id);
  if (!stored) return std::unexpected(stored.error());
  ForecastSettings s = *stored ? std::move(**stored) : default_forecast_settings(user_id);
  if (in.included_account_ids) s.included_account_ids = *in.included_account_ids;
  if (in.horizon_months) s.horizon_months = *in.horizon_months;
  s.threshold = in.threshold.merged(s.threshold);
  if (in.factor_in_goals) s.factor_in_goals = *in.factor_in_goals;
  if (in.excluded_categories) s.excluded_categories = *in.excluded_categories;
  if (in.cola_percent) s.cola_percent = *in.cola_percent;

  if (s.horizon_months < kMinHorizon || s.horizon_months > kMaxHorizon)
    return std::unexpected(core::Status::invalid_input(kHorizonPrefix + std::to_string(s.horizon_months)));
  // A threshold without its kind's value would be stored and read back as none.
  if (s.threshold && !has_value(*s.threshold))
    return std::unexpected(core::Status::invalid_input(std::string("threshold ") +
                                                       std::string(json::enum_text(kThresholdKindTexts, s.threshold->kind)) +
                                                       " requires " + value_key(s.threshold->kind)));

  std::optional<std::string> kind;
  std::optional<int64_t> cents;
  std::optional<double> months;
  std::optional<std::string> goal;
  if (s.threshold) {
    kind = std::string(json::enum_text(kThresholdKindTexts, s.threshold->kind));
    switch (s.threshold->kind) {
      case ThresholdKind::absolute: cents = s.threshold->absolute_cents; break;
      case ThresholdKind::emergency_fund_floor: goal = s.threshold->emergency_goal_id; break;
      case ThresholdKind::months_expenses: months = s.threshold->months_expenses; break;
    }
  }
  auto up = conn.execute(kUpsertSql, {user_id, json::to_text(s.included_account_ids), s.horizon_months, kind, cents,
                                      months, goal, s.factor_in_goals ? 1 : 0, json::to_text(s.excluded_categories),
                                      s.cola_percent, core::now_rfc3339_millis()});
  if (!up) return std::unexpected(db::to_status(up.error()));
  return load_forecast_settings(conn, user_id);
}

}  // namespace tobrink::services::forecast
