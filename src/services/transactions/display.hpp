// The transaction store's one filtered, paged reader: query_transaction_display
// over the view transaction_display (raw rows joined with their overlays), and the
// two read-only aggregates of the transaction commands (count, tax totals).
// Every reader of transactions (list, suggestions, AI categorisation, transfers,
// bills, tax export, trends, forecast) passes its own ListTransactionsFilter.
// Functions take an open connection and run single SELECTs; they lock nothing and
// write nothing (callers hold dbHandle).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::services::transactions {

inline constexpr int64_t kDefaultPageLimit = 500;
inline constexpr int64_t kMaxPageLimit = 25'000;

// One row of transaction_display as handed on. amount_cents: positive = outflow.
struct TransactionDisplay {
  std::string id;
  int64_t user_id = 0;
  std::optional<std::string> item_id;
  std::string account_id;
  std::optional<std::string> plaid_category;
  std::optional<std::string> plaid_subcategory;
  int64_t amount_cents = 0;
  std::string iso_currency_code;
  std::string date;
  std::optional<std::string> posted_date;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
  bool pending = false;
  bool removed = false;
  std::string first_seen_at;
  std::string last_synced_at;
  std::optional<std::string> user_category;
  std::optional<std::string> tax_category;
  std::optional<std::string> user_note;
  bool excluded = false;
  std::optional<std::string> categorized_by;
  std::optional<std::string> categorized_by_rule_id;
  std::optional<std::string> recurring_bill_id;
  bool is_transfer = false;
  std::optional<std::string> transfer_partner_id;
  std::optional<std::string> overlay_updated_at;
  std::optional<std::string> effective_category;
  std::string effective_source;
};

json::Value to_json(const TransactionDisplay& t);
// The same, taking the row's texts (for large pages).
json::Value into_json(TransactionDisplay&& t);

struct TaxCategoryFilter {
  enum class Kind { any, none, exact };
  Kind kind = Kind::any;
  std::string exact;  // Kind::exact only

  static TaxCategoryFilter of_any() { return {Kind::any, {}}; }
  static TaxCategoryFilter of_none() { return {Kind::none, {}}; }
  static TaxCategoryFilter of_exact(std::string c) { return {Kind::exact, std::move(c)}; }
};

// "any", "none" or {"exact": "<category>"}.
json::Status from_json(json::Input in, TaxCategoryFilter& out);

struct ListTransactionsFilter {
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  bool include_removed = false;
  bool include_excluded = false;
  bool include_transfers = false;
  std::optional<bool> respect_account_inclusion;  // none counts as true
  std::optional<TaxCategoryFilter> tax_category;
  std::optional<std::string> account_id;
  std::optional<int64_t> limit;   // > 0 is taken, capped at 25,000; otherwise 500
  std::optional<int64_t> offset;  // > 0 is taken; otherwise 0
};

json::Status from_json(json::Input in, ListTransactionsFilter& out);

// The page size a filter asks for, after the default and the cap.
int64_t effective_limit(const ListTransactionsFilter& filter);

// Positions of the view's columns in one result, looked up by name once per query.
class TransactionDisplayColumns {
 public:
  static db::SqlResult<TransactionDisplayColumns> of(const db::Row& row);
  // The result column of a view column (by its position in the record).
  int index(int record_column) const { return index_[record_column]; }

 private:
  friend db::SqlResult<TransactionDisplay> map_transaction_display_row(const db::Row&, const TransactionDisplayColumns&);
  std::array<int, 28> index_{};
};

// Reads one row of the view by column name.
db::SqlResult<TransactionDisplay> map_transaction_display_row(const db::Row& row, const TransactionDisplayColumns& columns);
db::SqlResult<TransactionDisplay> map_transaction_display_row(const db::Row& row);

// The user's rows that pass the filter, date descending then id ascending.
core::Result<std::vector<TransactionDisplay>> query_transaction_display(db::Connection& conn, int64_t user_id,
                                                                        const ListTransactionsFilter& filter);
// The same rows handed to fn one at a time as they are read, for callers that
// write a page out without holding all of its rows.
core::Result<void> for_each_transaction_display(db::Connection& conn, int64_t user_id,
                                                 const ListTransactionsFilter& filter,
                                                 const std::function<void(TransactionDisplay&&)>& fn);

// The same rows appended to `out` as a JSON array of the records' objects, byte for
// byte what dumping to_json of each row gives, written straight from the
// statement's columns (no record or value per row): the list's page of up to
// 25,000 rows.
core::Result<void> append_transaction_display_json(db::Connection& conn, int64_t user_id,
                                                   const ListTransactionsFilter& filter, std::string& out);

// Live rows of the user outside accounts left out of aggregations (excluded rows
// and transfer legs count).
core::Result<int64_t> count_transactions(db::Connection& conn, int64_t user_id);

struct TaxTotals {
  std::map<std::string, __int128> by_category;  // byte order of the category id
  std::map<std::string, int64_t> count_by_category;
  __int128 grand_total_cents = 0;
};

json::Value to_json(const TaxTotals& t);

// Signed sums per tax category over [start_date, end_date] (text comparison).
core::Result<TaxTotals> tax_category_totals(db::Connection& conn, int64_t user_id, std::string_view start_date,
                                             std::string_view end_date);

}  // namespace tobrink::services::transactions
