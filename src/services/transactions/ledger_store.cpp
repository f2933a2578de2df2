/*
 * Reads and writes the rows of transactions_raw. Bulk reads either give out a cursor that steps
 * its statement one row per call or push rows into a callback, so a long ledger need not be held
 * whole here. Synced rows are upserted and later flagged as removed, while imported rows go
 * through a prepared insert. Columns are read by position, so a SELECT list and the code that maps
 * it must change together. The last functions turn SQL errors into core::Status; the earlier ones
 * pass them on unchanged.
 */
#include "services/transactions/ledger_store.hpp"

#include "db/in_list.hpp"
#include "db/row_read.hpp"

namespace tobrink::services::transactions {

namespace {

// Has to end inside its WHERE clause, because the newest-rows query appends further conditions
// straight after this text.
constexpr const char* kLiveRowsSql =
    "SELECT id, merchant_name, raw_description, amount_cents, plaid_category, plaid_subcategory, account_id, date "
    "FROM transactions_raw WHERE user_id = ?1 AND removed = 0";
// This fragment and the two below end in a bare question mark; the parameter number is appended
// when the statement is built.
constexpr const char* kWindowStart = " AND date >= ?";
constexpr const char* kWindowEnd = " AND date <= ?";
// The id breaks ties between rows of the same date, so the limit cuts at the same place on each
// run.
constexpr const char* kNewestTail = " ORDER BY date DESC, id ASC LIMIT ?";

constexpr const char* kDescribedRowsSql =
    "SELECT id, plaid_category, plaid_subcategory, merchant_name, raw_description FROM transactions_raw "
    "WHERE user_id = ?1 AND removed = 0";
constexpr const char* kTextsHead =
    "SELECT id, merchant_name, raw_description FROM transactions_raw WHERE user_id = ?1 AND id IN (";
// Ids bound to one read of the texts: far below SQLite's limit on bound parameters.
constexpr std::size_t kTextsChunk = 500;

constexpr const char* kLiveSql = "SELECT 1 FROM transactions_raw WHERE id = ?1 AND removed = 0";
// On a conflict user_id and first_seen_at are left out of the update, so the stored owner and
// first sighting survive a resync. Setting removed to 0 brings back a row that was retired
// earlier. On a first insert ?15 fills both timestamps.
constexpr const char* kUpsertSyncedSql =
    "INSERT INTO transactions_raw (id, user_id, item_id, account_id, plaid_category, plaid_subcategory, amount_cents, "
    "iso_currency_code, date, posted_date, merchant_name, raw_description, pending, pending_transaction_id, removed, "
    "first_seen_at, last_synced_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 0, ?15, ?15) "
    "ON CONFLICT(id) DO UPDATE SET item_id = excluded.item_id, account_id = excluded.account_id, plaid_category = "
    "excluded.plaid_category, plaid_subcategory = excluded.plaid_subcategory, amount_cents = excluded.amount_cents, "
    "iso_currency_code = excluded.iso_currency_code, date = excluded.date, posted_date = excluded.posted_date, "
    "merchant_name = excluded.merchant_name, raw_description = excluded.raw_description, pending = excluded.pending, "
    "pending_transaction_id = excluded.pending_transaction_id, removed = 0, last_synced_at = excluded.last_synced_at";
// The row stays in the table with its flag set, and last_synced_at then holds the time of the
// removal.
constexpr const char* kRetireSql = "UPDATE transactions_raw SET removed = 1, last_synced_at = ?1 WHERE id = ?2";
// Matching item_id as well means an id stored under another item changes nothing.
constexpr const char* kRemoveItemRowSql =
    "UPDATE transactions_raw SET removed = 1, last_synced_at = ?1 WHERE id = ?2 AND item_id = ?3";
constexpr const char* kDeleteAccountsHead = "DELETE FROM transactions_raw WHERE account_id IN (";
constexpr std::size_t kDeleteChunk = 500;

// When ?3 is NULL the last condition holds for any account; otherwise it narrows the rows to that
// one.
constexpr const char* kImportedRowsSql =
    "SELECT account_id, date, amount_cents, raw_description FROM transactions_raw WHERE user_id = ?1 AND item_id = ?2 "
    "AND removed = 0 AND account_id IS NOT NULL AND (?3 IS NULL OR account_id = ?3)";
// There is no conflict clause, so an id already in the table makes the insert fail instead of
// overwriting the row. Subcategory and posted date stay NULL, and ?10 fills both timestamps.
constexpr const char* kInsertImportedSql =
    "INSERT INTO transactions_raw (id, user_id, item_id, account_id, plaid_category, plaid_subcategory, amount_cents, "
    "iso_currency_code, date, posted_date, merchant_name, raw_description, pending, removed, first_seen_at, "
    "last_synced_at) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, 'USD', ?7, NULL, ?8, ?9, 0, 0, ?10, ?10)";

// Reads all eight columns first and checks them together; the values may be dereferenced and moved
// only after first_error has found nothing.
db::SqlResult<LiveRow> map_live_row(const db::Row& r) {
  auto id = r.get_text(0);
  auto merchant = r.get_opt_text(1);
  auto raw = r.get_opt_text(2);
  auto amount = r.get_i64(3);
  auto category = r.get_opt_text(4);
  auto subcategory = r.get_opt_text(5);
  auto account = r.get_text(6);
  auto date = r.get_text(7);
  if (const db::SqlError* e = db::first_error(id, merchant, raw, amount, category, subcategory, account, date))
    return std::unexpected(*e);
  return LiveRow{std::move(*id),       std::move(*merchant),    std::move(*raw),     *amount,
                 std::move(*category), std::move(*subcategory), std::move(*account), std::move(*date)};
}

}  // namespace

// Prepares and binds without stepping, so the first row is read by the first call of next(). The
// statement moves into the returned cursor, which owns it from then on.
db::SqlResult<LiveRows> LiveRows::all(db::Connection& conn, int64_t user_id) {
  auto st = conn.prepare(kLiveRowsSql);
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind({user_id}); !b) return std::unexpected(b.error());
  return LiveRows(std::move(*st));
}

