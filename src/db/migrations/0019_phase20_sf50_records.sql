CREATE TABLE IF NOT EXISTS sf50_records (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  pdf_blob_id TEXT REFERENCES encrypted_pdf_blobs(id) ON DELETE RESTRICT,
  parse_attempt_id TEXT REFERENCES parse_attempts(id) ON DELETE RESTRICT,
  effective_date TEXT,
  nature_of_action TEXT,
  grade TEXT,
  step INTEGER,
  annual_salary_cents INTEGER,
  fields_json TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
