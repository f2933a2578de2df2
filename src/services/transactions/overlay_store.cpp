/*
 * Keeps the transaction_overlays table, which lays a category, notes, exclusion and transfer flags
 * and links to bills, events and goals over the rows of transactions_raw. Writes for one
 * transaction are mostly upserts that name just the columns they own, so the rest of an existing
 * overlay survives them. The bulk passes instead gather their rows in a temp table of the
 * connection: open empties it, add fills it, set-wide statements read it, and the destructor
 * empties it again. Overlays for newly inserted transactions go through a buffered many-row insert
 * that ends with flush, or with remove to take them back. Throughout, categorized_by and
 * categorized_by_rule_id say who holds a category, and the category passes leave a user's or a
 * specific rule's choice alone.
 */
#include "services/transactions/overlay_store.hpp"

#include <algorithm>

#include <functional>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "db/in_list.hpp"
#include "db/row_read.hpp"

namespace tobrink::services::transactions {

namespace {

// In the SET list the qualifier `excluded.` means the incoming row, so `excluded =
// excluded.excluded` copies that row's column of the same name. Columns not named here, such as
// is_transfer, rule_applied_at and the links, keep their values on a conflict.
constexpr const char* kOverlayUpsertSql =
    "INSERT INTO transaction_overlays (transaction_id, user_category, tax_category, user_note, excluded, "
    "categorized_by, categorized_by_rule_id, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(transaction_id) DO UPDATE SET user_category = excluded.user_category, tax_category = "
    "excluded.tax_category, user_note = excluded.user_note, excluded = excluded.excluded, categorized_by = "
    "excluded.categorized_by, categorized_by_rule_id = excluded.categorized_by_rule_id, updated_at = "
    "excluded.updated_at";

// A rule's write also records when it fired (?8, the run's time).
constexpr const char* kRuleOverlayUpsertSql =
    "INSERT INTO transaction_overlays (transaction_id, user_category, tax_category, user_note, excluded, "
    "categorized_by, categorized_by_rule_id, updated_at, rule_applied_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8) "
    "ON CONFLICT(transaction_id) DO UPDATE SET user_category = excluded.user_category, tax_category = "
    "excluded.tax_category, user_note = excluded.user_note, excluded = excluded.excluded, categorized_by = "
    "excluded.categorized_by, categorized_by_rule_id = excluded.categorized_by_rule_id, updated_at = "
    "excluded.updated_at, rule_applied_at = excluded.rule_applied_at";

// Overlays marked 'rule' without a rule id, as the batch passes write them, are left out, and so
// are those with no rule_applied_at, since a NULL fails the >= test. The bound ?2 is inclusive,
// and the transaction id settles the order of firings that share one run's time.
constexpr const char* kRuleFiringsSql =
    "SELECT t.id, o.categorized_by_rule_id, o.rule_applied_at, t.date, t.merchant_name, t.raw_description, "
    "t.amount_cents, o.user_category FROM transaction_overlays o INNER JOIN transactions_raw t ON t.id = o.transaction_id "
    "WHERE t.user_id = ?1 AND t.removed = 0 AND o.categorized_by = 'rule' AND o.categorized_by_rule_id IS NOT NULL "
    "AND o.rule_applied_at >= ?2 ORDER BY o.rule_applied_at DESC, t.id LIMIT ?3";

}  // namespace

// Reads six neighbouring columns starting at `first`, so a query that uses it must select them in
// exactly this order: user_category, tax_category, user_note, excluded, categorized_by,
// categorized_by_rule_id.
db::SqlResult<StoredOverlay> read_stored_overlay(const db::Row& r, int first) {
  auto uc = r.get_opt_text(first);
  auto tc = r.get_opt_text(first + 1);
  auto note = r.get_opt_text(first + 2);
  auto ex = r.get_i64(first + 3);
  auto by = r.get_opt_text(first + 4);
  auto rule = r.get_opt_text(first + 5);
  // All six results must be checked before any is dereferenced below, as a failed one holds no
  // value.
  if (const db::SqlError* e = db::first_error(uc, tc, note, ex, by, rule))
    return std::unexpected(*e);
  return StoredOverlay{std::move(*uc), std::move(*tc), std::move(*note), *ex, std::move(*by), std::move(*rule)};
}

core::Result<std::optional<StoredOverlay>> find_stored_overlay(db::Connection& conn, std::string_view transaction_id) {
  return conn.query_optional(
      "SELECT user_category, tax_category, user_note, excluded, categorized_by, categorized_by_rule_id "
      "FROM transaction_overlays WHERE transaction_id = ?1",
      {transaction_id}, [](const db::Row& r) { return read_stored_overlay(r); });
}

// For a single write; a loop can prepare the statement once and use the overload that takes it.
// The changed-row count is 1 for an insert and for an update alike, so it does not tell them
// apart.
core::Result<int64_t> upsert_overlay(db::Connection& conn, std::string_view transaction_id, const StoredOverlay& o,
                                      std::string_view now) {
  // Bound by position, ?1 to ?8. All six overlay fields are replaced, an empty optional storing
  // NULL, so the caller passes the full state it wants and not just the fields that changed.
  return conn.execute(kOverlayUpsertSql, {transaction_id, o.user_category, o.tax_category, o.user_note, o.excluded,
                                          o.categorized_by, o.categorized_by_rule_id, now});
}

// Shares its SQL with the one-off upsert_overlay, so both forms write the same columns.
core::Result<db::Statement> prepare_overlay_upsert(db::Connection& conn) { return conn.prepare(kOverlayUpsertSql); }

// Takes the statement of either prepare function, as both have the same eight parameters. With the
// one from prepare_rule_overlay_upsert, `now` is stored as rule_applied_at as well as updated_at.
core::Result<int64_t> upsert_overlay(db::Statement& upsert, std::string_view transaction_id, const StoredOverlay& o,
                                      std::string_view now) {
  return upsert.execute({transaction_id, o.user_category, o.tax_category, o.user_note, o.excluded, o.categorized_by,
                         o.categorized_by_rule_id, now});
}

core::Result<db::Statement> prepare_rule_overlay_upsert(db::Connection& conn) {
  return conn.prepare(kRuleOverlayUpsertSql);
}

// `since` is compared with the stored rule_applied_at, so it must be in the format that the `now`
// of the rule writes uses.
core::Result<std::vector<RuleFiring>> list_rule_firings(db::Connection& conn, int64_t user_id, std::string_view since,
                                                        int64_t limit) {
  // The rule id and the firing time are read as required texts because the query's WHERE already
  // rules out NULL in both; merchant, description and category may be NULL and are read as
  // optional.
  return conn.query_all(kRuleFiringsSql, {user_id, since, limit}, [](const db::Row& r) -> db::SqlResult<RuleFiring> {
    auto id = r.get_text(0);
    auto rule = r.get_text(1);
    auto at = r.get_text(2);
    auto date = r.get_text(3);
    auto merchant = r.get_opt_text(4);
    auto raw = r.get_opt_text(5);
    auto amount = r.get_i64(6);
    auto category = r.get_opt_text(7);
    if (const db::SqlError* e = db::first_error(id, rule, at, date, merchant, raw, amount, category))
      return std::unexpected(*e);
    return RuleFiring{std::move(*id),  std::move(*rule), std::move(*at),     std::move(*date), std::move(*merchant),
                      std::move(*raw), *amount,          std::move(*category)};
  });
}

// The inner join limits the list to overlays whose transaction exists, belongs to the user and is
// not removed. A column that cannot be read fails the whole list, unlike the categorized walks
// further down, which pass over such a row.
core::Result<std::vector<std::pair<std::string, StoredOverlay>>> list_live_overlays(db::Connection& conn,
                                                                                     int64_t user_id) {
  return conn.query_all(
      "SELECT o.transaction_id, o.user_category, o.tax_category, o.user_note, o.excluded, o.categorized_by, "
      "o.categorized_by_rule_id FROM transaction_overlays o INNER JOIN transactions_raw t ON t.id = o.transaction_id "
      "WHERE t.user_id = ?1 AND t.removed = 0",
      {user_id}, [](const db::Row& r) -> db::SqlResult<std::pair<std::string, StoredOverlay>> {
        auto id = r.get_text(0);
        if (!id) return std::unexpected(id.error());
        // Column 0 is the transaction id, so the six overlay columns start at 1.
        auto overlay = read_stored_overlay(r, 1);
        if (!overlay) return std::unexpected(overlay.error());
        return std::pair{std::move(*id), std::move(*overlay)};
      });
}

// Bind the new id first and the old one second. transaction_id is unique, so when the new id
// already has an overlay OR IGNORE leaves both rows as they were and the statement changes 0 rows
// instead of failing.
core::Result<db::Statement> prepare_overlay_move(db::Connection& conn) {
  return conn.prepare("UPDATE OR IGNORE transaction_overlays SET transaction_id = ?1 WHERE transaction_id = ?2");
}

namespace {

// The shared head of the two walks below, which append their own WHERE; the space at its end keeps
// that word apart from the join. The LEFT JOIN keeps transactions with no overlay, whose last
// three columns then read as NULL. The column order must match read_categorized.
constexpr const char* kCategorizedColumns =
    "SELECT t.id, t.plaid_category, t.plaid_subcategory, t.merchant_name, t.raw_description, t.amount_cents, "
    "o.user_category, o.categorized_by, o.categorized_by_rule_id FROM transactions_raw t LEFT JOIN "
    "transaction_overlays o ON o.transaction_id = t.id ";

// False when a column has another type: the row is passed over.
bool read_categorized(const db::Row& r, CategorizedTransaction& row) {
  auto id = r.get_text(0);
  auto category = r.get_opt_text(1);
  auto subcategory = r.get_opt_text(2);
  auto merchant = r.get_opt_text(3);
  auto raw = r.get_opt_text(4);
  auto amount = r.get_i64(5);
  auto user_category = r.get_opt_text(6);
  auto by = r.get_opt_text(7);
  auto rule = r.get_opt_text(8);
  // `row` is not touched until every column has been read, so a failure never leaves it half
  // filled.
  if (!id || !category || !subcategory || !merchant || !raw || !amount || !user_category || !by || !rule) return false;
  // Each field is assigned anew, which makes the row whole again after a callback has moved its
  // texts out.
  row = {std::move(*id), std::move(*category), std::move(*subcategory), std::move(*merchant),
         std::move(*raw), *amount, std::move(*user_category), std::move(*by), std::move(*rule)};
  return true;
}

}  // namespace

// Steps through the rows one at a time without holding them all in memory. `fn` may move from the
// row, but must not keep a reference to it, as the same object is refilled for the next one. The
// SELECT is still open while `fn` runs, so `fn` should not change the tables it reads: SQLite does
// not define whether such changes show up in the walk.
core::Result<void> for_each_live_categorized_transaction(db::Connection& conn, int64_t user_id,
                                                         const std::function<core::Result<void>(CategorizedTransaction&)>& fn) {
  auto st = conn.prepare(std::string(kCategorizedColumns) + "WHERE t.user_id = ?1 AND t.removed = 0");
  if (!st) return std::unexpected(db::to_status(st.error()));
  if (auto b = st->bind({user_id}); !b) return std::unexpected(db::to_status(b.error()));
  CategorizedTransaction row;
  while (true) {
    auto more = st->step();
    if (!more) return std::unexpected(db::to_status(more.error()));
    if (!*more) return {};
    if (!read_categorized(st->row(), row)) continue;
    // The callback's error ends the walk at once and is handed on unchanged.
    if (auto f = fn(row); !f) return f;
  }
}

// Looks the ids up one by one with a single statement, so `fn` sees the rows in the order of
// `ids`, and twice for an id given twice. Ids that are unknown, removed or another user's are
// passed over without an error.
core::Result<void> for_each_live_categorized_transaction_of(
    db::Connection& conn, int64_t user_id, std::span<const std::string> ids,
    const std::function<core::Result<void>(CategorizedTransaction&)>& fn) {
  auto st = conn.prepare(std::string(kCategorizedColumns) + "WHERE t.id = ?1 AND t.user_id = ?2 AND t.removed = 0");
  if (!st) return std::unexpected(db::to_status(st.error()));
  CategorizedTransaction row;
  for (const auto& id : ids) {
    if (auto b = st->bind({id, user_id}); !b) return std::unexpected(db::to_status(b.error()));
    auto more = st->step();
    if (!more) return std::unexpected(db::to_status(more.error()));
    const bool found = *more && read_categorized(st->row(), row);
    // The row has been read out by now. Resetting before `fn` runs means no read is open while it
    // writes to these tables, and the statement must be reset before the next bind in any case.
    st->reset();
    if (!found) continue;
    if (auto f = fn(row); !f) return f;
  }
  return {};
}

// Collects the walk into a vector, moving each row out of the shared one. An error part-way drops
// what was gathered, so the caller gets the whole list or none of it.
core::Result<std::vector<CategorizedTransaction>> list_live_categorized_transactions(db::Connection& conn,
                                                                                     int64_t user_id) {
  std::vector<CategorizedTransaction> rows;
  auto walked = for_each_live_categorized_transaction(conn, user_id, [&](CategorizedTransaction& t) -> core::Result<void> {
    rows.push_back(std::move(t));
    return {};
  });
  if (!walked) return std::unexpected(walked.error());
  return rows;
}

// Writes the category unless someone else holds it. It applies where there is no overlay, where
// categorized_by is NULL (say, an overlay that only links a bill), or where an earlier pass wrote
// 'rule' without a rule id. An overlay marked 'user', or one that carries a rule id, stays as it
// is and the result is 0.
core::Result<int64_t> set_rule_category_if_unclaimed(db::Connection& conn, std::string_view transaction_id,
                                                      std::string_view category, std::string_view now) {
  // The separate IS NULL test is needed because NULL != 'user' is NULL in SQL, not true, and would
  // shut out overlays that have no categorizer.
  return conn.execute(
      "INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, updated_at) VALUES (?1, ?2, "
      "'rule', ?3) ON CONFLICT(transaction_id) DO UPDATE SET user_category = excluded.user_category, categorized_by = "
      "'rule', updated_at = excluded.updated_at WHERE transaction_overlays.categorized_by IS NULL OR "
      "(transaction_overlays.categorized_by != 'user' AND transaction_overlays.categorized_by_rule_id IS NULL)",
      {transaction_id, category, now});
}

namespace {
// A temp table belongs to its connection, so all pass batches of one connection share it. Only one
// may be in use at a time: opening a second would empty the rows of the first.
constexpr const char* kPassTableDdl =
    "CREATE TEMP TABLE IF NOT EXISTS overlay_pass_rows (transaction_id TEXT NOT NULL, category TEXT)";
// Emptied and not dropped, so the table stays for the connection's next batch, whose create
// statement then does nothing.
constexpr const char* kPassTableEmpty = "DELETE FROM temp.overlay_pass_rows";
}  // namespace

// The order matters: the table must exist before the insert can be prepared against it, and it is
// emptied first so that rows left by an earlier batch do not join this one.
core::Result<OverlayPassBatch> OverlayPassBatch::open(db::Connection& conn) {
  if (auto c = conn.execute(kPassTableDdl); !c) return std::unexpected(db::to_status(c.error()));
  if (auto c = conn.execute(kPassTableEmpty); !c) return std::unexpected(db::to_status(c.error()));
  // No key: each pass adds a transaction once, and rows appended cost least.
  auto insert = conn.prepare("INSERT INTO temp.overlay_pass_rows (transaction_id, category) VALUES (?1, ?2)");
  if (!insert) return std::unexpected(db::to_status(insert.error()));
  return OverlayPassBatch(conn, std::move(*insert));
}

// Taking the connection from `other` leaves it null there, so the destructor of the moved-from
// batch does not empty the table that this one is still filling.
OverlayPassBatch::OverlayPassBatch(OverlayPassBatch&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), insert_(std::move(other.insert_)), rows_(other.rows_) {}

OverlayPassBatch::~OverlayPassBatch() {
  if (conn_) (void)conn_->execute(kPassTableEmpty);  // a failure leaves rows the next open empties
}

// The category may be left out when the batch is used for card payments, as those statements read
// just the ids.
core::Result<void> OverlayPassBatch::add(std::string_view transaction_id, std::optional<std::string_view> category) {
  db::Param cat = category ? db::Param(*category) : db::Param(nullptr);
  if (auto r = insert_.execute({transaction_id, cat}); !r) return std::unexpected(db::to_status(r.error()));
  // Counted after the insert has succeeded, so rows_ equals the rows this batch has put in the
  // table.
  ++rows_;
  return {};
}

// The set-wide form of set_rule_category_if_unclaimed, with the same guard on who holds the
// category. Each row must have been added with a category, because a NULL one would be written
// too, marked 'rule'.
core::Result<int64_t> OverlayPassBatch::apply_rule_categories(std::string_view now) {
  if (rows_ == 0) return 0;
  // The WHERE true keeps SQLite from reading ON CONFLICT as a join's ON.
  auto r = conn_->execute(
      "INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, updated_at) SELECT "
      "transaction_id, category, 'rule', ?1 FROM temp.overlay_pass_rows WHERE true ON CONFLICT(transaction_id) DO "
      "UPDATE SET user_category = excluded.user_category, categorized_by = 'rule', updated_at = excluded.updated_at "
      "WHERE transaction_overlays.categorized_by IS NULL OR (transaction_overlays.categorized_by != 'user' AND "
      "transaction_overlays.categorized_by_rule_id IS NULL)",
      {now});
  if (!r) return std::unexpected(db::to_status(r.error()));
  // The number of rows offered, not of rows changed: with 10 added, 3 of them held by the user,
  // this gives 10.
  return rows_;
}

// Expects the batch to hold all of the user's card payments, and resets each live overlay that a
// rule marked as one but that is not among them. Call it after the last add, since a payment not
// yet added would lose its flags.
core::Result<int64_t> OverlayPassBatch::clear_card_payment_flags_not_in_batch(int64_t user_id, std::string_view now) {
  // There is no early return for an empty batch, as that means no card payments are left and every
  // such mark of the user goes. NOT IN works here because the temp table's id is NOT NULL; a
  // single NULL in the list would make the test match nothing.
  auto r = conn_->execute(
      "UPDATE transaction_overlays SET excluded = 0, is_transfer = 0, user_category = NULL, categorized_by = NULL, "
      "updated_at = ?2 WHERE categorized_by = 'rule' AND user_category = 'Credit Card Payment' AND transaction_id IN "
      "(SELECT id FROM transactions_raw WHERE user_id = ?1 AND removed = 0) AND transaction_id NOT IN (SELECT "
      "transaction_id FROM temp.overlay_pass_rows)",
      {user_id, now});
  if (!r) return std::unexpected(db::to_status(r.error()));
  return *r;
}

// Marks the batch's transactions as excluded transfers. Ids of another user's transactions fall
// out in the join on user_id, and overlays held by the user are not touched.
core::Result<int64_t> OverlayPassBatch::flag_card_payments(int64_t user_id, std::string_view now) {
  if (rows_ == 0) return 0;
  // Overlays that already have both flags are filtered out, so their updated_at stands still and
  // the count covers real changes only. One with excluded = 1 and is_transfer = 0 is still taken.
  // IS NOT 'user' is true for NULL as well, which != would not be. A category already present is
  // kept; 'Credit Card Payment' fills in just for a missing one.
  auto r = conn_->execute(
      "INSERT INTO transaction_overlays (transaction_id, user_category, excluded, is_transfer, categorized_by, "
      "updated_at) SELECT p.transaction_id, 'Credit Card Payment', 1, 1, 'rule', ?2 FROM temp.overlay_pass_rows p "
      "JOIN transactions_raw t ON t.id = p.transaction_id AND t.user_id = ?1 LEFT JOIN transaction_overlays o ON "
      "o.transaction_id = p.transaction_id WHERE o.transaction_id IS NULL OR (o.categorized_by IS NOT 'user' AND NOT "
      "(COALESCE(o.excluded, 0) = 1 AND COALESCE(o.is_transfer, 0) = 1)) ON CONFLICT(transaction_id) DO UPDATE SET "
      "user_category = COALESCE(transaction_overlays.user_category, 'Credit Card Payment'), excluded = 1, "
      "is_transfer = 1, categorized_by = CASE WHEN transaction_overlays.categorized_by = 'user' THEN "
      "transaction_overlays.categorized_by ELSE 'rule' END, updated_at = ?2",
      {user_id, now});
  if (!r) return std::unexpected(db::to_status(r.error()));
  return *r;
}

namespace {
// Each row carries both verdicts on a transaction, its category and whether it is a card payment.
// A batch can therefore cover a chosen set of transactions: `card = 0` says a row was looked at
// and is no payment, where the pass batch has to infer that from absence.
constexpr const char* kScopeTableDdl =
    "CREATE TEMP TABLE IF NOT EXISTS overlay_scope_rows (transaction_id TEXT NOT NULL, category TEXT, card INTEGER "
    "NOT NULL)";
constexpr const char* kScopeTableEmpty = "DELETE FROM temp.overlay_scope_rows";
}  // namespace

// The same steps as OverlayPassBatch::open but on a table of its own, so one batch of each kind
// can be open on a connection at the same time.
core::Result<OverlayScopeBatch> OverlayScopeBatch::open(db::Connection& conn) {
  if (auto c = conn.execute(kScopeTableDdl); !c) return std::unexpected(db::to_status(c.error()));
  if (auto c = conn.execute(kScopeTableEmpty); !c) return std::unexpected(db::to_status(c.error()));
  auto insert =
      conn.prepare("INSERT INTO temp.overlay_scope_rows (transaction_id, category, card) VALUES (?1, ?2, ?3)");
  if (!insert) return std::unexpected(db::to_status(insert.error()));
  return OverlayScopeBatch(conn, std::move(*insert));
}

// As with the pass batch, the source loses its connection so that its destructor leaves the shared
// table alone. The counters come along because they decide which later steps run.
OverlayScopeBatch::OverlayScopeBatch(OverlayScopeBatch&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      insert_(std::move(other.insert_)),
      categories_(other.categories_),
      cards_(other.cards_) {}

OverlayScopeBatch::~OverlayScopeBatch() {
  if (conn_) (void)conn_->execute(kScopeTableEmpty);  // a failure leaves rows the next open empties
}

// Add a transaction even when it has neither a category nor a card payment: its row with card = 0
// is what lets clear_stale_card_payment_flags take back an old mark.
core::Result<void> OverlayScopeBatch::add(std::string_view transaction_id, std::optional<std::string_view> category,
                                          bool card_payment) {
  db::Param cat = category ? db::Param(*category) : db::Param(nullptr);
  if (auto r = insert_.execute({transaction_id, cat, card_payment ? 1 : 0}); !r)
    return std::unexpected(db::to_status(r.error()));
  // The two counts are independent, as one row may add to both; each lets its own statement be
  // skipped when it has nothing to do.
  if (category) ++categories_;
  if (card_payment) ++cards_;
  return {};
}

// Run this before apply_rule_categories. Were a stale payment given the category 'Dining' first,
// it would no longer match 'Credit Card Payment' here and would stay excluded. Only the ids in the
// batch are touched and no user is checked, so the caller must add the right user's transactions.
core::Result<int64_t> OverlayScopeBatch::clear_stale_card_payment_flags(std::string_view now) {
  auto r = conn_->execute(
      "UPDATE transaction_overlays SET excluded = 0, is_transfer = 0, user_category = NULL, categorized_by = NULL, "
      "updated_at = ?1 WHERE categorized_by = 'rule' AND user_category = 'Credit Card Payment' AND transaction_id IN "
      "(SELECT transaction_id FROM temp.overlay_scope_rows WHERE card = 0)",
      {now});
  if (!r) return std::unexpected(db::to_status(r.error()));
  return *r;
}

// Unlike the pass batch, this skips rows without a category. That WHERE also keeps SQLite from
// reading ON CONFLICT as part of a join.
core::Result<int64_t> OverlayScopeBatch::apply_rule_categories(std::string_view now) {
  if (categories_ == 0) return 0;
  auto r = conn_->execute(
      "INSERT INTO transaction_overlays (transaction_id, user_category, categorized_by, updated_at) SELECT "
      "transaction_id, category, 'rule', ?1 FROM temp.overlay_scope_rows WHERE category IS NOT NULL ON "
      "CONFLICT(transaction_id) DO UPDATE SET user_category = excluded.user_category, categorized_by = 'rule', "
      "updated_at = excluded.updated_at WHERE transaction_overlays.categorized_by IS NULL OR "
      "(transaction_overlays.categorized_by != 'user' AND transaction_overlays.categorized_by_rule_id IS NULL)",
      {now});
  if (!r) return std::unexpected(db::to_status(r.error()));
  // Counts the categories offered, including those that the guard on user and rule choices turned
  // away.
  return categories_;
}

// Works as OverlayPassBatch::flag_card_payments does, but takes just the rows added with card = 1.
// The result counts the overlays inserted or changed, so payments that were already flagged do not
// add to it.
core::Result<int64_t> OverlayScopeBatch::flag_card_payments(int64_t user_id, std::string_view now) {
  if (cards_ == 0) return 0;
  auto r = conn_->execute(
      "INSERT INTO transaction_overlays (transaction_id, user_category, excluded, is_transfer, categorized_by, "
      "updated_at) SELECT p.transaction_id, 'Credit Card Payment', 1, 1, 'rule', ?2 FROM temp.overlay_scope_rows p "
      "JOIN transactions_raw t ON t.id = p.transaction_id AND t.user_id = ?1 LEFT JOIN transaction_overlays o ON "
      "o.transaction_id = p.transaction_id WHERE p.card = 1 AND (o.transaction_id IS NULL OR (o.categorized_by IS "
      "NOT 'user' AND NOT (COALESCE(o.excluded, 0) = 1 AND COALESCE(o.is_transfer, 0) = 1))) ON "
      "CONFLICT(transaction_id) DO UPDATE SET user_category = COALESCE(transaction_overlays.user_category, 'Credit "
      "Card Payment'), excluded = 1, is_transfer = 1, categorized_by = CASE WHEN transaction_overlays.categorized_by "
      "= 'user' THEN transaction_overlays.categorized_by ELSE 'rule' END, updated_at = ?2",
      {user_id, now});
  if (!r) return std::unexpected(db::to_status(r.error()));
  return *r;
}

namespace {
// Rows per statement: enough that each statement's own cost is spread thin, few
// enough that its parameters stay well within SQLite's limit.
constexpr std::size_t kNewOverlayBlock = 512;
// Ids per delete when overlays are taken back.
constexpr std::size_t kRemoveBlock = 500;

// The insert of n new overlays: ?1 is the time, then four parameters a row.
std::string new_overlays_sql(std::size_t n) {
  // With OR FAIL a failing row stops the statement but the rows before it stay, where SQLite's
  // default would undo the whole statement. The caller clears them with remove().
  std::string sql =
      "INSERT OR FAIL INTO transaction_overlays (transaction_id, user_category, excluded, is_transfer, categorized_by, "
      "updated_at) VALUES ";
  for (std::size_t i = 0; i < n; ++i) {
    // Row 0 starts at ?2 and gives (?2, ?3, ?4, ?4, ?5, ?1); row 1 starts at ?6. The third
    // parameter is used twice because one flag sets both excluded and is_transfer. A block of 512
    // rows thus needs 1 + 4 * 512 = 2049 parameters.
    const std::size_t p = 2 + 4 * i;
    fmt::format_to(std::back_inserter(sql), "{}(?{}, ?{}, ?{}, ?{}, ?{}, ?1)", i ? ", " : "", p, p + 1, p + 2, p + 2,
                   p + 3);
  }
  return sql;
}
}  // namespace

// Prepares the full-size block once, up front. The single `now` is kept for the writer's whole
// life, so all its overlays share one updated_at.
core::Result<NewOverlayWriter> NewOverlayWriter::open(db::Connection& conn, std::string now) {
  auto block = conn.prepare(new_overlays_sql(kNewOverlayBlock));
  if (!block) return std::unexpected(db::to_status(block.error()));
  NewOverlayWriter w(conn, std::move(*block), std::move(now));
  w.gathered_.reserve(kNewOverlayBlock);
  return w;
}

// Buffers a row and writes to the database just when the block is full, so an error here may come
// from any row of that block and not only the latest. The insert has no conflict clause: a
// transaction that already has an overlay makes it fail.
core::Result<void> NewOverlayWriter::add(std::string_view transaction_id, std::optional<std::string_view> user_category,
                                         bool flagged, std::optional<std::string_view> categorized_by) {
  const auto keep = [&](std::optional<std::string_view> text) -> std::pair<int64_t, uint32_t> {
    // An offset of -1 stands for NULL, which keeps it apart from an empty text, stored with a real
    // offset and size 0.
    if (!text) return {-1, 0};
    // Texts are kept as offsets into one string, since pointers would dangle when an append
    // reallocates it. On an empty buffer, id "t1", category "Food" and by "rule" land at 0, 2 and
    // 6 with sizes 2, 4 and 4.
    const auto at = static_cast<int64_t>(texts_.size());
    texts_.append(*text);
    return {at, static_cast<uint32_t>(text->size())};
  };
  const auto [id, id_size] = keep(transaction_id);
  const auto [category, category_size] = keep(user_category);
  const auto [by, by_size] = keep(categorized_by);
  gathered_.push_back({id, category, by, id_size, category_size, by_size, flagged});
  if (gathered_.size() < kNewOverlayBlock) return {};
  return write(nullptr);
}

// Call this once after the last add: a block that is only partly full is written nowhere else.
// With nothing gathered it succeeds and just ends the deferral.
core::Result<void> NewOverlayWriter::flush() {
  core::Result<void> w;
  if (!gathered_.empty()) {
    // The last rows one by one: a statement for their number would be kept beside the
    // block's for every size a file may end with.
    auto one = conn_->prepare(new_overlays_sql(1));
    w = one ? write(&*one) : std::unexpected(db::to_status(one.error()));
  }
  // Runs after a failed write too, so that an error does not leave foreign keys deferred for the
  // caller's next statements.
  end_deferral();
  return w;
}

// Acts only if this writer turned the deferral on, so both flush() and remove() can call it, in
// either order.
void NewOverlayWriter::end_deferral() {
  if (deferred_) (void)conn_->execute("PRAGMA defer_foreign_keys = OFF");
  deferred_ = false;
}

// A null `one` means the gathered rows fill the prepared block exactly, because its parameter
// count is fixed at 512 rows. Otherwise each row is run through the given single-row statement.
core::Result<void> NewOverlayWriter::write(db::Statement* one) {
  const auto text = [&](int64_t at, uint32_t size) -> db::Param {
    if (at < 0) return nullptr;
    // The parameter is a view into texts_, so texts_ must not change until the statement has run;
    // it is cleared only after that.
    return std::string_view(texts_).substr(static_cast<std::size_t>(at), size);
  };
  // Pushes four parameters in the order new_overlays_sql numbers them: id, category, flag,
  // categorizer.
  const auto row = [&](std::vector<db::Param>& params, const Gathered& g) {
    params.push_back(text(g.id, g.id_size));
    params.push_back(text(g.category, g.category_size));
    params.emplace_back(g.flagged ? 1 : 0);
    params.push_back(text(g.by, g.by_size));
  };
  // A statement of many rows that may abort half-way first copies every page it
  // changes to a statement journal, in memory. This one need not: its foreign key is
  // checked at commit (each overlay's transaction was just inserted), and a failing
  // row ends the statement where it stands, leaving the rows before it for the
  // caller to remove. The deferral holds until flush() (setting it expires every
  // prepared statement, so it is not set for each block), or at the latest ends
  // with the transaction.
  if (!deferred_) deferred_ = conn_->execute("PRAGMA defer_foreign_keys = ON").has_value();
  // Starts out as a success, which lets the loop below use `r` as its condition.
  db::SqlResult<int64_t> r = 0;
  std::vector<db::Param> params;
  if (!one) {
    params.reserve(1 + 4 * gathered_.size());
    params.emplace_back(now_);
    for (const Gathered& g : gathered_) row(params, g);
    r = block_.execute(params);
  } else {
    // Stops at the first row that fails; the ones already written stay, as they do with a block.
    for (std::size_t i = 0; i < gathered_.size() && r; ++i) {
      // Cuts the list back to the time alone, which is ?1, before this row's four values follow.
      params.assign(1, db::Param(now_));
      row(params, gathered_[i]);
      r = one->execute(params);
    }
  }
  // Emptied on failure as well, so a later add or flush does not try the failed rows again.
  gathered_.clear();
  texts_.clear();
  if (!r) return std::unexpected(db::to_status(r.error()));
  return {};
}

// Takes back the overlays of a failed run. Rows still gathered are dropped first, so a later flush
// cannot write them. It deletes by id whoever wrote the overlay, so pass only transactions
// inserted in this run; ids without an overlay are simply not matched.
core::Result<void> NewOverlayWriter::remove(std::span<const std::string_view> transaction_ids) {
  gathered_.clear();
  texts_.clear();
  end_deferral();
  for (std::size_t start = 0; start < transaction_ids.size(); start += kRemoveBlock) {
    // Cuts the ids into blocks to limit the parameters of each delete: 1200 ids go as 500, 500 and
    // 200.
    const auto ids = transaction_ids.subspan(start, std::min(kRemoveBlock, transaction_ids.size() - start));
    std::vector<db::Param> params(ids.begin(), ids.end());
    if (auto r = db::run_bound(
            *conn_, "DELETE FROM transaction_overlays WHERE transaction_id IN (" + db::placeholders(ids.size()) + ")",
            params);
        !r)
      return std::unexpected(db::to_status(r.error()));
  }
  return {};
}

// Gives none when there is no overlay. In an existing one, NULL flags read as 0, so the caller
// need not tell unset from off.
core::Result<std::optional<OverlayFlags>> find_overlay_flags(db::Connection& conn, std::string_view transaction_id) {
  return conn.query_optional(
      "SELECT categorized_by, excluded, is_transfer FROM transaction_overlays WHERE transaction_id = ?1",
      {transaction_id}, [](const db::Row& r) -> db::SqlResult<OverlayFlags> {
        auto by = r.get_opt_text(0);
        auto ex = r.get_opt_i64(1);
        auto tr = r.get_opt_i64(2);
        if (const db::SqlError* e = db::first_error(by, ex, tr)) return std::unexpected(*e);
        return OverlayFlags{*by, ex->value_or(0), tr->value_or(0)};
      });
}

// Unlike the batch forms, this has no filter on who categorized the row. An overlay held by the
// user keeps its categorizer and any category it has, yet is still excluded and marked as a
// transfer, so a caller that wants to spare such rows must check first.
core::Result<int64_t> flag_card_payment(db::Connection& conn, std::string_view transaction_id, std::string_view now) {
  return conn.execute(
      "INSERT INTO transaction_overlays (transaction_id, user_category, excluded, is_transfer, categorized_by, "
      "updated_at) VALUES (?1, 'Credit Card Payment', 1, 1, 'rule', ?2) ON CONFLICT(transaction_id) DO UPDATE SET "
      "user_category = COALESCE(transaction_overlays.user_category, 'Credit Card Payment'), excluded = 1, "
      "is_transfer = 1, categorized_by = CASE WHEN transaction_overlays.categorized_by = 'user' THEN "
      "transaction_overlays.categorized_by ELSE 'rule' END, updated_at = ?2",
      {transaction_id, now});
}

// Removed transactions are listed too, as the join tests just the user.
core::Result<std::vector<std::string>> list_rule_card_payment_ids(db::Connection& conn, int64_t user_id) {
  return conn.query_all(
      "SELECT o.transaction_id FROM transaction_overlays o JOIN transactions_raw t ON t.id = o.transaction_id "
      "WHERE t.user_id = ?1 AND o.categorized_by = 'rule' AND o.user_category = 'Credit Card Payment'",
      {user_id}, [](const db::Row& r) { return r.get_text(0); });
}

// The WHERE repeats the test for a rule's card payment, so an overlay the user has claimed since
// the ids were listed is left alone and the result is 0.
core::Result<int64_t> clear_rule_card_payment(db::Connection& conn, std::string_view transaction_id,
                                               std::string_view now) {
  return conn.execute(
      "UPDATE transaction_overlays SET excluded = 0, is_transfer = 0, user_category = NULL, categorized_by = NULL, "
      "updated_at = ?2 WHERE transaction_id = ?1 AND categorized_by = 'rule' AND user_category = 'Credit Card Payment'",
      {transaction_id, now});
}

// Returns up to two rows in no set order, so match them by id. An unknown id gives fewer rows, and
// the same id twice gives one. Removed rows and other users' rows are included, with their user_id
// and removed columns for the caller to judge by.
core::Result<std::vector<TransferLeg>> list_transfer_legs(db::Connection& conn, std::string_view first_id,
                                                           std::string_view second_id) {
  return conn.query_all(
      "SELECT r.id, r.user_id, r.removed, r.item_id, o.is_transfer, o.transfer_partner_id, r.account_id "
      "FROM transactions_raw r LEFT JOIN transaction_overlays o ON o.transaction_id = r.id WHERE r.id IN (?1, ?2)",
      {first_id, second_id}, [](const db::Row& r) -> db::SqlResult<TransferLeg> {
        auto id = r.get_text(0);
        auto user = r.get_i64(1);
        auto removed = r.get_i64(2);
        auto item = r.get_opt_text(3);
        auto is_transfer = r.get_opt_i64(4);
        auto partner = r.get_opt_text(5);
        auto account = r.get_opt_text(6);
        if (const db::SqlError* e = db::first_error(id, user, removed, item, is_transfer, partner, account))
          return std::unexpected(*e);
        return TransferLeg{std::move(*id),   *user, *removed, std::move(*item), is_transfer->value_or(0),
                           std::move(*partner), std::move(*account)};
      });
}

// None means there is no such transaction; one without an overlay still gives a mark, with
// is_transfer 0 and no partner.
core::Result<std::optional<TransferMark>> find_transfer_mark(db::Connection& conn, std::string_view transaction_id) {
  return conn.query_optional(
      "SELECT r.user_id, o.is_transfer, o.transfer_partner_id FROM transactions_raw r LEFT JOIN transaction_overlays o "
      "ON o.transaction_id = r.id WHERE r.id = ?1",
      {transaction_id}, [](const db::Row& r) -> db::SqlResult<TransferMark> {
        auto user = r.get_i64(0);
        auto is_transfer = r.get_opt_i64(1);
        auto partner = r.get_opt_text(2);
        if (const db::SqlError* e = db::first_error(user, is_transfer, partner)) return std::unexpected(*e);
        return TransferMark{*user, is_transfer->value_or(0), std::move(*partner)};
      });
}

// Marks one side only, so a pair takes two calls with the ids swapped. The category and its
// categorizer are left as they are.
core::Result<int64_t> mark_transfer_leg(db::Connection& conn, std::string_view transaction_id,
                                         std::string_view partner_id, std::string_view now) {
  return conn.execute(
      "INSERT INTO transaction_overlays (transaction_id, is_transfer, transfer_partner_id, updated_at, excluded) "
      "VALUES (?1, 1, ?2, ?3, 1) ON CONFLICT(transaction_id) DO UPDATE SET is_transfer = 1, transfer_partner_id = ?2, "
      "excluded = 1, updated_at = ?3",
      {transaction_id, partner_id, now});
}

// `excluded` stays as it is: the row cannot tell an exclusion the user set before the
// pairing from the one marking set, and clearing it would count a user's excluded row again.
core::Result<int64_t> clear_transfer_mark(db::Connection& conn, std::string_view transaction_id,
                                           std::string_view now) {
  // Only this leg is cleared; the partner's overlay needs a call of its own. Here `now` is ?1 and
  // the id ?2, the reverse of the usual order.
  return conn.execute(
      "UPDATE transaction_overlays SET is_transfer = 0, transfer_partner_id = NULL, updated_at = ?1 "
      "WHERE transaction_id = ?2",
      {now, transaction_id});
}

// Linking replaces any earlier bill and resets bill_link_cleared. The 0 for `excluded` is used for
// a new overlay only, so a transaction that is already excluded stays so.
core::Result<int64_t> link_transaction_bill(db::Connection& conn, std::string_view transaction_id,
                                             std::string_view bill_id, std::string_view now) {
  return conn.execute(
      "INSERT INTO transaction_overlays (transaction_id, recurring_bill_id, excluded, bill_link_cleared, updated_at) "
      "VALUES (?1, ?2, 0, 0, ?3) ON CONFLICT(transaction_id) DO UPDATE SET recurring_bill_id = "
      "excluded.recurring_bill_id, bill_link_cleared = 0, updated_at = excluded.updated_at",
      {transaction_id, bill_id, now});
}

// An upsert and not a plain update, so that bill_link_cleared = 1 is recorded even for a
// transaction that had no overlay.
core::Result<int64_t> clear_transaction_bill(db::Connection& conn, std::string_view transaction_id,
                                              std::string_view now) {
  return conn.execute(
      "INSERT INTO transaction_overlays (transaction_id, recurring_bill_id, excluded, bill_link_cleared, updated_at) "
      "VALUES (?1, NULL, 0, 1, ?2) ON CONFLICT(transaction_id) DO UPDATE SET recurring_bill_id = NULL, "
      "bill_link_cleared = 1, updated_at = excluded.updated_at",
      {transaction_id, now});
}

// Drops the link from every overlay of the bill but leaves bill_link_cleared alone, unlike
// clear_transaction_bill, which sets it for a single transaction.
core::Result<int64_t> unlink_bill_transactions(db::Connection& conn, std::string_view bill_id, std::string_view now) {
  return conn.execute("UPDATE transaction_overlays SET recurring_bill_id = NULL, updated_at = ?1 WHERE recurring_bill_id = ?2",
                      {now, bill_id});
}

// One event per transaction: a new link replaces the old one, and the other columns of an existing
// overlay are kept.
core::Result<int64_t> link_transaction_planned_event(db::Connection& conn, std::string_view transaction_id,
                                                      std::string_view event_id, std::string_view now) {
  return conn.execute(
      "INSERT INTO transaction_overlays (transaction_id, planned_event_id, excluded, updated_at) VALUES (?1, ?2, 0, ?3) "
      "ON CONFLICT(transaction_id) DO UPDATE SET planned_event_id = excluded.planned_event_id, updated_at = "
      "excluded.updated_at",
      {transaction_id, event_id, now});
}

// Event ids are the user's text as far as the overlay table knows, so the user's own
// transactions alone lose their link.
core::Result<int64_t> unlink_planned_event_transactions(db::Connection& conn, int64_t user_id,
                                                         std::string_view event_id, std::string_view now) {
  return conn.execute(
      "UPDATE transaction_overlays SET planned_event_id = NULL, updated_at = ?1 WHERE planned_event_id = ?2 AND "
      "transaction_id IN (SELECT id FROM transactions_raw WHERE user_id = ?3)",
      {now, event_id, user_id});
}

// An empty `goal_id` binds NULL and so takes the transaction off its goal; there is no separate
// call for clearing.
core::Result<int64_t> assign_transaction_goal(db::Connection& conn, std::string_view transaction_id,
                                               const std::optional<std::string>& goal_id, std::string_view now) {
  return conn.execute(
      "INSERT INTO transaction_overlays (transaction_id, savings_goal_id, excluded, updated_at) VALUES (?1, ?2, 0, ?3) "
      "ON CONFLICT(transaction_id) DO UPDATE SET savings_goal_id = excluded.savings_goal_id, updated_at = "
      "excluded.updated_at",
      {transaction_id, goal_id, now});
}

// Tagging is what users do; linking one by one is the exception. The tag's label
// matches the goal's trimmed contribution tag (NOCASE folds ASCII only), and EXISTS
// counts a transaction once however it qualifies.
core::Result<std::vector<DatedAmount>> list_goal_contribution_amounts(db::Connection& conn, int64_t user_id,
                                                                       std::string_view goal_id) {
  // char(9, 10, 13) adds tab, line feed and carriage return to the trimmed blanks, so a tag " Trip
  // " matches the label "trip". A contribution tag that is blank after trimming matches nothing,
  // which keeps it from pairing with blank labels. Excluded transactions and those of accounts
  // left out of aggregations do not count, and amounts of either sign are returned.
  return conn.query_all(
      "SELECT r.date AS date, r.amount_cents AS amount_cents FROM transactions_raw r LEFT JOIN transaction_overlays o "
      "ON o.transaction_id = r.id WHERE r.user_id = ?1 AND r.removed = 0 AND (o.excluded IS NULL OR o.excluded = 0) AND "
      "(o.savings_goal_id = ?2 OR EXISTS ( SELECT 1 FROM savings_goals g JOIN transaction_tags t ON t.user_id = g.user_id "
      "JOIN transaction_tag_links l ON l.tag_id = t.id WHERE g.id = ?2 AND g.user_id = ?1 AND l.txn_id = r.id AND "
      "g.progress_source = 'tagged_transactions' AND trim(g.contribution_tag, ' ' || char(9, 10, 13)) <> '' AND "
      "trim(t.label, ' ' || char(9, 10, 13)) = trim(g.contribution_tag, ' ' || char(9, 10, 13)) COLLATE NOCASE )) AND r.account_id NOT IN ( "
      "SELECT id FROM accounts WHERE user_id = ?3 AND included_in_aggregations = 0 ) ORDER BY r.date ASC",
      {user_id, goal_id, user_id}, [](const db::Row& r) -> db::SqlResult<DatedAmount> {
        auto date = r.get_text(0);
        if (!date) return std::unexpected(date.error());
        auto amount = r.get_i64(1);
        if (!amount) return std::unexpected(amount.error());
        return DatedAmount{std::move(*date), *amount};
      });
}

// Lists outflows, which are the amounts above zero, from `since` on, that day included. Excluded
// rows and transfers are left out, and the COALESCEs let a transaction without an overlay count as
// neither.
core::Result<std::vector<CategorizedOutflow>> list_counted_outflows_since(db::Connection& conn, int64_t user_id,
                                                                           std::string_view since) {
  return conn.query_all(
      "SELECT COALESCE(o.user_category, t.plaid_category) AS cat, t.date, t.amount_cents FROM transactions_raw t LEFT "
      "JOIN transaction_overlays o ON o.transaction_id = t.id WHERE t.user_id = ?1 AND t.date >= ?2 AND t.amount_cents "
      "> 0 AND COALESCE(t.removed, 0) = 0 AND COALESCE(o.excluded, 0) = 0 AND COALESCE(o.is_transfer, 0) = 0",
      {user_id, since}, [](const db::Row& r) -> db::SqlResult<CategorizedOutflow> {
        // The user's category wins over the bank's; it is empty when neither is set.
        auto cat = r.get_opt_text(0);
        if (!cat) return std::unexpected(cat.error());
        auto date = r.get_text(1);
        if (!date) return std::unexpected(date.error());
        auto amount = r.get_i64(2);
        if (!amount) return std::unexpected(amount.error());
        return CategorizedOutflow{std::move(*cat), std::move(*date), *amount};
      });
}

// Totals over the window, both end dates included. The count covers inflows as well, while the
// spend adds up positive amounts only: 500, -200 and 300 give a count of 3 and a spend of 800.
core::Result<WindowTotals> window_totals(db::Connection& conn, int64_t user_id, const std::string& start_date,
                                          const std::string& end_date) {
  // SUM over no rows is NULL, so the COALESCE makes an empty window total 0. A user category such
  // as " Transfer " counts as a transfer even without the flag, and a transaction whose account
  // has no row is kept by the a.id IS NULL test.
  return conn.query_row(
      "SELECT COUNT(*) AS cnt, COALESCE(SUM(CASE WHEN tr.amount_cents > 0 THEN tr.amount_cents ELSE 0 END), 0) AS "
      "pos_spend FROM transactions_raw tr LEFT JOIN transaction_overlays ov ON ov.transaction_id = tr.id LEFT JOIN "
      "accounts a ON a.id = tr.account_id WHERE tr.user_id = ?1 AND tr.removed = 0 AND COALESCE(ov.excluded, 0) = 0 AND "
      "COALESCE(ov.is_transfer, 0) = 0 AND lower(trim(COALESCE(ov.user_category, ''))) <> 'transfer' AND (a.id IS "
      "NULL OR a.included_in_aggregations = 1) AND tr.date >= ?2 AND tr.date <= ?3",
      {user_id, start_date, end_date}, [](const db::Row& r) -> db::SqlResult<WindowTotals> {
        auto cnt = r.get_i64(0);
        auto spend = r.get_i64(1);
        if (!cnt) return std::unexpected(cnt.error());
        if (!spend) return std::unexpected(spend.error());
        return WindowTotals{*cnt, *spend};
      });
}

}  // namespace tobrink::services::transactions
