/*
 * Holds the SQL over plaid_items, together with the reads that join it to plaid_sync_cursors and
 * accounts. Full rows become PlaidItemRow through map_item, while states and balances have
 * narrower shapes of their own. Two keys are in use, the numeric row id and the text item_id, and
 * find_item_row_id leads from the second to the first. Status changes are single UPDATE
 * statements; delete_for_remove alone opens a transaction, because its work spans several tables.
 * Functions use the caller's connection and hand database errors back as failed results.
 */
#include "services/plaid/items_store.hpp"

#include "core/clock.hpp"
#include "core/json/write.hpp"
#include "db/row_read.hpp"
#include "services/accounts/accounts.hpp"
#include "services/forecast/income.hpp"
#include "services/recurrence/bill.hpp"
#include "services/savings_goals/goals.hpp"
#include "services/transactions/ledger_store.hpp"

namespace tobrink::services::plaid {

namespace {

// Shared by the queries that use map_item. A column added here is ignored until map_item gets a
// branch for its name, as user_id is now.
constexpr const char* kItemColumns =
    "id, user_id, item_id, institution, institution_id, status, linked_at, last_synced_at, last_error_code, "
    "disconnected_at, new_accounts_available_at, created_at";
// Active items come first, then those waiting for sign-in, then disconnected ones. `linked_at IS
// NULL` is 0 for a dated row and 1 otherwise, so undated rows end their group; the id settles
// equal times. An unknown status sorts last, although status_from_text reads it as active.
constexpr const char* kItemOrder =
    "ORDER BY CASE status WHEN 'active' THEN 0 WHEN 'pending_reauth' THEN 1 WHEN 'disconnected' THEN 2 ELSE 3 END, "
    "linked_at IS NULL, linked_at DESC, id DESC";

// Sign-in conditions, tested in this order.
constexpr const char* kReauthCodes[] = {"ITEM_LOGIN_REQUIRED", "PENDING_EXPIRATION", "PENDING_DISCONNECT"};

// Columns by name, so the column list may grow.
db::SqlResult<PlaidItemRow> map_item(const db::Row& row) {
  PlaidItemRow out;
  std::optional<std::string> status;
  for (int i = 0; i < row.column_count(); ++i) {
    const std::string name = row.column_name(i);
    // Carries an error out of the `text` lambda, which cannot return from map_item itself; it is
    // checked once per column after the branches.
    db::SqlResult<void> ok{};
    auto text = [&](std::optional<std::string>& dst) {
      auto v = row.get_opt_text(i);
      if (!v) ok = std::unexpected(v.error());
      else dst = std::move(*v);
    };
    if (name == "id") {
      auto v = row.get_i64(i);
      if (!v) return std::unexpected(v.error());
      out.id = *v;
    } else if (name == "item_id" || name == "created_at") {
      auto v = row.get_text(i);
      if (!v) return std::unexpected(v.error());
      (name == "item_id" ? out.item_id : out.created_at) = std::move(*v);
    } else if (name == "institution") text(out.institution);
    else if (name == "institution_id") text(out.institution_id);
    else if (name == "status") text(status);
    else if (name == "linked_at") text(out.linked_at);
    else if (name == "last_synced_at") text(out.last_synced_at);
    else if (name == "last_error_code") text(out.last_error_code);
    else if (name == "disconnected_at") text(out.disconnected_at);
    else if (name == "new_accounts_available_at") text(out.new_accounts_available_at);
    if (!ok) return std::unexpected(ok.error());
  }
  // Converted after the loop, so the result does not depend on where the status column stands in
  // the list.
  out.status = status_from_text(status.value_or(""));
  return out;
}

}  // namespace

std::string_view status_text(PlaidItemStatus s) {
  switch (s) {
    case PlaidItemStatus::active: return "active";
    case PlaidItemStatus::pending_reauth: return "pending_reauth";
    case PlaidItemStatus::disconnected: return "disconnected";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // still warn when a new status is not handled.
  return "active";
}

// Any text other than the two names tested reads as active, so a new status must be added here as
// well as in status_text and kItemOrder.
PlaidItemStatus status_from_text(std::string_view text) {
  if (text == "disconnected") return PlaidItemStatus::disconnected;
  if (text == "pending_reauth") return PlaidItemStatus::pending_reauth;
  return PlaidItemStatus::active;
}

// The last two fields come from transactions_sync_failure, which map_item does not fill; call
// attach_transactions_sync_failures on the rows first if the reply should show them.
json::Value to_json(const PlaidItemRow& r) {
  return json::ObjectWriter{}
      .field("id", r.id)
      .field("itemId", r.item_id)
      .field("institution", r.institution)
      .field("institutionId", r.institution_id)
      .field("status", status_text(r.status))
      .field("linkedAt", r.linked_at)
      .field("lastSyncedAt", r.last_synced_at)
      .field("lastErrorCode", r.last_error_code)
      .field("disconnectedAt", r.disconnected_at)
      .field("newAccountsAvailableAt", r.new_accounts_available_at)
      .field("createdAt", r.created_at)
      .field("transactionsSyncErrorCode",
             r.transactions_sync_failure ? std::optional<std::string>(r.transactions_sync_failure->code) : std::nullopt)
      .field("transactionsSyncFailedAt", r.transactions_sync_failure ? r.transactions_sync_failure->at : std::nullopt)
      .done();
}

// Disconnected rows are dropped after mapping, by the enumeration value, and the order of the
// query survives the erasing.
core::Result<std::vector<PlaidItemRow>> list_plaid_items_for_user(db::Connection& conn, int64_t user_id,
                                                                  bool include_disconnected) {
  auto rows = conn.query_all(std::string("SELECT ") + kItemColumns + " FROM plaid_items WHERE user_id = ?1 " + kItemOrder,
                             {user_id}, map_item);
  if (!rows) return rows;
  if (!include_disconnected)
    std::erase_if(*rows, [](const PlaidItemRow& r) { return r.status == PlaidItemStatus::disconnected; });
  return rows;
}

// Works on rows already loaded: one query fetches the user's failed cursors, and each is matched
// to its row by item_id. Rows without a failure are left as they were. The nested loop costs rows
// times failures, which suits the few items of one user.
core::Result<void> attach_transactions_sync_failures(db::Connection& conn, int64_t user_id,
                                                     std::vector<PlaidItemRow>& rows) {
  struct Failed {
    std::string item_id;
    SyncFailure failure;
  };
  // The join to plaid_items is what limits the result to this user, as the cursor is matched by
  // item_id and the user filter is on the item.
  auto failed = conn.query_all(
      "SELECT c.item_id, c.last_sync_error, c.last_synced_at FROM plaid_sync_cursors c "
      "JOIN plaid_items i ON i.item_id = c.item_id WHERE i.user_id = ?1 AND c.last_sync_error <> ''",
      {user_id}, [](const db::Row& r) -> db::SqlResult<Failed> {
        auto id = r.get_text(0), code = r.get_text(1);
        auto at = r.get_opt_text(2);
        if (const db::SqlError* e = db::first_error(id, code, at)) return std::unexpected(*e);
        return Failed{*id, {*code, *at}};
      });
  if (!failed) return std::unexpected(failed.error());
  for (auto& row : rows)
    for (auto& f : *failed)
      if (f.item_id == row.item_id) row.transactions_sync_failure = f.failure;
  return {};
}

// A lighter read than map_item, with columns taken by position, so the SELECT list and the indexes
// in the callback must change together. The status stays the stored text and does not pass through
// status_from_text.
core::Result<std::vector<PlaidItemState>> list_item_states_for_user(db::Connection& conn, int64_t user_id,
                                                                     std::string_view imported_prefix) {
  // The prefix test compares the first length(?2) characters: for prefix "ab", item "abc" gives 1
  // and "xbc" gives 0. Unlike LIKE it knows no wildcards and does not fold case. An empty prefix
  // would mark each item as imported.
  return conn.query_all("SELECT id, institution, status, last_synced_at, last_error_code, new_accounts_available_at, "
                        "substr(item_id, 1, length(?2)) = ?2, (SELECT NULLIF(c.last_sync_error, '') FROM "
                        "plaid_sync_cursors c WHERE c.item_id = plaid_items.item_id) FROM plaid_items "
                        "WHERE user_id = ?1 ORDER BY id ASC",
                        {user_id, std::string(imported_prefix)}, [](const db::Row& r) -> db::SqlResult<PlaidItemState> {
                          auto id = r.get_i64(0);
                          auto inst = r.get_opt_text(1);
                          auto st = r.get_text(2);
                          auto ls = r.get_opt_text(3), le = r.get_opt_text(4), na = r.get_opt_text(5);
                          auto imported = r.get_i64(6);
                          auto tx_error = r.get_opt_text(7);
                          // Checked before the return below, which dereferences these results; the
                          // loop after it does the same for the optional texts.
                          if (const db::SqlError* e = db::first_error(id, st, imported)) return std::unexpected(*e);
                          for (auto* e : {&inst, &ls, &le, &na, &tx_error})
                            if (!*e) return std::unexpected(e->error());
                          return PlaidItemState{*id, *inst, *st, *ls, *le, *na, *imported != 0, *tx_error};
                        });
}

// An item that is missing or belongs to another user gives an empty optional, not an error, so
// callers need two checks, as remove_target does.
core::Result<std::optional<PlaidItemRow>> get_by_plaid_item_id(db::Connection& conn, int64_t user_id,
                                                                std::string_view item_id) {
  return conn.query_optional(
      std::string("SELECT ") + kItemColumns + " FROM plaid_items WHERE user_id = ?1 AND item_id = ?2",
      {user_id, item_id}, map_item);
}

namespace {
// Flattens the layers of a token lookup. A database error stays an error, while no row, a null
// column and an empty text all become an empty optional. Callers therefore cannot tell a missing
// item from an item without a token.
core::Result<std::optional<std::string>> non_empty(core::Result<std::optional<std::optional<std::string>>> v) {
  if (!v) return std::unexpected(v.error());
  if (!*v || !**v || (**v)->empty()) return std::optional<std::string>();
  return std::move(**v);
}
}  // namespace

// Takes the row id and does not check the owner, so the id must come from a lookup already limited
// to the user, as in remove_target. The value is returned as stored, still to be opened.
core::Result<std::optional<std::string>> get_access_token_ciphertext(db::Connection& conn, int64_t id) {
  return non_empty(conn.query_optional("SELECT access_token FROM plaid_items WHERE id = ?1", {id},
                                       [](const db::Row& r) { return r.get_opt_text(0); }));
}

// Puts the owner into the query itself, for an id not yet tied to the user; another user's item
// looks just like one without a token.
core::Result<std::optional<std::string>> get_access_token_ciphertext_for_user(db::Connection& conn, int64_t user_id,
                                                                               int64_t id) {
  return non_empty(conn.query_optional("SELECT access_token FROM plaid_items WHERE id = ?1 AND user_id = ?2",
                                       {id, user_id}, [](const db::Row& r) { return r.get_opt_text(0); }));
}

// Writes the value as given, so the caller must have sealed it first, as open_stored_token does.
core::Result<int64_t> replace_access_token(db::Connection& conn, int64_t id, std::string_view sealed) {
  return conn.execute("UPDATE plaid_items SET access_token = ?1 WHERE id = ?2", {sealed, id});
}

// Stores the code on the item, and asks for a new sign-in only when the code names one of
// kReauthCodes. Any other code leaves the status as it was. Both statements also set
// last_synced_at, so that column can hold the time of a failed attempt.
core::Result<int64_t> record_item_error(db::Connection& conn, std::string_view item_id, std::string_view code) {
  const std::string now = core::now_rfc3339_millis();
  bool reauth = false;
  // Looks for the name anywhere in the text, so "error: ITEM_LOGIN_REQUIRED" counts as well as the
  // bare code.
  for (const char* c : kReauthCodes)
    if (code.find(c) != std::string_view::npos) reauth = true;
  if (reauth)
    return conn.execute(
        "UPDATE plaid_items SET status = 'pending_reauth', last_error_code = ?1, last_synced_at = ?2 WHERE item_id = ?3",
        {code, now, item_id});
  return conn.execute("UPDATE plaid_items SET last_error_code = ?1, last_synced_at = ?2 WHERE item_id = ?3",
                      {code, now, item_id});
}

// Leaves last_synced_at alone, since a repaired sign-in has not fetched anything yet;
// mark_item_synced_active is the one that moves it.
core::Result<int64_t> mark_item_login_repaired(db::Connection& conn, int64_t user_id, std::string_view item_id) {
  return conn.execute(
      "UPDATE plaid_items SET status = 'active', last_error_code = NULL WHERE item_id = ?1 AND user_id = ?2",
      {item_id, user_id});
}

// Undoes mark_item_new_accounts_available, but only for an item of the given user.
core::Result<int64_t> clear_item_new_accounts_available(db::Connection& conn, int64_t user_id,
                                                         std::string_view item_id) {
  return conn.execute("UPDATE plaid_items SET new_accounts_available_at = NULL WHERE item_id = ?1 AND user_id = ?2",
                      {item_id, user_id});
}

// Clears the last error together with the status, so an earlier failure from record_item_error
// does not outlive a good sync. The item is found by item_id alone.
core::Result<int64_t> mark_item_synced_active(db::Connection& conn, std::string_view item_id, std::string_view time) {
  return conn.execute(
      "UPDATE plaid_items SET status = 'active', last_error_code = NULL, last_synced_at = ?1 WHERE item_id = ?2",
      {time, item_id});
}

// Deletes the item and detaches what refers to its accounts, all in one transaction: an error
// return leaves before the commit. The result is the number of item rows deleted, which
// remove_item turns into deletedLocal.
core::Result<int64_t> delete_for_remove(db::Connection& conn, int64_t user_id, std::string_view item_id) {
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(tx.error());
  auto pk = find_item_row_id(conn, user_id, item_id);
  if (!pk) return std::unexpected(pk.error());
  // Nothing to delete is a success with count 0; the transaction has changed nothing and is simply
  // closed.
  if (!*pk) {
    if (auto c = tx->commit(); !c) return std::unexpected(c.error());
    return int64_t(0);
  }
  // Read before the item row is deleted, because the accounts are found through that row's id.
  auto ids = accounts::user_item_account_ids(conn, user_id, **pk);
  if (!ids) return std::unexpected(ids.error());
  // Keeps each call to at most kRemoveChunk ids. If the chunk were 2, five ids would go as 2, 2
  // and 1. An item without accounts skips the loop and is still deleted.
  for (std::size_t start = 0; start < ids->size(); start += kRemoveChunk) {
    const std::size_t n = std::min(kRemoveChunk, ids->size() - start);
    // A view into `ids`, not a copy, so `ids` must stay unchanged while the loop runs.
    const std::span<const std::string> gone(ids->data() + start, n);
    if (auto r = transactions::delete_account_transactions(conn, gone); !r) return std::unexpected(r.error());
    if (auto r = savings_goals::unlink_accounts(conn, user_id, gone); !r) return std::unexpected(r.error());
    if (auto r = recurrence::unlink_accounts(conn, user_id, gone); !r) return std::unexpected(r.error());
    if (auto r = forecast::unlink_accounts(conn, user_id, gone); !r) return std::unexpected(r.error());
  }
  (void)conn.execute("DELETE FROM plaid_sync_cursors WHERE item_id = ?1", {item_id});  // best effort
  // Comes after the unlinking, so the other tables have let go of the accounts before their item
  // disappears.
  auto deleted = conn.execute("DELETE FROM plaid_items WHERE user_id = ?1 AND item_id = ?2", {user_id, item_id});
  if (!deleted) return std::unexpected(deleted.error());
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return *deleted;
}

// Finds the older, disconnected links to the same bank when a new one is made; the new item itself
// is left out. Items whose institution_id is null never match, as SQL equality with null is not
// true.
core::Result<std::vector<std::string>> list_disconnected_for_institution(db::Connection& conn, int64_t user_id,
                                                                          std::string_view institution_id,
                                                                          std::string_view new_item_id) {
  return conn.query_all(
      "SELECT item_id FROM plaid_items WHERE user_id = ?1 AND institution_id = ?2 AND status = 'disconnected' "
      "AND item_id != ?3",
      {user_id, institution_id, new_item_id}, [](const db::Row& r) { return r.get_text(0); });
}

// Returns an empty optional when the user has no such item; delete_for_remove relies on this to
// tell absence from failure.
core::Result<std::optional<int64_t>> find_item_row_id(db::Connection& conn, int64_t user_id,
                                                       std::string_view item_id) {
  return conn.query_optional("SELECT id FROM plaid_items WHERE user_id = ?1 AND item_id = ?2", {user_id, item_id},
                             [](const db::Row& r) { return r.get_i64(0); });
}

// Deliberately not limited to a user: it tells whose item this is, so the caller can compare the
// owner before writing.
core::Result<std::optional<int64_t>> find_item_owner(db::Connection& conn, std::string_view item_id) {
  return conn.query_optional("SELECT user_id FROM plaid_items WHERE item_id = ?1", {item_id},
                             [](const db::Row& r) { return r.get_i64(0); });
}

// Links an item or links it again. On conflict the token and link time are replaced, and the marks
// of disconnection and error are cleared. user_id is not in the update list, so an existing row
// keeps its owner.
core::Result<int64_t> upsert_linked_item(db::Connection& conn, int64_t user_id, std::string_view item_id,
                                          std::string_view sealed_token,
                                          const std::optional<std::string>& institution,
                                          const std::optional<std::string>& institution_id,
                                          std::string_view linked_at) {
  // COALESCE keeps the stored bank name and id when the new link brings none: a stored "Bank A"
  // with a null argument stays "Bank A", while "Bank B" replaces it.
  return conn.execute(
      "INSERT INTO plaid_items (user_id, item_id, access_token, institution, institution_id, status, linked_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 'active', ?6) ON CONFLICT(item_id) DO UPDATE SET access_token = "
      "excluded.access_token, institution = COALESCE(excluded.institution, plaid_items.institution), institution_id = "
      "COALESCE(excluded.institution_id, plaid_items.institution_id), status = 'active', linked_at = "
      "excluded.linked_at, disconnected_at = NULL, last_error_code = NULL",
      {user_id, item_id, sealed_token, institution, institution_id, linked_at});
}

// An item_id already present is left wholly untouched, so repeating an import cannot overwrite a
// linked item's token or status. As institution_id is null, list_disconnected_for_institution
// never returns such a row unless an id is set later.
core::Result<int64_t> insert_imported_item(db::Connection& conn, int64_t user_id, std::string_view item_id,
                                            std::string_view institution, std::string_view linked_at) {
  return conn.execute(
      "INSERT INTO plaid_items (user_id, item_id, access_token, institution, institution_id, status, linked_at) "
      "VALUES (?1, ?2, ?3, ?4, NULL, 'active', ?5) ON CONFLICT(item_id) DO NOTHING",
      {user_id, item_id, "", institution, linked_at});
}

// A later call overwrites the earlier time, unlike mark_item_disconnected, which keeps the first
// one.
core::Result<int64_t> mark_item_new_accounts_available(db::Connection& conn, std::string_view item_id,
                                                        std::string_view time) {
  return conn.execute("UPDATE plaid_items SET new_accounts_available_at = ?1 WHERE item_id = ?2", {time, item_id});
}

// COALESCE keeps the first disconnection time when the event is reported again. upsert_linked_item
// resets the column to null, so a disconnection after a new link gets a fresh time. The token and
// last error stay in the row.
core::Result<int64_t> mark_item_disconnected(db::Connection& conn, std::string_view item_id, std::string_view time) {
  return conn.execute("UPDATE plaid_items SET status = 'disconnected', disconnected_at = "
                      "COALESCE(disconnected_at, ?1) WHERE item_id = ?2",
                      {time, item_id});
}

namespace {
// For COUNT queries, which yield exactly one row even when nothing matches, so zero arrives as a
// value and not as a missing row.
core::Result<int64_t> count_of(db::Connection& conn, std::string_view sql, db::Params params) {
  return conn.query_row(sql, params, [](const db::Row& r) { return r.get_i64(0); });
}
}  // namespace

// Counts by exclusion, so items in pending_reauth still count as connected.
core::Result<int64_t> count_connected_items(db::Connection& conn, int64_t user_id) {
  return count_of(conn, "SELECT COUNT(*) FROM plaid_items WHERE user_id = ?1 AND status != 'disconnected'", {user_id});
}

// The inner join leaves out accounts that belong to no bank item, so those do not add to the
// figure.
core::Result<int64_t> count_accounts_of_connected_items(db::Connection& conn, int64_t user_id) {
  return count_of(conn,
                  "SELECT COUNT(*) FROM accounts a JOIN plaid_items i ON i.id = a.plaid_item_id WHERE a.user_id = ?1 AND "
                  "i.status != 'disconnected'",
                  {user_id});
}

// The bound is exclusive, and rows without a link time are not counted. Times are compared as
// text, so `since` must have the same format as linked_at. Imported items are excluded by the
// prefix test of list_item_states_for_user; an empty prefix would exclude everything.
core::Result<int64_t> count_items_linked_since(db::Connection& conn, int64_t user_id, std::string_view since,
                                                std::string_view imported_prefix) {
  return count_of(
      conn, "SELECT COUNT(*) FROM plaid_items WHERE user_id = ?1 AND linked_at > ?2 AND substr(item_id, 1, length(?3)) <> ?3",
      {user_id, since, imported_prefix});
}

// Returns the accounts switched into the totals whose item is not disconnected, in no fixed order.
// Balances stay in cents and are optional: a missing one remains empty rather than becoming 0, so
// the caller must decide how to count it.
core::Result<std::vector<AggregatedAccountBalance>> list_aggregated_account_balances(db::Connection& conn,
                                                                                      int64_t user_id) {
  return conn.query_all(
      "SELECT a.name, a.type, a.mask, a.current_balance_cents, a.available_balance_cents, i.institution "
      "FROM accounts a JOIN plaid_items i ON i.id = a.plaid_item_id "
      "WHERE a.user_id = ?1 AND a.included_in_aggregations = 1 AND i.status != 'disconnected'",
      {user_id}, [](const db::Row& row) -> db::SqlResult<AggregatedAccountBalance> {
        auto name = row.get_text(0);
        auto type = row.get_text(1);
        auto mask = row.get_opt_text(2);
        auto current = row.get_opt_i64(3);
        auto available = row.get_opt_i64(4);
        auto institution = row.get_opt_text(5);
        // Checks all six reads at once, since the return below dereferences each of them.
        if (const db::SqlError* e = db::first_error(name, type, mask, current, available, institution))
          return std::unexpected(*e);
        return AggregatedAccountBalance{std::move(*name), std::move(*type),    std::move(*mask),
                                        *current,         *available,          std::move(*institution)};
      });
}

}  // namespace tobrink::services::plaid
