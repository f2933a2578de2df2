CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  plaid_item_id INTEGER NOT NULL REFERENCES plaid_items(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  official_name TEXT,
  type TEXT NOT NULL,
  subtype TEXT,
  mask TEXT,
  current_balance_cents INTEGER,
  available_balance_cents INTEGER,
  iso_currency_code TEXT NOT NULL DEFAULT 'USD',
  included_in_aggregations INTEGER NOT NULL DEFAULT 1,
  last_synced_at TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_accounts_user ON accounts (user_id);
CREATE INDEX IF NOT EXISTS idx_accounts_item ON accounts (plaid_item_id);

ALTER TABLE plaid_items ADD COLUMN institution_id TEXT;
ALTER TABLE plaid_items ADD COLUMN status TEXT NOT NULL DEFAULT 'active';
ALTER TABLE plaid_items ADD COLUMN linked_at TEXT;
ALTER TABLE plaid_items ADD COLUMN last_synced_at TEXT;
ALTER TABLE plaid_items ADD COLUMN last_error_code TEXT;
ALTER TABLE plaid_items ADD COLUMN disconnected_at TEXT;

UPDATE plaid_items SET linked_at = created_at WHERE linked_at IS NULL;
UPDATE plaid_items
SET last_synced_at = (SELECT c.last_synced_at FROM plaid_sync_cursors c WHERE c.item_id = plaid_items.item_id)
WHERE last_synced_at IS NULL;
UPDATE plaid_items
SET last_error_code = (SELECT c.last_sync_error FROM plaid_sync_cursors c WHERE c.item_id = plaid_items.item_id)
WHERE last_error_code IS NULL;
