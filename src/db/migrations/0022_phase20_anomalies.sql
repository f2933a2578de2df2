CREATE TABLE IF NOT EXISTS anomalies (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  les_record_id TEXT REFERENCES les_records(id) ON DELETE CASCADE,
  sf50_baseline_id TEXT REFERENCES sf50_records(id) ON DELETE SET NULL,
  suggested_remediation_channel_id TEXT REFERENCES remediation_channels(id) ON DELETE SET NULL,
  rule_id TEXT NOT NULL,
  severity TEXT NOT NULL,
  summary TEXT NOT NULL,
  details_json TEXT,
  state TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_anomalies_les_rule_unique ON anomalies (les_record_id, rule_id);
