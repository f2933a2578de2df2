// The store of the overlay layer (transaction_overlays): one row per transaction the
// user or a pass has changed (category, note, exclusion, transfer mark, the bill,
// goal or planned event it belongs to), over the bank's row it never touches. Every
// statement on that table is here, with the reads that join it into a bigger figure.
// Each operation runs on the caller's connection and inside the caller's transaction
// when it has one; none opens one. Callers hold dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.hpp"

namespace tobrink::services::transactions {

// The stored columns of one overlay row.
struct StoredOverlay {
  std::optional<std::string> user_category;
  std::optional<std::string> tax_category;
  std::optional<std::string> user_note;
  int64_t excluded = 0;
  std::optional<std::string> categorized_by;
  std::optional<std::string> categorized_by_rule_id;
};
// Reads user_category, tax_category, user_note, excluded, categorized_by,
// categorized_by_rule_id from column `first` on.
db::SqlResult<StoredOverlay> read_stored_overlay(const db::Row& r, int first = 0);

// The transaction's overlay; none when it has no row.
core::Result<std::optional<StoredOverlay>> find_stored_overlay(db::Connection& conn, std::string_view transaction_id);
// Writes a whole overlay row (creating it).
core::Result<int64_t> upsert_overlay(db::Connection& conn, std::string_view transaction_id, const StoredOverlay& o,
                                      std::string_view now);
// The same statement prepared once, for callers that write many rows in their own
// transaction; run it with upsert_overlay.
core::Result<db::Statement> prepare_overlay_upsert(db::Connection& conn);
core::Result<int64_t> upsert_overlay(db::Statement& upsert, std::string_view transaction_id, const StoredOverlay& o,
                                      std::string_view now);
// The same write for a rule's pass: it also stamps when the rule fired (`now`), the
// time its firings are counted by. Run it with upsert_overlay.
core::Result<db::Statement> prepare_rule_overlay_upsert(db::Connection& conn);

// One live transaction a rule categorised, with when it did.
struct RuleFiring {
  std::string transaction_id;
  std::string rule_id;
  std::string fired_at;  // RFC 3339 UTC
  std::string date;      // the transaction's own date
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
  int64_t amount_cents = 0;
  std::optional<std::string> user_category;  // as the overlay holds it now
};
// The rows still held by a rule that fired at or after `since` (RFC 3339), latest first.
core::Result<std::vector<RuleFiring>> list_rule_firings(db::Connection& conn, int64_t user_id, std::string_view since,
                                                        int64_t limit);

// The overlays of the user's live transactions, with their transaction ids.
core::Result<std::vector<std::pair<std::string, StoredOverlay>>> list_live_overlays(db::Connection& conn,
                                                                                     int64_t user_id);

// Moves an overlay to another transaction id (a pending transaction that posted); a
// row already under the new id stays. Bind (new id, old id).
core::Result<db::Statement> prepare_overlay_move(db::Connection& conn);

// A live transaction's bank texts with the category its overlay holds.
struct CategorizedTransaction {
  std::string id;
  std::optional<std::string> plaid_category;
  std::optional<std::string> plaid_subcategory;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
  int64_t amount_cents = 0;
  std::optional<std::string> user_category;
  std::optional<std::string> categorized_by;
  std::optional<std::string> categorized_by_rule_id;
};
// The user's live transactions; a row with a column of another type is skipped.
core::Result<std::vector<CategorizedTransaction>> list_live_categorized_transactions(db::Connection& conn,
                                                                                     int64_t user_id);
// The same one row at a time, for passes over the whole ledger; fn's error stops
// the walk. fn must not write the rows being read (gather writes in an
// OverlayPassBatch).
core::Result<void> for_each_live_categorized_transaction(
    db::Connection& conn, int64_t user_id, const std::function<core::Result<void>(CategorizedTransaction&)>& fn);
// The same for the given transactions only: those that are the user's and live, in
// the order given; the others are passed over.
core::Result<void> for_each_live_categorized_transaction_of(
    db::Connection& conn, int64_t user_id, std::span<const std::string> ids,
    const std::function<core::Result<void>(CategorizedTransaction&)>& fn);
// Sets the category as the rules' unless the stored row is the user's or a user
// rule's (checked again in the statement, so a row changed meanwhile is kept).
core::Result<int64_t> set_rule_category_if_unclaimed(db::Connection& conn, std::string_view transaction_id,
                                                      std::string_view category, std::string_view now);

// The writes of a categorisation pass over many rows, gathered in a temporary table
// (each transaction id added once, with a category or none) and applied by one
// statement each, inside the caller's transaction. The table is emptied when the
// batch is made and when it goes. One batch at a time per connection.
class OverlayPassBatch {
 public:
  static core::Result<OverlayPassBatch> open(db::Connection& conn);
  OverlayPassBatch(OverlayPassBatch&& other) noexcept;
  OverlayPassBatch(const OverlayPassBatch&) = delete;
  OverlayPassBatch& operator=(const OverlayPassBatch&) = delete;
  OverlayPassBatch& operator=(OverlayPassBatch&&) = delete;
  ~OverlayPassBatch();

