// Splits divide one transaction's amount among categories. They hang on the raw
// transaction (not its overlay); the list still shows one row per transaction.
// The sum rule (splits add up to the parent's magnitude) is kept here alone: the
// database has no check for it. A replacement runs in one database transaction.
// Callers hold dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/transactions/error.hpp"

namespace tobrink::services::transactions {

struct TransactionSplit {
  int64_t id = 0;
  std::string parent_txn_id;
  std::string category;
  int64_t amount_cents = 0;  // at least 1
  std::optional<std::string> note;
  std::string created_at;  // database clock text
  std::string updated_at;
};

json::Value to_json(const TransactionSplit& s);

struct SplitInput {
  std::string category;
  int64_t amount_cents = 0;
  std::optional<std::string> note;
};

json::Status from_json(json::Input in, SplitInput& out);

// The splits of a parent, by id ascending.
core::Result<std::vector<TransactionSplit>> list_transaction_splits(db::Connection& conn, std::string_view parent_txn_id);

// Replaces every split of the user's transaction; gives the stored splits after
// the change. Invalid input names the first failing split or the sum.
core::Result<std::vector<TransactionSplit>> replace_transaction_splits(db::Connection& conn, int64_t user_id,
                                                                       std::string_view parent_txn_id,
                                                                       const std::vector<SplitInput>& splits);

// Deletes the splits of a parent; gives the number deleted.
core::Result<int64_t> delete_transaction_splits(db::Connection& conn, std::string_view parent_txn_id);

}  // namespace tobrink::services::transactions
