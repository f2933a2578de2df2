CREATE TABLE IF NOT EXISTS user_planned_promotions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  effective_date TEXT NOT NULL,
  target_grade TEXT NOT NULL,
  target_step INTEGER NOT NULL,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_user_planned_promotions_user_date ON user_planned_promotions (user_id, effective_date);

-- NULL: within-grade increases are timed from fers_start_date.
ALTER TABLE user_settings ADD COLUMN gs_step_anchor_date TEXT;
