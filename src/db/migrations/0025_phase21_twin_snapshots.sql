CREATE TABLE IF NOT EXISTS twin_snapshots (
  id TEXT PRIMARY KEY NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  snapshot_at TEXT NOT NULL,
  input_hash TEXT NOT NULL,
  inputs_json TEXT NOT NULL,
  outputs_json TEXT NOT NULL,
  methodology_versions_json TEXT NOT NULL,
  trigger_kind TEXT NOT NULL,
  triggered_by TEXT,
  computation_duration_ms INTEGER NOT NULL,
  partial INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_twin_snapshots_user_time ON twin_snapshots (user_id, snapshot_at DESC);
CREATE INDEX IF NOT EXISTS idx_twin_snapshots_input_hash ON twin_snapshots (user_id, input_hash);

ALTER TABLE user_settings ADD COLUMN planned_retirement_age INTEGER;
ALTER TABLE user_settings ADD COLUMN life_expectancy_age INTEGER DEFAULT 87;
ALTER TABLE user_settings ADD COLUMN discount_rate_real_annual REAL DEFAULT 0.03;
ALTER TABLE user_settings ADD COLUMN ss_pia_fra_monthly REAL;
ALTER TABLE user_settings ADD COLUMN ss_pia_as_of TEXT;
