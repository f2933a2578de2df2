// A ledger database for tests and the list benchmark: the full current schema on a
// connection with foreign keys on, plus small seeding helpers.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace tobrink::testing::ledger {


// Throws instead of using a test assertion, so a failed step stops the seeding at once even
// outside a test body. The label goes in front of the database message, as in "user: ...".
inline void check(const db::SqlResult<int64_t>& r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}
inline void check(const db::SqlResult<void>& r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
}

// Foreign keys on and the ledger tables created, on a connection already keyed.
inline void create_ledger_schema(db::Connection& conn) {
  check(conn.execute_batch("PRAGMA foreign_keys = ON;"), "foreign keys");
  auto migrated = db::migrate_up_to(conn, db::MigrationContext{{}, std::nullopt}, db::kLatestSchemaVersion);
  if (!migrated) throw std::runtime_error("ledger schema: " + migrated.error().message());
}

inline db::Connection open_ledger_db() {
  auto conn = db::Connection::open_in_memory();
  if (!conn) throw std::runtime_error("open: " + conn.error().message);
  create_ledger_schema(*conn);
  // *conn is an lvalue inside the result, so without the move the return would ask for a copy of
  // the connection.
  return std::move(*conn);
}

// ---- seeding ----

inline int64_t add_user(db::Connection& conn, const std::string& email) {
  check(conn.execute("INSERT INTO users (email, password) VALUES (?1, '')", {email}), "user");
  return conn.last_insert_rowid();
}

// The returned rowid is what AccountRow::item must hold: accounts point at this number, not at the
// item_id text.
inline int64_t add_item(db::Connection& conn, int64_t user, const std::string& item_id,
                        const std::string& status = "active") {
  check(conn.execute("INSERT INTO plaid_items (user_id, item_id, access_token, status) VALUES (?1, ?2, 'tok', ?3)",
                     {user, item_id, status}),
        "item");
  return conn.last_insert_rowid();
}

// The defaults point at the first user and first item of a fresh database, so both must exist
// before an account that keeps them. Designated initializers have to follow the field order.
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

// Two owners: the local user (1) with item-1 and acct-1, user 2 with item-2 and acct-2.
inline void add_two_owners(db::Connection& conn) {
  // The returned ids are ignored and 1 and 2 are written out below, which holds only when both
  // tables start empty and the inserts keep this order.
  add_user(conn, "local@example.invalid");
  add_user(conn, "other@example.invalid");
  add_item(conn, 1, "item-1");
  add_item(conn, 2, "item-2");
  add_account(conn, {.id = "acct-1", .user = 1, .item = 1});
  add_account(conn, {.id = "acct-2", .user = 2, .item = 2});
}

// user and account are set independently: a row on acct-2 also needs .user = 2, since nothing here
// derives one from the other.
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

// The two sync times are constants, so seeded rows do not depend on the clock.
inline void add_txn(db::Connection& conn, const TxnRow& t) {
  check(conn.execute("INSERT INTO transactions_raw (id, user_id, account_id, plaid_category, amount_cents, date, "
                     "merchant_name, removed, first_seen_at, last_synced_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                     "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')",
                     {t.id, t.user, t.account, t.plaid_category, t.amount_cents, t.date, t.merchant, t.removed ? 1 : 0}),
        "transaction");
}

// Reads the first column; a failed query throws with its SQL in the message.
inline int64_t query_i64(db::Connection& conn, const char* sql, db::Params params = {}) {
  auto v = conn.query_row(sql, params, [](const db::Row& r) { return r.get_i64(0); });
  if (!v) throw std::runtime_error(std::string(sql) + ": " + v.error().message);
  return *v;
}

// A NULL column comes back as nullopt while a failed query throws, so the two stay distinct.
inline std::optional<std::string> query_text(db::Connection& conn, const char* sql, db::Params params = {}) {
  auto v = conn.query_row(sql, params, [](const db::Row& r) { return r.get_opt_text(0); });
  if (!v) throw std::runtime_error(std::string(sql) + ": " + v.error().message);
  return *v;
}

}  // namespace tobrink::testing::ledger
