CREATE TABLE IF NOT EXISTS remediation_drafts (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  anomaly_id TEXT NOT NULL REFERENCES anomalies(id) ON DELETE CASCADE,
  remediation_channel_id TEXT NOT NULL REFERENCES remediation_channels(id) ON DELETE RESTRICT,
  subject TEXT,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