  core::Result<void> add(std::string_view transaction_id, std::optional<std::string_view> category = std::nullopt);
  // set_rule_category_if_unclaimed for every row of the batch; gives the rows tried.
  core::Result<int64_t> apply_rule_categories(std::string_view now);
  // Takes a pass's "Credit Card Payment" flag off the user's live transactions that
  // are not in the batch; gives the rows changed.
  core::Result<int64_t> clear_card_payment_flags_not_in_batch(int64_t user_id, std::string_view now);
  // flag_card_payment for every row of the batch that is the user's, has no "user"
  // overlay and is not already both excluded and a transfer; gives the rows flagged.
  core::Result<int64_t> flag_card_payments(int64_t user_id, std::string_view now);

 private:
  OverlayPassBatch(db::Connection& conn, db::Statement insert) : conn_(&conn), insert_(std::move(insert)) {}
  db::Connection* conn_;
  db::Statement insert_;
  int64_t rows_ = 0;
};

// Both passes over a chosen set of transactions, gathered in a temporary table: for
// each row the category the re-run would write (or none) and whether it is a card
// payment. The statements touch the rows of the set only. Inside the caller's
// transaction; emptied when made and when it goes. One at a time per connection.
class OverlayScopeBatch {
 public:
  static core::Result<OverlayScopeBatch> open(db::Connection& conn);
  OverlayScopeBatch(OverlayScopeBatch&& other) noexcept;
  OverlayScopeBatch(const OverlayScopeBatch&) = delete;
  OverlayScopeBatch& operator=(const OverlayScopeBatch&) = delete;
  OverlayScopeBatch& operator=(OverlayScopeBatch&&) = delete;
  ~OverlayScopeBatch();

  core::Result<void> add(std::string_view transaction_id, std::optional<std::string_view> category, bool card_payment);
  // Takes a pass's "Credit Card Payment" flag off the set's rows that are no card
  // payment; gives the rows changed.
  core::Result<int64_t> clear_stale_card_payment_flags(std::string_view now);
  // set_rule_category_if_unclaimed for every row with a category; gives the rows tried.
  core::Result<int64_t> apply_rule_categories(std::string_view now);
  // flag_card_payment for the set's card payments that are the user's, have no "user"
  // overlay and are not already both excluded and a transfer; gives the rows flagged.
  core::Result<int64_t> flag_card_payments(int64_t user_id, std::string_view now);

 private:
  OverlayScopeBatch(db::Connection& conn, db::Statement insert) : conn_(&conn), insert_(std::move(insert)) {}
  db::Connection* conn_;
  db::Statement insert_;
  int64_t categories_ = 0;
  int64_t cards_ = 0;
};

// The overlays of transactions just inserted, which have none yet, written whole
// inside the caller's transaction: gathered a block at a time, each block by one
// statement of many rows. A flagged row is both excluded and a transfer. Since the
// rows had no overlay, taking theirs back (remove) leaves them as they were, so a
// caller can undo its writes without a savepoint, whose journal would copy every
// page the writes touch. One at a time per connection.
class NewOverlayWriter {
 public:
  static core::Result<NewOverlayWriter> open(db::Connection& conn, std::string now);

  // The overlay is written with its block, at the latest by flush(); an error may be
  // that of an earlier row's write.
  core::Result<void> add(std::string_view transaction_id, std::optional<std::string_view> user_category, bool flagged,
                         std::optional<std::string_view> categorized_by);
  core::Result<void> flush();
  // Deletes the overlays of the transactions, which add may have written (those of
  // a block that failed part-way, or not at all).
  core::Result<void> remove(std::span<const std::string_view> transaction_ids);

