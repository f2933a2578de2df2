-- Drops the payroll-document tables and rebuilds notifications without its foreign
-- keys to them. The runner switches foreign-key enforcement off for this whole
-- transaction, so the drops change no notification row and the copied rows keep
-- their linked_ values.
DROP TABLE IF EXISTS remediation_drafts;
DROP TABLE IF EXISTS anomalies;
DROP TABLE IF EXISTS remediation_channels;
DROP TABLE IF EXISTS les_records;
DROP TABLE IF EXISTS sf50_records;
DROP TABLE IF EXISTS parse_attempts;
DROP TABLE IF EXISTS encrypted_pdf_blobs;

CREATE TABLE notifications_v51 (
  id TEXT PRIMARY KEY NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  severity TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  linked_anomaly_id TEXT,
  linked_les_record_id TEXT,
  linked_sf50_record_id TEXT,
  linked_twin_snapshot_id TEXT,
  state TEXT NOT NULL DEFAULT 'queued',
  delivered_at TEXT,
  dismissed_at TEXT,
  acted_on_at TEXT,
  os_toast_shown INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

INSERT INTO notifications_v51 (
  id, user_id, kind, severity, title, body, linked_anomaly_id, linked_les_record_id,
  linked_sf50_record_id, linked_twin_snapshot_id, state, delivered_at, dismissed_at,
  acted_on_at, os_toast_shown, created_at)
SELECT
  id, user_id, kind, severity, title, body, linked_anomaly_id, linked_les_record_id,
  linked_sf50_record_id, linked_twin_snapshot_id, state, delivered_at, dismissed_at,
  acted_on_at, os_toast_shown, created_at
FROM notifications;

DROP TABLE notifications;
ALTER TABLE notifications_v51 RENAME TO notifications;

CREATE INDEX IF NOT EXISTS idx_notifications_user_state_created ON notifications (user_id, state, created_at DESC);

CREATE TRIGGER notifications_state_insert_check
BEFORE INSERT ON notifications
WHEN NEW.state NOT IN ('queued', 'delivered', 'dismissed', 'acted_on', 'suppressed')
BEGIN
  SELECT RAISE(ABORT, 'notifications.state must be one of: queued, delivered, dismissed, acted_on, suppressed');
END;

CREATE TRIGGER notifications_state_update_check
BEFORE UPDATE OF state ON notifications
WHEN NEW.state NOT IN ('queued', 'delivered', 'dismissed', 'acted_on', 'suppressed')
BEGIN
  SELECT RAISE(ABORT, 'notifications.state must be one of: queued, delivered, dismissed, acted_on, suppressed');
END;