// Either bound may be missing, and parameter numbers follow what is present. With only an end date
// the user is ?1, the end ?2 and the limit ?3; with both dates the limit becomes ?4. Both bounds
// are inclusive.
db::SqlResult<LiveRows> LiveRows::newest(db::Connection& conn, int64_t user_id, const std::optional<std::string>& start,
                                         const std::optional<std::string>& end, int64_t limit) {
  // Fixed fragments only; every value is bound.
  std::string sql = kLiveRowsSql;
  std::vector<db::Param> params{user_id};
  // The value is pushed before the number is taken, so params.size() is already the position of
  // the new parameter; the user id holds position 1.
  auto placeholder = [&](const char* fragment, db::Param value) {
    params.push_back(value);
    sql += fragment + std::to_string(params.size());
  };
  if (start) placeholder(kWindowStart, *start);
  if (end) placeholder(kWindowEnd, *end);
  // Must be the last fragment, since no further condition can follow ORDER BY and LIMIT. SQLite
  // treats a negative limit as no limit, and 0 gives no rows.
  placeholder(kNewestTail, limit);
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(params); !b) return std::unexpected(b.error());
  return LiveRows(std::move(*st));
}

// Three outcomes: an error, an empty optional once the rows have run out, or the next row. A row
// that cannot be mapped is returned as an error, not skipped.
db::SqlResult<std::optional<LiveRow>> LiveRows::next() {
  auto s = st_.step();
  if (!s) return std::unexpected(s.error());
  if (!*s) return std::optional<LiveRow>{};
  auto row = map_live_row(st_.row());
  if (!row) return std::unexpected(row.error());
  return std::optional<LiveRow>(std::move(*row));
}

// The callback ends the read early by returning false, which counts as success. Each row is built
// anew and passed by mutable reference, so the callback may move its texts out.
db::SqlResult<void> for_each_live_described_row(db::Connection& conn, int64_t user_id,
                                                const std::function<bool(DescribedRow&)>& fn) {
  auto st = conn.prepare(kDescribedRowsSql);
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind({user_id}); !b) return std::unexpected(b.error());
  while (true) {
    auto s = st->step();
    if (!s) return std::unexpected(s.error());
    if (!*s) return {};
    const db::Row r = st->row();
    auto id = r.get_text(0);
    auto category = r.get_opt_text(1);
    auto subcategory = r.get_opt_text(2);
    auto merchant = r.get_opt_text(3);
    auto raw = r.get_opt_text(4);
    // One unreadable row is passed over so that it does not end the whole read; a failing step
    // above still does.
    if (db::first_error(id, category, subcategory, merchant, raw)) continue;
    DescribedRow row{std::move(*id), std::move(*category), std::move(*subcategory), std::move(*merchant),
                     std::move(*raw)};
    if (!fn(row)) return {};
  }
}

