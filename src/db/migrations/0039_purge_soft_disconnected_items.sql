-- Items kept with status 'disconnected' go for good, with everything tied to them.
-- Transactions first: before the account foreign key exists nothing cascades to them.
-- Their overlays, splits and tag links cascade.
DELETE FROM transactions_raw
WHERE account_id IN (
  SELECT a.id FROM accounts a JOIN plaid_items p ON p.id = a.plaid_item_id
  WHERE p.status = 'disconnected'
);

-- Bills, goals and incomes stay; they only lose the account.
UPDATE savings_goals SET linked_account_id = NULL
WHERE linked_account_id IN (
  SELECT a.id FROM accounts a JOIN plaid_items p ON p.id = a.plaid_item_id
  WHERE p.status = 'disconnected'
);
UPDATE recurring_bills SET account_id = NULL
WHERE account_id IN (
  SELECT a.id FROM accounts a JOIN plaid_items p ON p.id = a.plaid_item_id
  WHERE p.status = 'disconnected'
);
UPDATE income_recurrences SET account_id = NULL
WHERE account_id IN (
  SELECT a.id FROM accounts a JOIN plaid_items p ON p.id = a.plaid_item_id
  WHERE p.status = 'disconnected'
);

-- Accounts, holdings, liabilities, investment transactions and sync cursors cascade.
DELETE FROM plaid_items WHERE status = 'disconnected';
