-- Whole-month skips; superseded by recurring_bill_occurrence_skips.
CREATE TABLE IF NOT EXISTS recurring_bill_skips (
  bill_id TEXT NOT NULL REFERENCES recurring_bills(id) ON DELETE CASCADE,
  year_month TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  PRIMARY KEY (bill_id, year_month)
);
CREATE INDEX IF NOT EXISTS idx_recurring_bill_skips_user_month ON recurring_bill_skips (user_id, year_month);
