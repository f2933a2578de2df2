-- Payroll-document feature (pay statements and personnel forms); dropped again by
-- drop_payroll_schema.
CREATE TABLE IF NOT EXISTS parse_attempts (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  document_kind TEXT NOT NULL,
  status TEXT NOT NULL,
  error_message TEXT,
  started_at TEXT NOT NULL DEFAULT (datetime('now')),
  finished_at TEXT
);
