CREATE TABLE IF NOT EXISTS twin_scenario_runs (
  id TEXT PRIMARY KEY NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  baseline_snapshot_id TEXT NOT NULL REFERENCES twin_snapshots(id) ON DELETE CASCADE,
  input_overrides_json TEXT NOT NULL,
  baseline_outputs_json TEXT NOT NULL,
  scenario_outputs_json TEXT NOT NULL,
  delta_json TEXT NOT NULL,
  run_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_twin_scenario_runs_user_time ON twin_scenario_runs (user_id, run_at DESC);

CREATE TABLE IF NOT EXISTS monte_carlo_runs (
  id TEXT PRIMARY KEY NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  tsp_input_hash TEXT NOT NULL,
  n_simulations INTEGER NOT NULL,
  distribution_json TEXT NOT NULL,
  methodology_version TEXT NOT NULL,
  computation_duration_ms INTEGER NOT NULL,
  computed_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_monte_carlo_runs_lookup ON monte_carlo_runs (user_id, tsp_input_hash, computed_at DESC);
