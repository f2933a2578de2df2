CREATE TABLE IF NOT EXISTS dismissed_income_signatures (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  normalized_merchant TEXT NOT NULL,
  dismissed_at TEXT NOT NULL,
  PRIMARY KEY (user_id, normalized_merchant)
);
