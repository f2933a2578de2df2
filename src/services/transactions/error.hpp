// TransactionsError: the failure of the transaction services (overlays, splits,
// tags and the features built on them), and the ownership check they share.
// Nothing here locks; callers hold dbHandle.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace tobrink::services::transactions {

// Log target of the transaction commands.
inline constexpr const char* kCommandsTarget = "tobrink_lib::commands::transactions";

struct TransactionsError {
  enum class Kind { NotFound, InvalidInput, Database, Other };
  Kind kind;
  std::string detail;  // not found: the id; invalid input: the message; other: the cause
  db::SqlError sql;    // database failure

  static TransactionsError not_found(std::string id) { return {Kind::NotFound, std::move(id), {}}; }
  static TransactionsError invalid_input(std::string message) { return {Kind::InvalidInput, std::move(message), {}}; }
  static TransactionsError database(db::SqlError e) { return {Kind::Database, {}, std::move(e)}; }
  static TransactionsError other(std::string cause) { return {Kind::Other, std::move(cause), {}}; }

  // A readable text of the error (for logs).
  std::string message() const;
};

template <typename T>
using TransactionsResult = std::expected<T, TransactionsError>;

// Not found unless the transaction exists and belongs to the user.
TransactionsResult<void> ensure_transaction_owned(db::Connection& conn, int64_t user_id, std::string_view txn_id);

}  // namespace tobrink::services::transactions
