CREATE TABLE IF NOT EXISTS decisions (
  id TEXT PRIMARY KEY NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  decision_kind TEXT NOT NULL,
  decision_version TEXT NOT NULL,
  anchor_date TEXT NOT NULL,
  surfacing_date TEXT NOT NULL,
  expiration_date TEXT NOT NULL,
  severity TEXT NOT NULL,
  short_label TEXT NOT NULL,
  body_text TEXT NOT NULL,
  dollar_impact_cents INTEGER,
  evidence_refs TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'open',
  dismissed_at TEXT,
  dismissed_reason TEXT,
  snoozed_until TEXT,
  acted_at TEXT,
  reminder_cadence TEXT NOT NULL DEFAULT '90,30,7,1',
  reminders_dispatched_json TEXT NOT NULL DEFAULT '[]',
  twin_snapshot_id TEXT REFERENCES twin_snapshots(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_decisions_kind_anchor ON decisions (user_id, decision_kind, anchor_date);
CREATE INDEX IF NOT EXISTS idx_decisions_user_state_surfacing ON decisions (user_id, state, surfacing_date DESC);

ALTER TABLE user_settings ADD COLUMN is_drawing_fers_supplement INTEGER DEFAULT 0;
ALTER TABLE user_settings ADD COLUMN decision_alerts_enabled INTEGER DEFAULT 1;
ALTER TABLE user_settings ADD COLUMN decision_calendar_default_cadence TEXT DEFAULT '90,30,7,1';
