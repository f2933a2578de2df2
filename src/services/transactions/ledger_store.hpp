// Reads of the ledger rows themselves (transactions_raw) that other areas need: who
// owns a transaction, and the user's ledger in figures. Runs on the caller's
// connection while the caller holds dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace tobrink::services::transactions
