CREATE TABLE IF NOT EXISTS income_recurrences (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  source_type TEXT NOT NULL,
  cadence TEXT NOT NULL,
  cadence_custom_days INTEGER,
  expected_net_cents INTEGER NOT NULL,
  expected_gross_cents INTEGER,
  next_expected_date TEXT NOT NULL,
  account_id TEXT,
  federal_metadata_json TEXT,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_income_recurrences_user ON income_recurrences (user_id);

CREATE TABLE IF NOT EXISTS planned_events (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  expected_date TEXT NOT NULL,
  category TEXT,
  notes TEXT,
  realized_transaction_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_planned_events_user_date ON planned_events (user_id, expected_date);

CREATE TABLE IF NOT EXISTS forecast_scenarios (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  modifications_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_forecast_scenarios_user ON forecast_scenarios (user_id);

CREATE TABLE IF NOT EXISTS forecast_user_settings (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  included_account_ids_json TEXT,
  horizon_months INTEGER NOT NULL DEFAULT 12,
  threshold_kind TEXT,
  threshold_absolute_cents INTEGER,
  threshold_months_expenses REAL,
  threshold_emergency_goal_id TEXT,
  factor_in_goals INTEGER NOT NULL DEFAULT 0,
  excluded_categories_json TEXT,
  cola_percent REAL DEFAULT 2.5,
  updated_at TEXT NOT NULL
);

ALTER TABLE transaction_overlays ADD COLUMN planned_event_id TEXT;
CREATE INDEX IF NOT EXISTS idx_overlays_planned_event ON transaction_overlays (planned_event_id);

DROP VIEW IF EXISTS transaction_display;
CREATE VIEW transaction_display AS
SELECT
  r.id, r.user_id, r.item_id, r.account_id, r.plaid_category, r.plaid_subcategory,
  r.amount_cents, r.iso_currency_code, r.date, r.posted_date, r.merchant_name,
  r.raw_description, r.pending, r.removed, r.first_seen_at, r.last_synced_at,
  o.user_category, o.tax_category, o.user_note, o.excluded, o.categorized_by,
  o.categorized_by_rule_id, o.recurring_bill_id, o.savings_goal_id, o.planned_event_id,
  o.updated_at AS overlay_updated_at,
  COALESCE(o.user_category, r.plaid_category) AS effective_category,
  COALESCE(o.categorized_by, 'plaid') AS effective_source
FROM transactions_raw r
LEFT JOIN transaction_overlays o ON o.transaction_id = r.id;
