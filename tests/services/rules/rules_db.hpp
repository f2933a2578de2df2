// A database at the current schema (through the migration runner's test hook) for
// the rule and categorisation tests, with the local user in place and seeding
// helpers for items, accounts, transactions and overlays; and an IPC harness whose
// dbHandle holds such a database.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "db/db_handle.hpp"
#include "db/local_user.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "support/ipc.hpp"

namespace tobrink::testing::rules {

// Throws because the helpers run in constructors and value-returning functions, where gtest's
// fatal ASSERT macros do not compile.
inline void must(const db::SqlResult<int64_t>& r, const std::string& what) {
  if (!r) throw std::runtime_error(what + ": " + r.error().message);
}

inline db::Connection schema_db() {
  auto conn = db::Connection::open_in_memory();
  if (!conn) throw std::runtime_error(conn.error().message);
  if (!conn->execute_batch("PRAGMA foreign_keys = ON;")) throw std::runtime_error("foreign keys");
  static const std::array<unsigned char, 32> key{};
  auto migrated = db::migrate_up_to(*conn, db::MigrationContext{key, std::nullopt}, db::kLatestSchemaVersion);
  if (!migrated) throw std::runtime_error(migrated.error().message());
  return std::move(*conn);
}

// Only the id has to be given; the other defaults fit the rows made by standard_accounts. The item
// is not derived from the account, so a transaction on "acct-b" needs item set to "item-b" as
// well.
struct Txn {
  std::string id;
  std::string account = "acct-a";
  int64_t amount_cents = 1000;
  std::string date = "2026-03-01";
  std::optional<std::string> merchant;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::optional<std::string> subcategory;
  std::optional<std::string> item = "item-a";
  int64_t user = 1;
  bool removed = false;
};

struct Overlay {
  std::string txn;
  std::optional<std::string> user_category;
  std::optional<std::string> categorized_by;
  int64_t excluded = 0;
  int64_t is_transfer = 0;
  std::optional<std::string> note;
  std::optional<std::string> rule_id;
  std::optional<std::string> partner;
};

// The local user (1) with items "item-a" and "item-b", an account under each
// ("acct-a", "acct-b") and a left-out account "acct-out" under item-a.
class Seeder {
 public:
  // Keeps a reference, so the connection must outlive the seeder.
  explicit Seeder(db::Connection& c) : c_(c) {}

  // Gets or creates, so a fixture may call it before standard_accounts calls it again and both
  // work with the same user.
  int64_t local_user() {
    auto id = db::get_or_create_user(c_);
    if (!id) throw std::runtime_error(id.error().message);
    return *id;
  }

  int64_t other_user() {
    must(c_.execute("INSERT INTO users (email, password) VALUES ('other@example.invalid', '')"), "user");
    return c_.last_insert_rowid();
  }

  // Returns the row id, not the item_id text. Accounts link to an item by this row id, while
  // transactions carry the text, so the two must not be swapped.
  int64_t item(int64_t user, const std::string& item_id) {
    must(c_.execute("INSERT INTO plaid_items (user_id, item_id, access_token) VALUES (?1, ?2, 'tok')", {user, item_id}),
         "item");
    return c_.last_insert_rowid();
  }

  void account(const std::string& id, int64_t user, int64_t item_row, bool included = true) {
    must(c_.execute("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, included_in_aggregations) "
                    "VALUES (?1, ?2, ?3, 'Acct', 'depository', ?4)",
                    {id, user, item_row, included ? 1 : 0}),
         "account");
  }

  void standard_accounts() {
    const int64_t user = local_user();
    const int64_t a = item(user, "item-a");
    const int64_t b = item(user, "item-b");
    account("acct-a", user, a);
    account("acct-b", user, b);
    account("acct-out", user, a, false);
  }

