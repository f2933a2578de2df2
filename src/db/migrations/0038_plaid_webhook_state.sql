-- Exactly one row, id 1.
CREATE TABLE IF NOT EXISTS plaid_webhook_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  last_polled_at TEXT,
  last_event_at TEXT
);
INSERT OR IGNORE INTO plaid_webhook_state (id, last_polled_at, last_event_at) VALUES (1, NULL, NULL);
