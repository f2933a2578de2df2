-- The overlays are found by their transaction's id alone: kept in that key's own
-- tree, each written overlay is one tree's row, not a row and an index entry. Their
-- transfer flag's index keeps only the flagged rows, as the other link indexes do.
DROP VIEW IF EXISTS transaction_display;

CREATE TABLE transaction_overlays_v65 (
  transaction_id TEXT PRIMARY KEY REFERENCES transactions_raw(id) ON DELETE CASCADE,
  user_category TEXT,
  tax_category TEXT,
  user_note TEXT,
  excluded INTEGER NOT NULL DEFAULT 0,
  categorized_by TEXT,
  categorized_by_rule_id TEXT,
  updated_at TEXT NOT NULL,
  recurring_bill_id TEXT,
  savings_goal_id TEXT,
  planned_event_id TEXT,
  is_transfer INTEGER NOT NULL DEFAULT 0,
  transfer_partner_id TEXT,
  bill_link_cleared INTEGER NOT NULL DEFAULT 0,
  rule_applied_at TEXT
) WITHOUT ROWID;

INSERT INTO transaction_overlays_v65 (
  transaction_id, user_category, tax_category, user_note, excluded, categorized_by, categorized_by_rule_id,
  updated_at, recurring_bill_id, savings_goal_id, planned_event_id, is_transfer, transfer_partner_id,
  bill_link_cleared, rule_applied_at)
SELECT
  transaction_id, user_category, tax_category, user_note, excluded, categorized_by, categorized_by_rule_id,
  updated_at, recurring_bill_id, savings_goal_id, planned_event_id, is_transfer, transfer_partner_id,
  bill_link_cleared, rule_applied_at
FROM transaction_overlays
-- The old key let a NULL in; such a row overlays no transaction, and the new key takes none.
WHERE transaction_id IS NOT NULL;

DROP TABLE transaction_overlays;
ALTER TABLE transaction_overlays_v65 RENAME TO transaction_overlays;

CREATE INDEX idx_transaction_overlays_tax_category ON transaction_overlays (tax_category)
  WHERE tax_category IS NOT NULL;
CREATE INDEX idx_transaction_overlays_rule ON transaction_overlays (categorized_by_rule_id)
  WHERE categorized_by_rule_id IS NOT NULL;
CREATE INDEX idx_transaction_overlays_rule_applied ON transaction_overlays (rule_applied_at)
  WHERE rule_applied_at IS NOT NULL;
CREATE INDEX idx_overlays_recurring_bill ON transaction_overlays (recurring_bill_id)
  WHERE recurring_bill_id IS NOT NULL;
CREATE INDEX idx_overlays_savings_goal ON transaction_overlays (savings_goal_id)
  WHERE savings_goal_id IS NOT NULL;
CREATE INDEX idx_overlays_planned_event ON transaction_overlays (planned_event_id)
  WHERE planned_event_id IS NOT NULL;
CREATE INDEX idx_overlays_is_transfer ON transaction_overlays (is_transfer)
  WHERE is_transfer = 1;

CREATE VIEW transaction_display AS
SELECT
  r.id, r.user_id, r.item_id, r.account_id, r.plaid_category, r.plaid_subcategory,
  r.amount_cents, r.iso_currency_code, r.date, r.posted_date, r.merchant_name,
  r.raw_description, r.pending, r.removed, r.first_seen_at, r.last_synced_at,
  o.user_category, o.tax_category, o.user_note, o.excluded, o.categorized_by,
  o.categorized_by_rule_id, o.recurring_bill_id, o.savings_goal_id, o.planned_event_id,
  o.is_transfer, o.transfer_partner_id, o.bill_link_cleared,
  o.updated_at AS overlay_updated_at,
  COALESCE(o.user_category, r.plaid_category) AS effective_category,
  COALESCE(o.categorized_by, 'plaid') AS effective_source
FROM transactions_raw r
LEFT JOIN transaction_overlays o ON o.transaction_id = r.id;
