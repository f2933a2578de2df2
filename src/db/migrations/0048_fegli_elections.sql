CREATE TABLE IF NOT EXISTS fegli_elections (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  basic_enrolled INTEGER NOT NULL DEFAULT 1,
  option_a_enrolled INTEGER NOT NULL DEFAULT 0,
  option_b_enrolled INTEGER NOT NULL DEFAULT 0,
  option_b_multiples INTEGER NOT NULL DEFAULT 1 CHECK (option_b_multiples BETWEEN 1 AND 5),
  option_c_enrolled INTEGER NOT NULL DEFAULT 0,
  option_c_multiples INTEGER NOT NULL DEFAULT 1 CHECK (option_c_multiples BETWEEN 1 AND 5),
  eligible_child_count INTEGER NOT NULL DEFAULT 0 CHECK (eligible_child_count >= 0),
  is_postal_employee INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
