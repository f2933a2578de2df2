CREATE TABLE IF NOT EXISTS les_records (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  pdf_blob_id TEXT REFERENCES encrypted_pdf_blobs(id) ON DELETE RESTRICT,
  parse_attempt_id TEXT REFERENCES parse_attempts(id) ON DELETE RESTRICT,
  pay_period_end TEXT,
  gross_pay_cents INTEGER,
  net_pay_cents INTEGER,
  fields_json TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
