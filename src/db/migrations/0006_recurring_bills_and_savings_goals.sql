CREATE TABLE IF NOT EXISTS recurring_bills (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  normalized_merchant TEXT NOT NULL,
  cadence TEXT NOT NULL,
  cadence_custom_days INTEGER,
  expected_amount_cents INTEGER,
  amount_class TEXT NOT NULL DEFAULT 'tight',
  expected_day_of_month INTEGER,
  -- No foreign key: the bill outlives the account; the services clear it.
  account_id TEXT,
  category TEXT,
  enabled INTEGER NOT NULL DEFAULT 1,
  source TEXT NOT NULL DEFAULT 'detected',
  last_matched_date TEXT,
  last_matched_amount_cents INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_recurring_bills_user ON recurring_bills (user_id);
CREATE INDEX IF NOT EXISTS idx_recurring_bills_user_merchant ON recurring_bills (user_id, normalized_merchant);

CREATE TABLE IF NOT EXISTS dismissed_recurrence_signatures (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  normalized_merchant TEXT NOT NULL,
  dismissed_at TEXT NOT NULL,
  PRIMARY KEY (user_id, normalized_merchant)
);

CREATE TABLE IF NOT EXISTS savings_goals (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  target_amount_cents INTEGER NOT NULL,
  target_date TEXT,
  priority INTEGER NOT NULL DEFAULT 0,
  progress_source TEXT NOT NULL,
  linked_account_id TEXT,
  contribution_tag TEXT,
  template_key TEXT,
  template_year INTEGER,
  notes TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  archived_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_savings_goals_user ON savings_goals (user_id);

CREATE TABLE IF NOT EXISTS savings_goal_manual_snapshots (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  goal_id TEXT NOT NULL REFERENCES savings_goals(id) ON DELETE CASCADE,
  balance_cents INTEGER NOT NULL,
  as_of_date TEXT NOT NULL,
  note TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_goal_snapshots_goal ON savings_goal_manual_snapshots (goal_id);

ALTER TABLE transaction_overlays ADD COLUMN recurring_bill_id TEXT;
ALTER TABLE transaction_overlays ADD COLUMN savings_goal_id TEXT;
CREATE INDEX IF NOT EXISTS idx_overlays_recurring_bill ON transaction_overlays (recurring_bill_id);
CREATE INDEX IF NOT EXISTS idx_overlays_savings_goal ON transaction_overlays (savings_goal_id);

DROP VIEW IF EXISTS transaction_display;
CREATE VIEW transaction_display AS
SELECT
  r.id, r.user_id, r.item_id, r.account_id, r.plaid_category, r.plaid_subcategory,
  r.amount_cents, r.iso_currency_code, r.date, r.posted_date, r.merchant_name,
  r.raw_description, r.pending, r.removed, r.first_seen_at, r.last_synced_at,
  o.user_category, o.tax_category, o.user_note, o.excluded, o.categorized_by,
  o.categorized_by_rule_id, o.recurring_bill_id, o.savings_goal_id,
  o.updated_at AS overlay_updated_at,
  COALESCE(o.user_category, r.plaid_category) AS effective_category,
  COALESCE(o.categorized_by, 'plaid') AS effective_source
FROM transactions_raw r
LEFT JOIN transaction_overlays o ON o.transaction_id = r.id;