  void txn(const Txn& t) {
    must(c_.execute("INSERT INTO transactions_raw (id, user_id, item_id, account_id, plaid_category, "
                    "plaid_subcategory, amount_cents, date, merchant_name, raw_description, removed, first_seen_at, "
                    "last_synced_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                    "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')",
                    {t.id, t.user, t.item, t.account, t.category, t.subcategory, t.amount_cents, t.date, t.merchant,
                     t.description, t.removed ? 1 : 0}),
         "transaction " + t.id);
  }

  // tax_category is not among the inserted columns and keeps its schema default. The fixed
  // updated_at lets a test tell a later write from the seeded row.
  void overlay(const Overlay& o) {
    must(c_.execute("INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, excluded, "
                    "is_transfer, user_note, categorized_by_rule_id, transfer_partner_id, updated_at) VALUES (?1, ?2, "
                    "?3, ?4, ?5, ?6, ?7, ?8, '2026-01-01T00:00:00.000Z')",
                    {o.txn, o.user_category, o.categorized_by, o.excluded, o.is_transfer, o.note, o.rule_id, o.partner}),
         "overlay " + o.txn);
  }

 private:
  db::Connection& c_;
};

// One overlay as stored (all fields none when the row has no overlay).
struct StoredOverlay {
  // Separates a missing row from one whose optional columns are all NULL, which would otherwise
  // look the same.
  bool exists = false;
  std::optional<std::string> user_category, tax_category, user_note, categorized_by, rule_id, partner;
  int64_t excluded = 0, is_transfer = 0;
};

inline StoredOverlay stored_overlay(db::Connection& c, const std::string& txn) {
  auto r = c.query_optional(
      "SELECT user_category, tax_category, user_note, categorized_by, categorized_by_rule_id, transfer_partner_id, "
      "excluded, is_transfer FROM transaction_overlays WHERE transaction_id = ?1",
      {txn}, [](const db::Row& row) {
        // The values are placed by position, so the SELECT list, this initialiser and the field
        // order of StoredOverlay must change together. Each star removes only the read result; the
        // optional inside it stays, and holds nothing for NULL.
        return StoredOverlay{true,
                             *row.get_opt_text(0),
                             *row.get_opt_text(1),
                             *row.get_opt_text(2),
                             *row.get_opt_text(3),
                             *row.get_opt_text(4),
                             *row.get_opt_text(5),
                             *row.get_i64(6),
                             *row.get_i64(7)};
      });
  if (!r) throw std::runtime_error(r.error().message);
  return r->value_or(StoredOverlay{});
}

// Returns the first column of the row as an integer, so it serves any single-number query, not
// just COUNT.
inline int64_t count(db::Connection& c, const char* sql, db::Params params = {}) {
  auto r = c.query_row(sql, params, [](const db::Row& row) { return row.get_i64(0); });
  if (!r) throw std::runtime_error(std::string(sql) + ": " + r.error().message);
  return *r;
}

// Commands through the dispatcher on a database at the current schema.
class RulesIpc : public ::testing::Test {
 protected:
  // The app and the fixture share one handle, so data seeded here is what the commands see. The
  // first two stars on guard reach the slot inside the handle, the third the connection in it. The
  // lock is released when the constructor ends.
  RulesIpc() {
    h.app.manage(handle);
    auto guard = db::lock_db_handle(*handle);
    **guard = schema_db();
    Seeder(***guard).standard_accounts();
  }

  // The lock is held until fn returns. The plain auto return type drops references, so a result is
  // handed back by value and does not point into the locked database. Throws once close_db has
  // run.
  template <typename Fn>
  auto with_db(Fn&& fn) {
    auto guard = db::lock_db_handle(*handle);
    if (!guard || !**guard) throw std::runtime_error("database not open");
    return fn(***guard);
  }

  // Empties the slot but leaves the handle managed by the app, so commands can be tried with no
  // database open.
  void close_db() {
    auto guard = db::lock_db_handle(*handle);
    (**guard).reset();
  }

  Reply call(const std::string& command, const std::string& payload = "{}") { return h.call(command, payload); }

  IpcHarness h;
  std::shared_ptr<db::DbHandle> handle = std::make_shared<db::DbHandle>();
};

}  // namespace tobrink::testing::rules
