// The ledger rows themselves (transactions_raw), for every area that writes or reads
// them: the bank sync and the CSV import add them, the passes and rules read them.
// Runs on the caller's connection while the caller holds dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::transactions {

// The user of the transaction, removed or not; none when there is no such row.
core::Result<std::optional<int64_t>> transaction_owner(db::Connection& conn, std::string_view transaction_id);

// A ledger row in the columns that identify and describe it.
struct LedgerTxn {
  std::string id;
  std::string account_id;
  int64_t amount_cents = 0;
  std::string date;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
};
// The user's transaction (only one not removed when `live_only`); none for no such row.
core::Result<std::optional<LedgerTxn>> read_user_transaction(db::Connection& conn, int64_t user_id,
                                                             std::string_view transaction_id, bool live_only);

// The date of the user's oldest transaction that is not removed; none for none.
core::Result<std::optional<std::string>> first_transaction_date(db::Connection& conn, int64_t user_id);

// The user's transactions dated after `day` ("YYYY-MM-DD"), removed ones too.
core::Result<int64_t> count_transactions_after(db::Connection& conn, int64_t user_id, std::string_view day);

// A row that is not removed, in the columns the rules and passes read.
struct LiveRow {
  std::string id;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
  int64_t amount_cents = 0;
  std::optional<std::string> plaid_category;
  std::optional<std::string> plaid_subcategory;
  std::string account_id;
  std::string date;
};

// The user's rows that are not removed, read one at a time.
class LiveRows {
 public:
  // Every such row, in the table's order.
  static db::SqlResult<LiveRows> all(db::Connection& conn, int64_t user_id);
  // The newest first (then by id), dated within the bounds given, at most `limit`.
  static db::SqlResult<LiveRows> newest(db::Connection& conn, int64_t user_id, const std::optional<std::string>& start,
                                        const std::optional<std::string>& end, int64_t limit);
  // The next row; none past the last.
  db::SqlResult<std::optional<LiveRow>> next();

 private:
  explicit LiveRows(db::Statement st) : st_(std::move(st)) {}
  db::Statement st_;
};

// A live row in the texts the card-payment test reads.
struct DescribedRow {
  std::string id;
  std::optional<std::string> plaid_category;
  std::optional<std::string> plaid_subcategory;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
};
// Each of the user's rows that are not removed, until `fn` returns false; a row with a
// column of another type is left out.
db::SqlResult<void> for_each_live_described_row(db::Connection& conn, int64_t user_id,
                                                const std::function<bool(DescribedRow&)>& fn);

struct RowTexts {
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
};
// The texts of the user's transactions among `ids` (removed ones too), by id.
db::SqlResult<std::unordered_map<std::string, RowTexts>> row_texts(db::Connection& conn, int64_t user_id,
                                                                   std::span<const std::string_view> ids);

// ---- the bank sync ----

// Whether a row of that id stands and is not removed.
db::SqlResult<bool> is_live_transaction(db::Connection& conn, std::string_view id);

// A transaction as the bank reports it.
struct SyncedRow {
  std::string_view id;
  int64_t user_id = 0;
  std::string_view item_id;
  std::optional<std::string_view> account_id;
  std::optional<std::string_view> plaid_category;
  std::optional<std::string_view> plaid_subcategory;
  int64_t amount_cents = 0;
  std::string_view currency;
  std::string_view date;
  std::optional<std::string_view> posted_date;
  std::optional<std::string_view> merchant_name;
  std::optional<std::string_view> raw_description;
  bool pending = false;
  std::optional<std::string_view> pending_transaction_id;
};
// Adds the row, or rewrites the one of its id (and stands it again if removed).
db::SqlResult<void> upsert_synced_transaction(db::Connection& conn, const SyncedRow& row, std::string_view now);
// Marks the row removed, whatever its item (a pending row its posted one replaces).
db::SqlResult<void> retire_transaction(db::Connection& conn, std::string_view id, std::string_view now);
// Marks the item's row removed; gives the rows changed (0 for another item's or none).
db::SqlResult<int64_t> remove_item_transaction(db::Connection& conn, std::string_view id, std::string_view item_id,
                                               std::string_view now);
// Deletes every row of those accounts (a unlinked bank's), within SQLite's bound limit.
db::SqlResult<void> delete_account_transactions(db::Connection& conn, std::span<const std::string> account_ids);

// ---- the CSV import ----

// Each live row of the user's item that has an account, optionally of one account only:
// its account, date, amount and description (rows without one are left out).
db::SqlResult<void> for_each_imported_row(
    db::Connection& conn, int64_t user_id, std::string_view item_id, const std::optional<std::string>& only_account,
    const std::function<void(std::string_view account, std::string_view date, int64_t cents,
                             std::string_view description)>& fn);

// Adds imported rows through one prepared statement.
class ImportedRowWriter {
 public:
  static db::SqlResult<ImportedRowWriter> open(db::Connection& conn);
  // The merchant is stored as given; no subcategory, posted date or pending flag.
  db::SqlResult<void> add(std::string_view id, int64_t user_id, std::string_view item_id, std::string_view account_id,
                          const std::optional<std::string>& category, int64_t cents, std::string_view date,
                          std::string_view merchant, std::string_view description, std::string_view now);

 private:
  explicit ImportedRowWriter(db::Statement st) : st_(std::move(st)) {}
  db::Statement st_;
};

}  // namespace tobrink::services::transactions
