-- When a rule last wrote the row (RFC 3339 UTC), apart from updated_at, which any later
-- edit moves: a rule's firings are counted by when they happened, not by the
-- transaction's date. A row a rule wrote before the column existed takes its last
-- write, the nearest record of that run; every other row has none.
ALTER TABLE transaction_overlays ADD COLUMN rule_applied_at TEXT;
UPDATE transaction_overlays SET rule_applied_at = updated_at
  WHERE categorized_by = 'rule' AND categorized_by_rule_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_transaction_overlays_rule_applied ON transaction_overlays (rule_applied_at);
