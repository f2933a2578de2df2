#include "services/twin/scenario.hpp"

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/json.hpp"
#include "crypto/random.hpp"
#include "services/twin/canonical_json.hpp"
#include "services/twin/orchestrator.hpp"
#include "services/twin/retirement_date.hpp"
#include "services/twin/shared.hpp"

namespace tobrink::services::twin {

namespace {

constexpr std::string_view kInsertRunSql =
    "INSERT INTO twin_scenario_runs (id, user_id, baseline_snapshot_id, input_overrides_json, baseline_outputs_json, "
    "scenario_outputs_json, delta_json, run_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kPruneRunsSql =
    "DELETE FROM twin_scenario_runs WHERE user_id = ?1 AND id NOT IN ( SELECT id FROM twin_scenario_runs WHERE "
    "user_id = ?2 ORDER BY run_at DESC, rowid DESC LIMIT ?3 )";
constexpr std::string_view kPruneRunsKeepingSql =
    "DELETE FROM twin_scenario_runs WHERE user_id = ?1 AND id <> ?4 AND id NOT IN ( SELECT id FROM twin_scenario_runs "
    "WHERE user_id = ?2 AND id <> ?4 ORDER BY run_at DESC, rowid DESC LIMIT ?3 )";
constexpr const char* kRunIdPrefix = "scn_";

int64_t value_of(const TwinOutputs& outputs, TwinComponentKind kind) {
  auto it = outputs.components.find(kind);
  return it == outputs.components.end() ? 0 : it->second.value_cents;
}

}  // namespace

namespace {

// Overrides name only what they change: an absent member keeps the baseline's value and
// is left out when stored.
constexpr auto scenario_user_overrides_fields = [](auto& x, auto& f) {
  f.defaulted_sparse("plannedRetirementAge", x.planned_retirement_age);
  f.defaulted_sparse("lifeExpectancyAge", x.life_expectancy_age);
  f.defaulted_sparse("discountRateRealAnnual", x.discount_rate_real_annual);
};

constexpr auto scenario_tsp_overrides_fields = [](auto& x, auto& f) {
  f.defaulted_sparse("currentBalanceCents", x.current_balance_cents);
  f.defaulted_sparse("glidePathTargetPctEquity", x.glide_path_target_pct_equity);
};

constexpr auto scenario_social_security_overrides_fields = [](auto& x, auto& f) {
  f.defaulted_sparse("piaMonthlyCents", x.pia_monthly_cents);
  f.defaulted_sparse("claimAge", x.claim_age);
};

constexpr auto scenario_input_overrides_fields = [](auto& x, auto& f) {
  f.defaulted_sparse("user", x.user);
  f.defaulted_sparse("tsp", x.tsp);
  f.defaulted_sparse("socialSecurity", x.social_security);
};

constexpr auto scenario_component_delta_fields = [](auto& x, auto& f) {
  f.required("pension", x.pension);
  f.required("tsp", x.tsp);
  f.required("fehbInRetirement", x.fehb_in_retirement);
  f.required("socialSecurity", x.social_security);
};

constexpr auto scenario_delta_fields = [](auto& x, auto& f) {
  f.required("totalPvCents", x.total_pv_cents);
  f.required("components", x.components);
};

constexpr auto kScenarioForms = json::ObjectReader::Form::object_or_array;

}  // namespace

json::Status from_json(json::Input in, ScenarioUserOverrides& out) {
  return json::read_fields(in, out, "ScenarioUserOverrides", scenario_user_overrides_fields, kScenarioForms);
}
json::Status from_json(json::Input in, ScenarioTspOverrides& out) {
  return json::read_fields(in, out, "ScenarioTspOverrides", scenario_tsp_overrides_fields, kScenarioForms);
}
json::Status from_json(json::Input in, ScenarioSocialSecurityOverrides& out) {
  return json::read_fields(in, out, "ScenarioSocialSecurityOverrides", scenario_social_security_overrides_fields,
                           kScenarioForms);
}
json::Status from_json(json::Input in, ScenarioInputOverrides& out) {
  return json::read_fields(in, out, "ScenarioInputOverrides", scenario_input_overrides_fields, kScenarioForms);
}
json::Status from_json(json::Input in, ScenarioComponentDelta& out) {
  return json::read_fields(in, out, "ScenarioComponentDelta", scenario_component_delta_fields, kScenarioForms);
}
json::Status from_json(json::Input in, ScenarioDelta& out) {
  return json::read_fields(in, out, "ScenarioDelta", scenario_delta_fields, kScenarioForms);
}

json::Value to_json(const ScenarioUserOverrides& v) { return json::write_fields(v, scenario_user_overrides_fields); }
json::Value to_json(const ScenarioTspOverrides& v) { return json::write_fields(v, scenario_tsp_overrides_fields); }
json::Value to_json(const ScenarioSocialSecurityOverrides& v) {
  return json::write_fields(v, scenario_social_security_overrides_fields);
}
json::Value to_json(const ScenarioInputOverrides& v) { return json::write_fields(v, scenario_input_overrides_fields); }
json::Value to_json(const ScenarioComponentDelta& v) { return json::write_fields(v, scenario_component_delta_fields); }
json::Value to_json(const ScenarioDelta& v) { return json::write_fields(v, scenario_delta_fields); }

json::Value to_json(const TwinScenarioRun& v) {
  return json::ObjectWriter{}
      .field("id", v.id)
      .field("userId", v.user_id)
      .field("baselineSnapshotId", v.baseline_snapshot_id)
      .field("inputOverrides", v.input_overrides)
      .field("baselineOutputs", v.baseline_outputs)
      .field("scenarioOutputs", v.scenario_outputs)
      .field("delta", v.delta)
      .field("runAt", v.run_at)
      .done();
}

TwinInputs apply_scenario_overrides(TwinInputs in, const ScenarioInputOverrides& o) {
  if (o.user) {
    if (o.user->planned_retirement_age) in.user.planned_retirement_age = o.user->planned_retirement_age;
    if (o.user->life_expectancy_age) in.user.life_expectancy_age = *o.user->life_expectancy_age;
    if (o.user->discount_rate_real_annual) in.user.discount_rate_real_annual = *o.user->discount_rate_real_annual;
    // Retiring at another age moves the day the five years of FEHB coverage are counted to;
    // a baseline that knows no enrollment start keeps its flag.
    if (o.user->planned_retirement_age && in.fehb.enrollment_start)
      in.fehb.five_year_rule_eligible_at_retirement = five_year_rule_met(in);
  }
  if (o.tsp && o.tsp->current_balance_cents) in.tsp.current_balance_cents = o.tsp->current_balance_cents;
  if (o.social_security) {
    if (o.social_security->pia_monthly_cents) in.social_security.pia_fra_monthly_cents = o.social_security->pia_monthly_cents;
    if (o.social_security->claim_age) in.social_security.claim_age = o.social_security->claim_age;
  }
  return in;
}

TwinScenarioRun run_twin_scenario(const TwinSnapshot& baseline, const ScenarioInputOverrides& overrides, int64_t user_id,
                                  std::optional<std::string> run_at) {
  TwinScenarioRun run;
  run.run_at = run_at ? std::move(*run_at) : core::now_rfc3339_millis();
  const TwinInputs inputs = apply_scenario_overrides(baseline.inputs, overrides);
  run.scenario_outputs = assemble_twin_outputs(compute_twin_components(inputs), run.run_at);
  run.baseline_outputs = baseline.outputs;
  auto delta = [&](TwinComponentKind kind) {
    return money::saturating_sub(value_of(run.scenario_outputs, kind), value_of(run.baseline_outputs, kind));
  };
  run.delta.components = {delta(TwinComponentKind::pension), delta(TwinComponentKind::tsp),
                          delta(TwinComponentKind::fehb_in_retirement), delta(TwinComponentKind::social_security)};
  run.delta.total_pv_cents = money::saturating_sub(run.scenario_outputs.total_pv_cents, run.baseline_outputs.total_pv_cents);
  run.user_id = user_id;
  run.baseline_snapshot_id = baseline.id;
  run.input_overrides = overrides;
  return run;
}

core::Result<int64_t> prune_twin_scenario_runs(db::Connection& conn, int64_t user_id,
                                                std::optional<std::string_view> keep_id) {
  if (keep_id) return conn.execute(kPruneRunsKeepingSql, {user_id, user_id, kScenarioRunsKept - 1, *keep_id});
  return conn.execute(kPruneRunsSql, {user_id, user_id, kScenarioRunsKept});
}

TwinResult<TwinScenarioRun> persist_twin_scenario_run(db::Connection& conn, TwinScenarioRun run) {
  run.id = kRunIdPrefix + crypto::new_uuid_v4();
  const std::string overrides = dump_twin_json(to_json(run.input_overrides));
  const std::string baseline = write_twin_outputs_json(run.baseline_outputs);
  const std::string scenario = write_twin_outputs_json(run.scenario_outputs);
  const std::string delta = dump_twin_json(to_json(run.delta));
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db::to_status(tx.error()));
  if (auto ins = conn.execute(kInsertRunSql, {run.id, run.user_id, run.baseline_snapshot_id, overrides, baseline, scenario,
                                              delta, run.run_at});
      !ins)
    return std::unexpected(db::to_status(ins.error()));
  // The run being answered stays, even when the clock was set back behind five others.
  if (auto pruned = prune_twin_scenario_runs(conn, run.user_id, run.id); !pruned)
    return std::unexpected(pruned.error());
  if (auto done = tx->commit(); !done) return std::unexpected(db::to_status(done.error()));
  return run;
}

