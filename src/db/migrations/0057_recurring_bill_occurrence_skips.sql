-- day_of_month 0 skips every occurrence of the month.
CREATE TABLE IF NOT EXISTS recurring_bill_occurrence_skips (
  bill_id TEXT NOT NULL REFERENCES recurring_bills(id) ON DELETE CASCADE,
  year_month TEXT NOT NULL,
  day_of_month INTEGER NOT NULL DEFAULT 0,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  PRIMARY KEY (bill_id, year_month, day_of_month)
);
CREATE INDEX IF NOT EXISTS idx_recurring_bill_occurrence_skips_user_month
  ON recurring_bill_occurrence_skips (user_id, year_month);

INSERT OR IGNORE INTO recurring_bill_occurrence_skips (bill_id, year_month, day_of_month, user_id, created_at)
SELECT bill_id, year_month, 0, user_id, created_at FROM recurring_bill_skips;
