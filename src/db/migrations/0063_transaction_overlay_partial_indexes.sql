-- Most overlay rows (every one an import or a sync categorises) carry none of these
-- links, so their indexes held one NULL entry per row, written on every insert and
-- never searched: each query on them compares the column with a value. They keep
-- the rows that have one.
DROP INDEX IF EXISTS idx_transaction_overlays_tax_category;
CREATE INDEX idx_transaction_overlays_tax_category ON transaction_overlays (tax_category)
  WHERE tax_category IS NOT NULL;
DROP INDEX IF EXISTS idx_transaction_overlays_rule;
CREATE INDEX idx_transaction_overlays_rule ON transaction_overlays (categorized_by_rule_id)
  WHERE categorized_by_rule_id IS NOT NULL;
DROP INDEX IF EXISTS idx_transaction_overlays_rule_applied;
CREATE INDEX idx_transaction_overlays_rule_applied ON transaction_overlays (rule_applied_at)
  WHERE rule_applied_at IS NOT NULL;
DROP INDEX IF EXISTS idx_overlays_recurring_bill;
CREATE INDEX idx_overlays_recurring_bill ON transaction_overlays (recurring_bill_id)
  WHERE recurring_bill_id IS NOT NULL;
DROP INDEX IF EXISTS idx_overlays_savings_goal;
CREATE INDEX idx_overlays_savings_goal ON transaction_overlays (savings_goal_id)
  WHERE savings_goal_id IS NOT NULL;
DROP INDEX IF EXISTS idx_overlays_planned_event;
CREATE INDEX idx_overlays_planned_event ON transaction_overlays (planned_event_id)
  WHERE planned_event_id IS NOT NULL;
