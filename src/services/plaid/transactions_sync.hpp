// The transactions sync: for every syncable item, the cursor-paged reads of
// "/transactions/sync" (without the database lock), then, under the lock, each item's
// pages stored in one database transaction with its cursor and item mark, its new
// outflows matched to recurring bills after the commit, and after all items the
// re-categorisation, the card-payment backfill and today's net-worth snapshot.
//
// transactions_raw holds the bank's facts; the user's overlay is never overwritten,
// only moved from a pending row to the posted row that replaces it. Everything that
// takes a connection runs under the caller's hold of dbHandle.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "db/db_handle.hpp"
#include "services/categorization/bank_category_rerun.hpp"

namespace tobrink::platform::framework {
class App;
}

namespace tobrink::services::plaid {

inline constexpr const char* kTransactionsSyncTarget = "tobrink_lib::services::plaid::transactions_sync";
inline constexpr const char* kSourceSyncTransactions = "sync_transactions";
inline constexpr int kSyncPageSize = 500;
inline constexpr std::size_t kMaxPaginationPages = 64;
inline constexpr int kMaxMutationRestarts = 2;
inline constexpr std::chrono::milliseconds kProductNotReadyWaits[] = {std::chrono::milliseconds(3000),
                                                                      std::chrono::milliseconds(5000)};
inline constexpr std::uint16_t kLocalFailureStatus = 599;
inline constexpr const char* kApplyError = "APPLY_ERROR";
inline constexpr std::size_t kBillCandidateChunk = 500;

struct PersonalFinanceCategory {
  std::optional<std::string> primary;
  std::optional<std::string> detailed;
};

struct PlaidTransactionRaw {
  std::string transaction_id;
  std::string account_id;
  std::optional<double> amount;
  std::optional<std::string> iso_currency_code;
  std::optional<std::string> date;
  std::optional<std::string> authorized_date;
  std::optional<std::string> merchant_name;
  std::optional<std::string> name;
  std::optional<bool> pending;
  std::optional<std::string> pending_transaction_id;
  std::optional<PersonalFinanceCategory> personal_finance_category;
  std::optional<std::vector<std::string>> category;
};

struct PlaidRemovedTransaction {
  std::string transaction_id;
};

// One page of "/transactions/sync".
struct TransactionsSyncResponse {
  std::vector<PlaidTransactionRaw> added;
  std::vector<PlaidTransactionRaw> modified;
  std::vector<PlaidRemovedTransaction> removed;
  std::optional<std::string> next_cursor;
  bool has_more = false;
};

json::Status from_json(json::Input in, PersonalFinanceCategory& out);
json::Status from_json(json::Input in, PlaidTransactionRaw& out);
json::Status from_json(json::Input in, PlaidRemovedTransaction& out);
json::Status from_json(json::Input in, TransactionsSyncResponse& out);

struct ListApplied {
  std::uint64_t upserted = 0;
  std::uint64_t genuinely_new = 0;
};

// Upserts one added or modified list (look-ups of the whole list first), folds posted
// rows onto the pending rows they replace and runs the card-payment rule over the list.
// A rule failure that ended the caller's transaction is returned as an error.
core::Result<ListApplied> apply_added_or_modified(db::Connection& conn, int64_t user_id, std::string_view item_id,
                                                   const std::vector<PlaidTransactionRaw>& list);

// Notes a failure on the item's cursor row; a stored cursor is never touched.
core::Result<void> record_sync_error(db::Connection& conn, std::string_view item_id, std::string_view error);

struct ItemCounters {
  std::uint64_t added = 0;
  std::uint64_t modified = 0;
  std::uint64_t removed = 0;
  std::uint64_t genuinely_new = 0;
};

// One item's pages in one database transaction, preceded by the upsert of the accounts
// named in `accounts_body` that `missing_accounts` lists, then bill matching after the
// commit. On failure nothing of the item stays and "APPLY_ERROR" is recorded.
core::Result<ItemCounters> apply_item_pages(db::Connection& conn, int64_t user_id, std::string_view item_id,
                                             int64_t item_pk, const std::vector<TransactionsSyncResponse>& pages,
                                             const std::optional<std::string>& accounts_body = std::nullopt,
                                             const std::vector<std::string>& missing_accounts = {});

// The categorisation passes after new transactions, in one commit: the bank-category
// re-run, then the card-payment backfill; each failure is logged under the target as
// "<context>: …" and passed over.
void run_categorization_passes(db::Connection& conn, int64_t user_id, std::string_view log_target,
                               std::string_view log_context);
// What the passes an import ran over its own rows did, or their failure, logged the same way.
void log_categorization_passes(const core::Result<categorization::PassCounts>& passes, std::string_view log_target,
                               std::string_view log_context);

// The steps after the items: the categorisation passes, then today's snapshot.
void run_after_sync_steps(db::Connection& conn, int64_t user_id);

// Waits of the fetch (after "PRODUCT_NOT_READY"); the program sleeps, tests record.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

struct TransactionsSyncOptions {
  bool reset_cursor = false;
  Sleeper sleeper;  // empty: sleep on this thread
};

// The command: the report, or the status of its failure. The event goes to `app` after
// the lock is released.
core::Result<json::Value> sync_transactions(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                            platform::framework::App& app,
                                            const TransactionsSyncOptions& options);

}  // namespace tobrink::services::plaid
