-- The splits of a transaction add up to its amount; the writers keep that sum.
CREATE TABLE IF NOT EXISTS transaction_splits (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent_txn_id TEXT NOT NULL REFERENCES transactions_raw(id) ON DELETE CASCADE,
  category TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  note TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_splits_parent ON transaction_splits (parent_txn_id);
CREATE INDEX IF NOT EXISTS idx_splits_category ON transaction_splits (category);

CREATE TABLE IF NOT EXISTS transaction_tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  color TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (user_id, label)
);

CREATE TABLE IF NOT EXISTS transaction_tag_links (
  txn_id TEXT NOT NULL REFERENCES transactions_raw(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES transaction_tags(id) ON DELETE CASCADE,
  PRIMARY KEY (txn_id, tag_id)
);
CREATE INDEX IF NOT EXISTS idx_tag_links_tag ON transaction_tag_links (tag_id);
