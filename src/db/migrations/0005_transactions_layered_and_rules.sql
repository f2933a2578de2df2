-- Transactions in two layers: the bank's facts and the user's decisions over them.
CREATE TABLE IF NOT EXISTS transactions_raw (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  item_id TEXT,
  account_id TEXT NOT NULL,
  plaid_category TEXT,
  plaid_subcategory TEXT,
  amount_cents INTEGER NOT NULL,
  iso_currency_code TEXT NOT NULL DEFAULT 'USD',
  date TEXT NOT NULL,
  posted_date TEXT,
  merchant_name TEXT,
  raw_description TEXT,
  pending INTEGER NOT NULL DEFAULT 0,
  removed INTEGER NOT NULL DEFAULT 0,
  first_seen_at TEXT NOT NULL,
  last_synced_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_transactions_raw_user_date ON transactions_raw (user_id, date);
CREATE INDEX IF NOT EXISTS idx_transactions_raw_user_account ON transactions_raw (user_id, account_id);

CREATE TABLE IF NOT EXISTS transaction_overlays (
  transaction_id TEXT PRIMARY KEY REFERENCES transactions_raw(id) ON DELETE CASCADE,
  user_category TEXT,
  tax_category TEXT,
  user_note TEXT,
  excluded INTEGER NOT NULL DEFAULT 0,
  categorized_by TEXT,
  categorized_by_rule_id TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_transaction_overlays_tax_category ON transaction_overlays (tax_category);
CREATE INDEX IF NOT EXISTS idx_transaction_overlays_rule ON transaction_overlays (categorized_by_rule_id);

CREATE TABLE IF NOT EXISTS categorization_rules (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  priority INTEGER NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  condition_json TEXT NOT NULL,
  action_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_applied_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_categorization_rules_user_priority ON categorization_rules (user_id, priority);

-- Stored only together with the rows of a successful sync.
CREATE TABLE IF NOT EXISTS plaid_sync_cursors (
  item_id TEXT PRIMARY KEY REFERENCES plaid_items(item_id) ON DELETE CASCADE,
  cursor TEXT,
  last_synced_at TEXT,
  last_sync_error TEXT
);

DROP VIEW IF EXISTS transaction_display;
CREATE VIEW transaction_display AS
SELECT
  r.id, r.user_id, r.item_id, r.account_id, r.plaid_category, r.plaid_subcategory,
  r.amount_cents, r.iso_currency_code, r.date, r.posted_date, r.merchant_name,
  r.raw_description, r.pending, r.removed, r.first_seen_at, r.last_synced_at,
  o.user_category, o.tax_category, o.user_note, o.excluded, o.categorized_by,
  o.categorized_by_rule_id,
  o.updated_at AS overlay_updated_at,
  COALESCE(o.user_category, r.plaid_category) AS effective_category,
  COALESCE(o.categorized_by, 'plaid') AS effective_source
FROM transactions_raw r
LEFT JOIN transaction_overlays o ON o.transaction_id = r.id;
