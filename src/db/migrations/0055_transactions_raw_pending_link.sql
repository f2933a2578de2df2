-- On a posted row that supersedes a pending one: the pending row's id.
ALTER TABLE transactions_raw ADD COLUMN pending_transaction_id TEXT;
CREATE INDEX IF NOT EXISTS idx_transactions_raw_pending_tx_id ON transactions_raw (pending_transaction_id)
  WHERE pending_transaction_id IS NOT NULL;

-- Once: a live pending row is superseded when a live posted row of the same user and
-- account with the same amount and merchant (NULLs equal) is dated within seven days
-- after it.
UPDATE transactions_raw SET removed = 1
WHERE pending = 1
  AND removed = 0
  AND EXISTS (
    SELECT 1 FROM transactions_raw p
    WHERE p.user_id = transactions_raw.user_id
      AND p.account_id = transactions_raw.account_id
      AND p.amount_cents = transactions_raw.amount_cents
      AND p.merchant_name IS transactions_raw.merchant_name
      AND p.pending = 0
      AND p.removed = 0
      AND date(p.date) >= date(transactions_raw.date)
      AND date(p.date) <= date(transactions_raw.date, '+7 days')
  );
