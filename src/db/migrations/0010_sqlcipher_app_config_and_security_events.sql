-- Placeholders of an earlier key scheme; the salt and the password hash live in files.
INSERT OR IGNORE INTO app_config (key, value) VALUES
  ('sqlcipher_install_salt', NULL),
  ('sqlcipher_password_hash', NULL),
  ('sqlcipher_fallback_acknowledged_at', NULL),
  ('unlock_allow_paste', NULL);

-- Append-only audit rows.
CREATE TABLE IF NOT EXISTS security_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  occurred_at TEXT NOT NULL,
  event_type TEXT NOT NULL,
  metadata_json TEXT
);
CREATE INDEX IF NOT EXISTS idx_security_events_user_time ON security_events (user_id, occurred_at DESC);