// Splits the ids into chunks: 1,200 ids run three queries of 500, 500 and 200. Ids that are
// unknown or belong to another user are simply absent from the map, and removed rows are included.
// An empty list runs no query.
db::SqlResult<std::unordered_map<std::string, RowTexts>> row_texts(db::Connection& conn, int64_t user_id,
                                                                   std::span<const std::string_view> ids) {
  std::unordered_map<std::string, RowTexts> out;
  for (std::size_t from = 0; from < ids.size(); from += kTextsChunk) {
    const std::size_t n = std::min(kTextsChunk, ids.size() - from);
    std::string sql = kTextsHead;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) sql += ',';
      // Numbering starts at 2 because ?1 is the user id: three ids give ?2, ?3 and ?4, matching
      // the order in which params is filled below.
      sql += "?" + std::to_string(i + 2);
    }
    sql += ')';
    auto st = conn.prepare(sql);
    if (!st) return std::unexpected(st.error());
    std::vector<db::Param> params{user_id};
    for (std::size_t i = 0; i < n; ++i) params.push_back(ids[from + i]);
    if (auto b = st->bind(params); !b) return std::unexpected(b.error());
    while (true) {
      auto step = st->step();
      if (!step) return std::unexpected(step.error());
      if (!*step) break;
      const db::Row r = st->row();
      auto id = r.get_text(0);
      auto merchant = r.get_opt_text(1);
      auto raw = r.get_opt_text(2);
      if (const db::SqlError* e = db::first_error(id, merchant, raw)) return std::unexpected(*e);
      // An id repeated in a later chunk is read again, and emplace then keeps the entry already
      // there.
      out.emplace(std::move(*id), RowTexts{std::move(*merchant), std::move(*raw)});
    }
  }
  return out;
}

// A removed row and an unknown id both give false. The owner is not looked at here.
db::SqlResult<bool> is_live_transaction(db::Connection& conn, std::string_view id) {
  auto found = conn.query_optional(kLiveSql, {id}, [](const db::Row&) { return true; });
  if (!found) return std::unexpected(found.error());
  return found->has_value();
}

// The values are listed in the order of the statement's parameters, with now as the fifteenth; a
// new column has to be added at the same position in both.
db::SqlResult<void> upsert_synced_transaction(db::Connection& conn, const SyncedRow& t, std::string_view now) {
  auto n = conn.execute(kUpsertSyncedSql, {t.id, t.user_id, t.item_id, t.account_id, t.plaid_category,
                                           t.plaid_subcategory, t.amount_cents, t.currency, t.date, t.posted_date,
                                           t.merchant_name, t.raw_description, t.pending ? 1 : 0,
                                           t.pending_transaction_id, now});
  if (!n) return std::unexpected(n.error());
  return {};
}

// The number of changed rows is dropped, so an unknown id also counts as success.
db::SqlResult<void> retire_transaction(db::Connection& conn, std::string_view id, std::string_view now) {
  auto n = conn.execute(kRetireSql, {now, id});
  if (!n) return std::unexpected(n.error());
  return {};
}

// Passes on the count from execute, so the caller can tell whether a row matched. A row that is
// already removed still matches and gets a new last_synced_at.
db::SqlResult<int64_t> remove_item_transaction(db::Connection& conn, std::string_view id, std::string_view item_id,
                                               std::string_view now) {
  return conn.execute(kRemoveItemRowSql, {now, id, item_id});
}

// Deletes rows for good, unlike the removals above, and runs nothing for an empty list. Each chunk
// is its own statement and no transaction is opened here, so undoing earlier chunks after a later
// failure depends on a transaction around the call.
db::SqlResult<void> delete_account_transactions(db::Connection& conn, std::span<const std::string> account_ids) {
  for (std::size_t start = 0; start < account_ids.size(); start += kDeleteChunk) {
    const std::size_t n = std::min(kDeleteChunk, account_ids.size() - start);
    std::vector<db::Param> chunk;
    chunk.reserve(n);
    for (std::size_t i = 0; i < n; ++i) chunk.emplace_back(account_ids[start + i]);
    if (auto r = db::run_bound(conn, kDeleteAccountsHead + db::placeholders(n) + ")", chunk); !r)
      return std::unexpected(r.error());
  }
  return {};
}