db::SqlResult<TwinScenarioRun> read_twin_scenario_run_row(const db::Row& row) {
  TwinScenarioRun run;
  auto id = row.get_text(0);
  if (!id) return std::unexpected(id.error());
  auto user = row.get_i64(1);
  if (!user) return std::unexpected(user.error());
  auto baseline_id = row.get_text(2);
  if (!baseline_id) return std::unexpected(baseline_id.error());
  run.id = std::move(*id);
  run.user_id = *user;
  run.baseline_snapshot_id = std::move(*baseline_id);
  std::string texts[4];
  for (int i = 0; i < 4; ++i) {
    auto t = row.get_text(3 + i);
    if (!t) return std::unexpected(t.error());
    texts[i] = std::move(*t);
  }
  auto overrides = json::from_text<ScenarioInputOverrides>(texts[0]);
  if (!overrides) return std::unexpected(conversion_failure(3, overrides.error()));
  auto baseline = read_twin_outputs(texts[1]);
  if (!baseline) return std::unexpected(conversion_failure(4, baseline.error()));
  auto scenario = read_twin_outputs(texts[2]);
  if (!scenario) return std::unexpected(conversion_failure(5, scenario.error()));
  auto delta = json::from_text<ScenarioDelta>(texts[3]);
  if (!delta) return std::unexpected(conversion_failure(6, delta.error()));
  auto at = row.get_text(7);
  if (!at) return std::unexpected(at.error());
  run.input_overrides = std::move(*overrides);
  run.baseline_outputs = std::move(*baseline);
  run.scenario_outputs = std::move(*scenario);
  run.delta = *delta;
  run.run_at = std::move(*at);
  return run;
}

TwinResult<std::vector<TwinScenarioRun>> list_twin_scenario_runs(db::Connection& conn, int64_t user_id, int64_t limit) {
  std::string sql(kTwinScenarioRunSelect);
  sql += "WHERE user_id = ?1 ORDER BY run_at DESC, rowid DESC LIMIT ?2";
  auto rows = conn.query_all(sql, {user_id, limit}, read_twin_scenario_run_row);
  if (!rows) return std::unexpected(db::to_status(rows.error()));
  return std::move(*rows);
}

TwinResult<bool> delete_twin_scenario_run(db::Connection& conn, int64_t user_id, std::string_view id) {
  auto n = conn.execute("DELETE FROM twin_scenario_runs WHERE id = ?1 AND user_id = ?2", {id, user_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n > 0;
}

}  // namespace tobrink::services::twin
