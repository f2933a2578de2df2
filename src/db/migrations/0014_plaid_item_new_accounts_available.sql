ALTER TABLE plaid_items ADD COLUMN new_accounts_available_at TEXT;
