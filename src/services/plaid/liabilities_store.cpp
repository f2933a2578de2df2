/*
 * Replaces and lists what is owed on each linked account, through the connection the caller passes
 * in. A sync first deletes an item's rows and then inserts the fresh ones; neither function opens
 * a transaction, so the pair is atomic only inside one the caller holds. The listings join
 * accounts because a liability is stored without its user, and the account's user_id is what
 * limits them to one person.
 */
#include "services/plaid/liabilities_store.hpp"
#include "db/row_read.hpp"

namespace tobrink::services::plaid {

// The item is reached through accounts.plaid_item_id, so its account rows must still exist when
// this runs. An item with no accounts deletes nothing and is no error.
core::Result<int64_t> delete_item_liabilities(db::Connection& conn, int64_t item_pk) {
  return conn.execute(
      "DELETE FROM account_liabilities WHERE account_id IN (SELECT id FROM accounts WHERE plaid_item_id = ?1)",
      {item_pk});
}

core::Result<int64_t> insert_liabilities(db::Connection& conn, std::span<const NewLiability> rows,
                                          std::string_view synced_at) {
  auto st = conn.prepare(
      "INSERT INTO account_liabilities (account_id, type, details_json, last_synced_at) VALUES (?1, ?2, ?3, ?4)");
  if (!st) return std::unexpected(st.error());
  int64_t written = 0;
  for (const auto& r : rows) {
    // The first failing row ends the loop. Rows before it have already been executed, so the
    // caller has to roll back to avoid a partial set.
    if (auto w = st->execute({r.account_id, r.type, r.details_json, synced_at}); !w) return std::unexpected(w.error());
    ++written;
  }
  return written;
}

core::Result<std::vector<StoredLiability>> list_user_liabilities(db::Connection& conn, int64_t user_id) {
  return conn.query_all(
      "SELECT l.account_id, l.type, l.details_json, l.last_synced_at FROM account_liabilities l JOIN accounts a ON "
      "a.id = l.account_id WHERE a.user_id = ?1 ORDER BY l.last_synced_at DESC, l.account_id ASC",
      {user_id}, [](const db::Row& r) -> db::SqlResult<StoredLiability> {
        StoredLiability l;
        // The pointers stand in the SELECT's column order; changing one without the other puts
        // texts in the wrong members.
        std::string* texts[] = {&l.account_id, &l.type, &l.details_json, &l.last_synced_at};
        for (int i = 0; i < 4; ++i) {
          auto t = r.get_text(i);
          if (!t) return std::unexpected(t.error());
          *texts[i] = std::move(*t);
        }
        return l;
      });
}

core::Result<std::vector<NamedLiability>> list_user_liabilities_by_account_name(db::Connection& conn, int64_t user_id) {
  return conn.query_all("SELECT a.id, a.name, l.type, l.details_json FROM account_liabilities l JOIN accounts a ON a.id = "
                        "l.account_id WHERE a.user_id = ?1 ORDER BY a.name ASC",
                        {user_id}, [](const db::Row& r) -> db::SqlResult<NamedLiability> {
                          auto a = r.get_text(0), b = r.get_text(1), c = r.get_text(2);
                          auto d = r.get_opt_text(3);
                          // The three required texts must be checked before they are dereferenced
                          // below. Only details_json is read as optional.
                          for (auto* e : {&a, &b, &c})
                            if (!*e) return std::unexpected(e->error());
                          if (!d) return std::unexpected(d.error());
                          return NamedLiability{*a, *b, *c, *d};
                        });
}

core::Result<std::vector<StudentLoanRow>> list_user_student_loans(db::Connection& conn, int64_t user_id) {
  return conn.query_all(
      "SELECT a.id, a.name, a.current_balance_cents, l.details_json, l.last_synced_at FROM account_liabilities l JOIN "
      "accounts a ON a.id = l.account_id WHERE l.type = 'student' AND a.user_id = ?1 ORDER BY a.name ASC, a.id ASC",
      {user_id}, [](const db::Row& r) -> db::SqlResult<StudentLoanRow> {
        // Every column is read as optional, so a NULL balance stays distinct from a balance of 0.
        auto id = r.get_opt_text(0);
        auto name = r.get_opt_text(1);
        auto balance = r.get_opt_i64(2);
        auto details = r.get_opt_text(3);
        auto synced = r.get_opt_text(4);
        if (const db::SqlError* e = db::first_error(id, name, balance, details, synced)) return std::unexpected(*e);
        return StudentLoanRow{*id, *name, *balance, *details, *synced};
      });
}

}  // namespace tobrink::services::plaid
