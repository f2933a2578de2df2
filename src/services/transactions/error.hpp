// TransactionsError: the failure of the transaction services (overlays, splits,
// tags and the features built on them), and the two steps every transaction
// command shares: resolving the local user and turning an error into the reply
// string. Nothing here locks; callers hold dbHandle.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace tobrink::services::transactions {

// Log target of the transaction commands (and of the two shared steps below).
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

// "not_found", "invalid_input:<message>", or "internal_error" after logging
// "<command>: db error" / "<command>: error" with the cause in field "error".
std::string transactions_error_to_ipc(const TransactionsError& error, std::string_view command);

// The single local user; on failure logs "transactions: get_or_create_user failed"
// and gives nothing (the command answers "internal_error").
std::expected<int64_t, std::string> transactions_current_user(db::Connection& conn);

// Not found unless the transaction exists and belongs to the user.
TransactionsResult<void> ensure_transaction_owned(db::Connection& conn, int64_t user_id, std::string_view txn_id);

}  // namespace tobrink::services::transactions