 private:
  // A gathered row's texts, as offsets into texts_; a negative offset is no text.
  struct Gathered {
    int64_t id, category, by;
    uint32_t id_size, category_size, by_size;
    bool flagged;
  };
  NewOverlayWriter(db::Connection& conn, db::Statement block, std::string now)
      : conn_(&conn), block_(std::move(block)), now_(std::move(now)) {}
  // The gathered rows, by the block's statement or, given one, by that one-row statement.
  core::Result<void> write(db::Statement* one);
  void end_deferral();
  db::Connection* conn_;
  db::Statement block_;  // of a whole block's rows
  bool deferred_ = false;  // the connection's foreign keys are deferred
  std::string now_;
  std::string texts_;
  std::vector<Gathered> gathered_;
};

// What a card-payment flag looks at; absent columns read as 0.
struct OverlayFlags {
  std::optional<std::string> categorized_by;
  int64_t excluded = 0;
  int64_t is_transfer = 0;
};
core::Result<std::optional<OverlayFlags>> find_overlay_flags(db::Connection& conn, std::string_view transaction_id);
// Flags the transaction "Credit Card Payment", excluded and a transfer, keeping a
// category already there and a "user" stamp.
core::Result<int64_t> flag_card_payment(db::Connection& conn, std::string_view transaction_id, std::string_view now);
// The user's transactions a pass flagged "Credit Card Payment".
core::Result<std::vector<std::string>> list_rule_card_payment_ids(db::Connection& conn, int64_t user_id);
// Takes a pass's "Credit Card Payment" flag off; gives the rows changed.
core::Result<int64_t> clear_rule_card_payment(db::Connection& conn, std::string_view transaction_id,
                                               std::string_view now);

// One side of a transfer pair as stored.
struct TransferLeg {
  std::string id;
  int64_t user_id = 0;
  int64_t removed = 0;
  std::optional<std::string> item_id;
  int64_t is_transfer = 0;
  std::optional<std::string> partner;
  std::optional<std::string> account_id;
};
// The stored ones of the two transactions.
core::Result<std::vector<TransferLeg>> list_transfer_legs(db::Connection& conn, std::string_view first_id,
                                                           std::string_view second_id);
// The transaction's owner and transfer mark; none when the transaction is not stored.
struct TransferMark {
  int64_t user_id = 0;
  int64_t is_transfer = 0;
  std::optional<std::string> partner;
};
core::Result<std::optional<TransferMark>> find_transfer_mark(db::Connection& conn, std::string_view transaction_id);
// Marks the transaction a transfer with that partner, excluded.
core::Result<int64_t> mark_transfer_leg(db::Connection& conn, std::string_view transaction_id,
                                         std::string_view partner_id, std::string_view now);
// Takes the transfer mark and partner off; the exclusion stays.
core::Result<int64_t> clear_transfer_mark(db::Connection& conn, std::string_view transaction_id,
                                           std::string_view now);

// Bill links. Unlinking one transaction remembers that it was cleared, so matching
// does not link it again.
core::Result<int64_t> link_transaction_bill(db::Connection& conn, std::string_view transaction_id,
                                             std::string_view bill_id, std::string_view now);
core::Result<int64_t> clear_transaction_bill(db::Connection& conn, std::string_view transaction_id,
                                              std::string_view now);
// Every transaction's link to the bill; gives the rows changed.
core::Result<int64_t> unlink_bill_transactions(db::Connection& conn, std::string_view bill_id, std::string_view now);

// Planned-event links; clearing touches the user's own transactions only.
core::Result<int64_t> link_transaction_planned_event(db::Connection& conn, std::string_view transaction_id,
                                                      std::string_view event_id, std::string_view now);
core::Result<int64_t> unlink_planned_event_transactions(db::Connection& conn, int64_t user_id,
                                                         std::string_view event_id, std::string_view now);

// Assigns the transaction to a savings goal (none clears it).
core::Result<int64_t> assign_transaction_goal(db::Connection& conn, std::string_view transaction_id,
                                               const std::optional<std::string>& goal_id, std::string_view now);

struct DatedAmount {
  std::string date;
  int64_t amount_cents = 0;
};
// A goal's contributions: the live, counted transactions linked to it, and for a
// tagged-transactions goal those carrying its tag, earliest first.
core::Result<std::vector<DatedAmount>> list_goal_contribution_amounts(db::Connection& conn, int64_t user_id,
                                                                       std::string_view goal_id);

// The user's counted outflows on or after `since`, with the category in effect.
struct CategorizedOutflow {
  std::optional<std::string> category;
  std::string date;
  int64_t amount_cents = 0;
};
core::Result<std::vector<CategorizedOutflow>> list_counted_outflows_since(db::Connection& conn, int64_t user_id,
                                                                           std::string_view since);

// The count and the positive spend of the user's transactions in a date window, over
// every row the aggregates count (not removed, not excluded, not a transfer, in an
// included account or in none), however many the list would page through.
struct WindowTotals {
  int64_t count = 0;
  int64_t positive_spend_cents = 0;
};
// Dates are "YYYY-MM-DD", both ends included.
core::Result<WindowTotals> window_totals(db::Connection& conn, int64_t user_id, const std::string& start_date,
                                          const std::string& end_date);

}  // namespace tobrink::services::transactions
