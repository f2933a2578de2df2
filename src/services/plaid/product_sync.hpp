// The liabilities and the holdings sync, which differ only in what they ask and store:
// one request per item (no paging, no retry) without the database lock, then under
// the lock each reply classified (skip codes first, then sign-in codes) and a 2xx
// reply stored by replacing the rows of the item's accounts in one transaction; after
// all items today's snapshot, and after unlocking the accounts-changed event.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "db/db_handle.hpp"

namespace tobrink::platform::framework {
class App;
}

namespace tobrink::services::plaid {

// What storing one 2xx reply gave: the rows written, or the code-less failure text
// (the reader's or the database's) and whether the rows were committed regardless.
struct StoreOutcome {
  std::int64_t persisted = 0;
  std::optional<std::string> failure;
};

struct ProductSync {
  std::string_view command;        // "plaid_sync_liabilities"
  std::string_view path;           // "/liabilities/get"
  std::string_view source;         // "sync_liabilities"
  std::span<const char* const> skip_codes;
  std::string_view internal_prefix;  // of the NETWORK_ERROR message
  std::string_view parse_error;      // the code of a failed store
  std::string_view counter_key;      // "liabilitiesPersisted"
  std::string_view total_key;        // "totalLiabilitiesPersisted"
  bool error_type_read = true;       // whether the vendor body's error_type is read
  // Stores one 2xx body for the item, under the caller's lock. A failure of the item
  // mark after a committed store is the store's own business (it logs and succeeds).
  std::function<StoreOutcome(db::Connection&, std::string_view item_id, int64_t item_pk, std::string_view body)> store;
};

core::Result<json::Value> run_product_sync(const ProductSync& sync, db::DbHandle& db,
                                           std::span<const std::uint8_t> master_key,
                                           platform::framework::App& app);

// ---- the two products ----

inline constexpr const char* kSourceSyncLiabilities = "sync_liabilities";
inline constexpr const char* kSourceSyncHoldings = "sync_holdings";
inline constexpr const char* kLiabilitiesParseError = "LIABILITIES_PARSE_ERROR";
inline constexpr const char* kHoldingsParseError = "HOLDINGS_PARSE_ERROR";

StoreOutcome store_liabilities(db::Connection& conn, std::string_view item_id, int64_t item_pk, std::string_view body);
StoreOutcome store_holdings(db::Connection& conn, std::string_view item_id, int64_t item_pk, std::string_view body);

core::Result<json::Value> sync_liabilities(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                           platform::framework::App& app);
core::Result<json::Value> sync_holdings(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                        platform::framework::App& app);

// The stored rows of the user, as the list commands answer them; the error is a
// database status (its cause may be an unknown liability type).
core::Result<json::Value> list_liabilities_for_user(db::Connection& conn, int64_t user_id);
core::Result<json::Value> list_holdings_for_user(db::Connection& conn, int64_t user_id);

// One stored holding of the user's accounts, with its account's item.
struct StoredHolding {
  std::string account_id;
  int64_t plaid_item_id = 0;
  std::string security_id;
  std::optional<std::string> security_name, ticker_symbol, security_type;
  double quantity = 0;
  std::optional<int64_t> institution_price_cents, institution_value_cents, cost_basis_cents;
  std::string iso_currency_code;
  std::string last_synced_at;
};
// Largest value first, those without a value last, then by name.
core::Result<std::vector<StoredHolding>> read_holdings_for_user(db::Connection& conn, int64_t user_id);

// The user's holdings that carry a positive value: ticker, name and value.
struct ValuedHolding {
  std::optional<std::string> ticker, name;
  int64_t value_cents = 0;
};
core::Result<std::vector<ValuedHolding>> read_valued_holdings(db::Connection& conn, int64_t user_id);

}  // namespace tobrink::services::plaid
