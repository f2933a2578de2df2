// What-if runs over a stored twin snapshot: the overrides of a few inputs, the run
// (the baseline's inputs copied, overridden, computed again and compared with the
// baseline's stored outputs) and its store, table twin_scenario_runs, which keeps the
// user's five newest runs. run_twin_scenario is pure; the store runs on the caller's
// locked connection. No override is range-checked here: the calculators bound what
// they compute with (ages 0..150, checked or saturating arithmetic).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/twin/error.hpp"
#include "services/twin/records.hpp"
#include "services/twin/snapshot.hpp"

namespace tobrink::services::twin {

inline constexpr std::string_view kTwinScenarioRunSelect =
    "SELECT id, user_id, baseline_snapshot_id, input_overrides_json, baseline_outputs_json, scenario_outputs_json, "
    "delta_json, run_at FROM twin_scenario_runs ";
inline constexpr int64_t kScenarioRunsKept = 5;

struct ScenarioUserOverrides {
  std::optional<int64_t> planned_retirement_age;
  std::optional<int64_t> life_expectancy_age;
  std::optional<double> discount_rate_real_annual;
  friend bool operator==(const ScenarioUserOverrides&, const ScenarioUserOverrides&) = default;
};
struct ScenarioTspOverrides {
  std::optional<int64_t> current_balance_cents;
  std::optional<double> glide_path_target_pct_equity;  // stored and returned, applied to nothing
  friend bool operator==(const ScenarioTspOverrides&, const ScenarioTspOverrides&) = default;
};
struct ScenarioSocialSecurityOverrides {
  std::optional<int64_t> pia_monthly_cents;
  std::optional<int64_t> claim_age;
  friend bool operator==(const ScenarioSocialSecurityOverrides&, const ScenarioSocialSecurityOverrides&) = default;
};
struct ScenarioInputOverrides {
  std::optional<ScenarioUserOverrides> user;
  std::optional<ScenarioTspOverrides> tsp;
  std::optional<ScenarioSocialSecurityOverrides> social_security;
  friend bool operator==(const ScenarioInputOverrides&, const ScenarioInputOverrides&) = default;
};

struct ScenarioComponentDelta {
  int64_t pension = 0, tsp = 0, fehb_in_retirement = 0, social_security = 0;
  friend bool operator==(const ScenarioComponentDelta&, const ScenarioComponentDelta&) = default;
};
struct ScenarioDelta {
  int64_t total_pv_cents = 0;
  ScenarioComponentDelta components;
  friend bool operator==(const ScenarioDelta&, const ScenarioDelta&) = default;
};

struct TwinScenarioRun {
  std::string id;
  int64_t user_id = 0;
  std::string baseline_snapshot_id;
  ScenarioInputOverrides input_overrides;
  TwinOutputs baseline_outputs;
  TwinOutputs scenario_outputs;
  ScenarioDelta delta;
  std::string run_at;
  friend bool operator==(const TwinScenarioRun&, const TwinScenarioRun&) = default;
};

json::Status from_json(json::Input in, ScenarioUserOverrides& out);
json::Status from_json(json::Input in, ScenarioTspOverrides& out);
json::Status from_json(json::Input in, ScenarioSocialSecurityOverrides& out);
json::Status from_json(json::Input in, ScenarioInputOverrides& out);
json::Status from_json(json::Input in, ScenarioComponentDelta& out);
json::Status from_json(json::Input in, ScenarioDelta& out);
json::Value to_json(const ScenarioUserOverrides& v);
json::Value to_json(const ScenarioTspOverrides& v);
json::Value to_json(const ScenarioSocialSecurityOverrides& v);
json::Value to_json(const ScenarioInputOverrides& v);
json::Value to_json(const ScenarioComponentDelta& v);
json::Value to_json(const ScenarioDelta& v);
json::Value to_json(const TwinScenarioRun& v);

// The baseline's inputs with the present overrides applied.
TwinInputs apply_scenario_overrides(TwinInputs inputs, const ScenarioInputOverrides& overrides);

// Never fails; the id stays empty until stored. Without a run time, now.
TwinScenarioRun run_twin_scenario(const TwinSnapshot& baseline, const ScenarioInputOverrides& overrides, int64_t user_id,
                                  std::optional<std::string> run_at = std::nullopt);

// Insert and prune in one transaction; the run just inserted is never pruned.
TwinResult<TwinScenarioRun> persist_twin_scenario_run(db::Connection& conn, TwinScenarioRun run);
// Keeps the user's newest five by run_at (of equal times the later insert), and
// `keep_id` whatever its time.
core::Result<int64_t> prune_twin_scenario_runs(db::Connection& conn, int64_t user_id,
                                                std::optional<std::string_view> keep_id = std::nullopt);

db::SqlResult<TwinScenarioRun> read_twin_scenario_run_row(const db::Row& row);
TwinResult<std::vector<TwinScenarioRun>> list_twin_scenario_runs(db::Connection& conn, int64_t user_id, int64_t limit);
TwinResult<bool> delete_twin_scenario_run(db::Connection& conn, int64_t user_id, std::string_view id);

}  // namespace tobrink::services::twin
