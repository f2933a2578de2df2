CREATE TABLE IF NOT EXISTS social_security_estimates (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  -- Yearly benefit at 62 in dollars (the readers divide by 12 for a month).
  pia_at_62_dollars REAL,
  estimate_as_of_date TEXT,
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
