CREATE TABLE IF NOT EXISTS account_investment_transactions (
  id TEXT PRIMARY KEY NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  security_id TEXT,
  date TEXT NOT NULL,
  name TEXT NOT NULL,
  quantity REAL,
  amount_cents INTEGER NOT NULL,
  price_cents INTEGER,
  fees_cents INTEGER,
  type TEXT NOT NULL,
  subtype TEXT,
  iso_currency_code TEXT NOT NULL DEFAULT 'USD',
  security_name TEXT,
  ticker_symbol TEXT,
  last_synced_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_inv_txns_account_date ON account_investment_transactions (account_id, date DESC);
