CREATE TABLE IF NOT EXISTS retirement_inputs (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  category TEXT,
  retirement_type TEXT,
  foreign_service INTEGER NOT NULL DEFAULT 0,
  creditable_months INTEGER,
  sick_leave_hours INTEGER,
  military_months INTEGER,
  military_deposited INTEGER NOT NULL DEFAULT 0,
  covered_service_months INTEGER,
  atc_frontline_months INTEGER,
  survivor_election TEXT,
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
