-- 1 after the user removed a bill link by hand: automatic matching leaves the row alone.
ALTER TABLE transaction_overlays ADD COLUMN bill_link_cleared INTEGER NOT NULL DEFAULT 0;

DROP VIEW IF EXISTS transaction_display;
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
