// A ledger database for tests and the list benchmark: the ledger tables in their
// current shape (users, plaid_items, accounts, transactions_raw, overlays, the
// transaction_display view, splits, tags, tag links, user categories) on a
// connection with foreign keys on, plus small seeding helpers.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/connection.hpp"

namespace tobrink::testing::ledger {

inline constexpr const char* kLedgerDdl = R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL UNIQUE,
  password TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE plaid_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  item_id TEXT NOT NULL UNIQUE,
  access_token TEXT NOT NULL,
  institution TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  institution_id TEXT,
  status TEXT NOT NULL DEFAULT 'active',
  linked_at TEXT,
  last_synced_at TEXT,
  last_error_code TEXT,
  disconnected_at TEXT,
  new_accounts_available_at TEXT
);
CREATE TRIGGER plaid_items_status_insert_check BEFORE INSERT ON plaid_items
WHEN NEW.status NOT IN ('active', 'pending_reauth', 'disconnected')
BEGIN SELECT RAISE(ABORT, 'plaid_items.status must be one of: active, pending_reauth, disconnected'); END;
CREATE TABLE accounts (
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
CREATE INDEX idx_accounts_user ON accounts (user_id);
CREATE INDEX idx_accounts_item ON accounts (plaid_item_id);
CREATE TABLE transactions_raw (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  item_id TEXT,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  plaid_category TEXT,
  plaid_subcategory TEXT,
  amount_cents INTEGER NOT NULL,
  iso_currency_code TEXT NOT NULL DEFAULT 'USD',
  date TEXT NOT NULL,
  posted_date TEXT,
  merchant_name TEXT,
  raw_description TEXT,
  pending INTEGER NOT NULL DEFAULT 0,
  removed INTEGER NOT NULL DEFAULT 0,
  first_seen_at TEXT NOT NULL,
  last_synced_at TEXT NOT NULL,
  pending_transaction_id TEXT
);
CREATE INDEX idx_transactions_raw_user_date ON transactions_raw (user_id, date);
CREATE INDEX idx_transactions_raw_user_account ON transactions_raw (user_id, account_id);
CREATE INDEX idx_transactions_raw_account_date ON transactions_raw (account_id, date);
CREATE INDEX idx_transactions_raw_pending_tx_id ON transactions_raw (pending_transaction_id)
  WHERE pending_transaction_id IS NOT NULL;
CREATE TABLE transaction_overlays (
  transaction_id TEXT PRIMARY KEY REFERENCES transactions_raw(id) ON DELETE CASCADE,
  user_category TEXT,
  tax_category TEXT,
  user_note TEXT,
  excluded INTEGER NOT NULL DEFAULT 0,
  categorized_by TEXT,
  categorized_by_rule_id TEXT,
  updated_at TEXT NOT NULL,
  recurring_bill_id TEXT,
  savings_goal_id TEXT,
  planned_event_id TEXT,
  is_transfer INTEGER NOT NULL DEFAULT 0,
  transfer_partner_id TEXT,
  bill_link_cleared INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_transaction_overlays_tax_category ON transaction_overlays (tax_category);
CREATE INDEX idx_transaction_overlays_rule ON transaction_overlays (categorized_by_rule_id);
CREATE INDEX idx_overlays_is_transfer ON transaction_overlays (is_transfer);
CREATE VIEW transaction_display AS
SELECT r.id, r.user_id, r.item_id, r.account_id, r.plaid_category, r.plaid_subcategory, r.amount_cents,
       r.iso_currency_code, r.date, r.posted_date, r.merchant_name, r.raw_description, r.pending, r.removed,
       r.first_seen_at, r.last_synced_at,
       o.user_category, o.tax_category, o.user_note, o.excluded, o.categorized_by, o.categorized_by_rule_id,
       o.recurring_bill_id, o.savings_goal_id, o.planned_event_id, o.is_transfer, o.transfer_partner_id,
       o.bill_link_cleared, o.updated_at AS overlay_updated_at,
       COALESCE(o.user_category, r.plaid_category) AS effective_category,
       COALESCE(o.categorized_by, 'plaid') AS effective_source
FROM transactions_raw r LEFT JOIN transaction_overlays o ON o.transaction_id = r.id;
CREATE TABLE transaction_splits (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent_txn_id TEXT NOT NULL REFERENCES transactions_raw(id) ON DELETE CASCADE,
  category TEXT NOT NULL,
  amount_cents INTEGER NOT NULL,
  note TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_splits_parent ON transaction_splits (parent_txn_id);
CREATE TABLE transaction_tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  color TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (user_id, label)
);
CREATE TABLE transaction_tag_links (
  txn_id TEXT NOT NULL REFERENCES transactions_raw(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES transaction_tags(id) ON DELETE CASCADE,
  PRIMARY KEY (txn_id, tag_id)
);
CREATE TABLE user_categories (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (user_id, name)
);
)sql";

inline void check(const db::SqlResult<int64_t>& r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}
inline void check(const db::SqlResult<void>& r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}

// Foreign keys on and the ledger tables created, on a connection already keyed.
inline void create_ledger_schema(db::Connection& conn) {
  check(conn.execute_batch("PRAGMA foreign_keys = ON;"), "foreign keys");
  check(conn.execute_batch(kLedgerDdl), "ledger schema");
}

inline db::Connection open_ledger_db() {
  auto conn = db::Connection::open_in_memory();
  if (!conn) throw std::runtime_error("open: " + conn.error().message);
  create_ledger_schema(*conn);
  return std::move(*conn);
}

// ---- seeding ----

inline int64_t add_user(db::Connection& conn, const std::string& email) {
  check(conn.execute("INSERT INTO users (email, password) VALUES (?1, '')", {email}), "user");
  return conn.last_insert_rowid();
}

inline int64_t add_item(db::Connection& conn, int64_t user, const std::string& item_id,
                        const std::string& status = "active") {
  check(conn.execute("INSERT INTO plaid_items (user_id, item_id, access_token, status) VALUES (?1, ?2, 'tok', ?3)",
                     {user, item_id, status}),
        "item");
  return conn.last_insert_rowid();
}

struct AccountRow {
  std::string id;
  int64_t user = 1;
  int64_t item = 1;
  bool included = true;
  std::string created_at = "2026-01-01 00:00:00";
  std::string name = "Checking";
};

inline void add_account(db::Connection& conn, const AccountRow& a) {
  check(conn.execute("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, included_in_aggregations, "
                     "created_at) VALUES (?1, ?2, ?3, ?4, 'depository', ?5, ?6)",
                     {a.id, a.user, a.item, a.name, a.included ? 1 : 0, a.created_at}),
        "account");
}

struct TxnRow {
  std::string id;
  std::string account = "acct-1";
  int64_t amount_cents = 1000;
  std::string date = "2026-01-15";
  int64_t user = 1;
  std::optional<std::string> plaid_category;
  std::optional<std::string> merchant;
  bool removed = false;
};

inline void add_txn(db::Connection& conn, const TxnRow& t) {
  check(conn.execute("INSERT INTO transactions_raw (id, user_id, account_id, plaid_category, amount_cents, date, "
                     "merchant_name, removed, first_seen_at, last_synced_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                     "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')",
                     {t.id, t.user, t.account, t.plaid_category, t.amount_cents, t.date, t.merchant, t.removed ? 1 : 0}),
        "transaction");
}

inline int64_t query_i64(db::Connection& conn, const char* sql, db::Params params = {}) {
  auto v = conn.query_row(sql, params, [](const db::Row& r) { return r.get_i64(0); });
  if (!v) throw std::runtime_error(std::string(sql) + ": " + v.error().message);
  return *v;
}

inline std::optional<std::string> query_text(db::Connection& conn, const char* sql, db::Params params = {}) {
  auto v = conn.query_row(sql, params, [](const db::Row& r) { return r.get_opt_text(0); });
  if (!v) throw std::runtime_error(std::string(sql) + ": " + v.error().message);
  return *v;
}

}  // namespace tobrink::testing::ledger
