CREATE TABLE IF NOT EXISTS user_tsp_profile (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  balance_g_cents INTEGER DEFAULT 0,
  balance_f_cents INTEGER DEFAULT 0,
  balance_c_cents INTEGER DEFAULT 0,
  balance_s_cents INTEGER DEFAULT 0,
  balance_i_cents INTEGER DEFAULT 0,
  balance_l_funds_json TEXT,
  allocation_g REAL DEFAULT 0,
  allocation_f REAL DEFAULT 0,
  allocation_c REAL DEFAULT 0,
  allocation_s REAL DEFAULT 0,
  allocation_i REAL DEFAULT 0,
  allocation_l_funds_json TEXT,
  roth_fraction REAL DEFAULT 0,
  prior_year_fica_wages_cents INTEGER,
  forward_return_assumption TEXT DEFAULT 'historical_long_term',
  user_specified_return_json TEXT,
  last_updated TEXT NOT NULL DEFAULT (datetime('now'))
);

-- At most one row per user has end_date 'current'; the writers keep that rule.
CREATE TABLE IF NOT EXISTS user_salary_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  annual_salary_cents INTEGER NOT NULL,
  source TEXT DEFAULT 'user_entered',
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_user_salary_history_user_id ON user_salary_history (user_id);
CREATE INDEX IF NOT EXISTS idx_user_salary_history_user_dates ON user_salary_history (user_id, start_date, end_date);
