-- Rebuilds transactions_raw with a foreign key to accounts. The runner switches
-- foreign-key enforcement off for this whole transaction (the pragma is ignored
-- inside one), so neither the orphan delete nor dropping the old table removes any
-- overlay, split or tag link.
DROP VIEW IF EXISTS transaction_display;

DELETE FROM transactions_raw
WHERE account_id IS NOT NULL
  AND NOT EXISTS (SELECT 1 FROM accounts a WHERE a.id = transactions_raw.account_id);

CREATE TABLE transactions_raw_v41 (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  item_id TEXT,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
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

INSERT INTO transactions_raw_v41 (
  id, user_id, item_id, account_id, plaid_category, plaid_subcategory, amount_cents,
  iso_currency_code, date, posted_date, merchant_name, raw_description, pending, removed,
  first_seen_at, last_synced_at)
SELECT
  id, user_id, item_id, account_id, plaid_category, plaid_subcategory, amount_cents,
  iso_currency_code, date, posted_date, merchant_name, raw_description, pending, removed,
  first_seen_at, last_synced_at
FROM transactions_raw;

DROP TABLE transactions_raw;
ALTER TABLE transactions_raw_v41 RENAME TO transactions_raw;

CREATE INDEX IF NOT EXISTS idx_transactions_raw_user_date ON transactions_raw (user_id, date);
CREATE INDEX IF NOT EXISTS idx_transactions_raw_user_account ON transactions_raw (user_id, account_id);
CREATE INDEX IF NOT EXISTS idx_transactions_raw_account_date ON transactions_raw (account_id, date);

DROP VIEW IF EXISTS transaction_display;
CREATE VIEW transaction_display AS
SELECT
  r.id, r.user_id, r.item_id, r.account_id, r.plaid_category, r.plaid_subcategory,
  r.amount_cents, r.iso_currency_code, r.date, r.posted_date, r.merchant_name,
  r.raw_description, r.pending, r.removed, r.first_seen_at, r.last_synced_at,
  o.user_category, o.tax_category, o.user_note, o.excluded, o.categorized_by,
  o.categorized_by_rule_id, o.recurring_bill_id, o.savings_goal_id, o.planned_event_id,
  o.is_transfer, o.transfer_partner_id,
  o.updated_at AS overlay_updated_at,
  COALESCE(o.user_category, r.plaid_category) AS effective_category,
  COALESCE(o.categorized_by, 'plaid') AS effective_source
FROM transactions_raw r
LEFT JOIN transaction_overlays o ON o.transaction_id = r.id;