// The views passed to the callback hold only during that call; a callback that keeps the texts
// must copy them.
db::SqlResult<void> for_each_imported_row(
    db::Connection& conn, int64_t user_id, std::string_view item_id, const std::optional<std::string>& only_account,
    const std::function<void(std::string_view account, std::string_view date, int64_t cents,
                             std::string_view description)>& fn) {
  auto st = conn.prepare(kImportedRowsSql);
  if (!st) return std::unexpected(st.error());
  return st->for_each({user_id, item_id, only_account}, [&](const db::Row& r) {
    auto account = r.get_text(0);
    auto date = r.get_text(1);
    auto cents = r.get_i64(2);
    auto description = r.get_opt_text(3);
    // Rows with an unreadable column or a NULL description are skipped without an error; an empty
    // description is still passed on.
    if (!account || !date || !cents || !description || !*description) return;
    fn(*account, *date, *cents, **description);
  });
}

// Prepares the insert once, so that add() can run the same statement for many rows.
db::SqlResult<ImportedRowWriter> ImportedRowWriter::open(db::Connection& conn) {
  auto st = conn.prepare(kInsertImportedSql);
  if (!st) return std::unexpected(st.error());
  return ImportedRowWriter(std::move(*st));
}

db::SqlResult<void> ImportedRowWriter::add(std::string_view id, int64_t user_id, std::string_view item_id,
                                           std::string_view account_id, const std::optional<std::string>& category,
                                           int64_t cents, std::string_view date, std::string_view merchant,
                                           std::string_view description, std::string_view now) {
  auto n = st_.execute({id, user_id, item_id, account_id, category, cents, date, merchant, description, now});
  if (!n) return std::unexpected(n.error());
  return {};
}

// Gives the owner without judging it: an empty optional means there is no such row, and removed
// rows are found too.
core::Result<std::optional<int64_t>> transaction_owner(db::Connection& conn, std::string_view transaction_id) {
  auto owner = conn.query_optional("SELECT user_id FROM transactions_raw WHERE id = ?1", {transaction_id},
                                   [](const db::Row& r) { return r.get_i64(0); });
  if (!owner) return std::unexpected(db::to_status(owner.error()));
  return *owner;
}

// An unknown id, another user's row and, with live_only, a removed row all give an empty optional
// instead of an error.
core::Result<std::optional<LedgerTxn>> read_user_transaction(db::Connection& conn, int64_t user_id,
                                                             std::string_view transaction_id, bool live_only) {
  static constexpr const char* kLive =
      "SELECT id, account_id, amount_cents, date, merchant_name, raw_description FROM transactions_raw WHERE user_id = "
      "?1 AND id = ?2 AND removed = 0";
  static constexpr const char* kAny =
      "SELECT id, account_id, amount_cents, date, merchant_name, raw_description FROM transactions_raw WHERE user_id = "
      "?1 AND id = ?2";
  auto row = conn.query_optional(live_only ? kLive : kAny, {user_id, transaction_id},
                                 [](const db::Row& r) -> db::SqlResult<LedgerTxn> {
                                   auto id = r.get_text(0);
                                   auto account = r.get_text(1);
                                   auto amount = r.get_i64(2);
                                   auto date = r.get_text(3);
                                   auto merchant = r.get_opt_text(4);
                                   auto raw = r.get_opt_text(5);
                                   if (const db::SqlError* e = db::first_error(id, account, amount, date, merchant, raw))
                                     return std::unexpected(*e);
                                   return LedgerTxn{std::move(*id),       std::move(*account),  *amount,
                                                    std::move(*date),     std::move(*merchant), std::move(*raw)};
                                 });
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

// MIN without GROUP BY returns one row even when nothing matches, so a user without live rows
// gives a row holding NULL. That reaches the caller as an empty optional through the last return.
core::Result<std::optional<std::string>> first_transaction_date(db::Connection& conn, int64_t user_id) {
  auto first = conn.query_optional(
      "SELECT MIN(date) FROM transactions_raw WHERE user_id = ?1 AND COALESCE(removed, 0) = 0", {user_id},
      [](const db::Row& r) { return r.get_opt_text(0); });
  if (!first) return std::unexpected(db::to_status(first.error()));
  if (!*first) return std::optional<std::string>{};
  return std::move(**first);
}

// The comparison is strict, so rows dated on the day itself are left out, while removed rows are
// counted.
core::Result<int64_t> count_transactions_after(db::Connection& conn, int64_t user_id, std::string_view day) {
  auto n = conn.query_row("SELECT COUNT(*) FROM transactions_raw WHERE user_id = ?1 AND date > ?2", {user_id, day},
                          [](const db::Row& r) { return r.get_i64(0); });
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n;
}

}  // namespace tobrink::services::transactions
