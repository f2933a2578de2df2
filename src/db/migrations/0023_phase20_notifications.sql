CREATE TABLE IF NOT EXISTS notifications (
  id TEXT PRIMARY KEY NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  severity TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  linked_anomaly_id TEXT REFERENCES anomalies(id) ON DELETE SET NULL,
  linked_les_record_id TEXT REFERENCES les_records(id) ON DELETE SET NULL,
  linked_sf50_record_id TEXT REFERENCES sf50_records(id) ON DELETE SET NULL,
  state TEXT NOT NULL DEFAULT 'queued',
  delivered_at TEXT,
  dismissed_at TEXT,
  acted_on_at TEXT,
  os_toast_shown INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_notifications_user_state_created ON notifications (user_id, state, created_at DESC);

ALTER TABLE user_settings ADD COLUMN notification_quiet_hours_start TEXT DEFAULT '22:00';
ALTER TABLE user_settings ADD COLUMN notification_quiet_hours_end TEXT DEFAULT '08:00';
ALTER TABLE user_settings ADD COLUMN notification_os_toast_daily_cap INTEGER DEFAULT 3;
ALTER TABLE user_settings ADD COLUMN notification_os_toast_enabled INTEGER DEFAULT 1;
