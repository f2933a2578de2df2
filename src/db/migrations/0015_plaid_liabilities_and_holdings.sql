CREATE TABLE IF NOT EXISTS account_holdings (
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  security_id TEXT NOT NULL,
  security_name TEXT,
  ticker_symbol TEXT,
  security_type TEXT,
  quantity REAL NOT NULL,
  institution_price_cents INTEGER,
  institution_value_cents INTEGER,
  cost_basis_cents INTEGER,
  iso_currency_code TEXT NOT NULL DEFAULT 'USD',
  last_synced_at TEXT NOT NULL,
  PRIMARY KEY (account_id, security_id)
);
CREATE INDEX IF NOT EXISTS idx_holdings_account ON account_holdings (account_id);

CREATE TABLE IF NOT EXISTS account_liabilities (
  account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  details_json TEXT NOT NULL,
  last_synced_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_liabilities_type ON account_liabilities (type);
