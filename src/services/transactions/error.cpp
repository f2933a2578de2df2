#include "services/transactions/error.hpp"

#include "db/db_handle.hpp"
#include "db/local_user.hpp"
#include "core/log.hpp"

namespace tobrink::services::transactions {

namespace {
constexpr const char* kNotFound = "not_found";
constexpr const char* kInvalidInputPrefix = "invalid_input:";
constexpr const char* kUserFailed = "transactions: get_or_create_user failed";
constexpr const char* kOwnerSql = "SELECT user_id FROM transactions_raw WHERE id = ?1";
}  // namespace

std::string TransactionsError::message() const {
  switch (kind) {
    case Kind::NotFound: return "not found: " + detail;
    case Kind::InvalidInput: return "invalid input: " + detail;
    case Kind::Database: return sql.message;
    case Kind::Other: return detail;
  }
  return detail;
}

std::string transactions_error_to_ipc(const TransactionsError& error, std::string_view command) {
  switch (error.kind) {
    case TransactionsError::Kind::NotFound: return kNotFound;
    case TransactionsError::Kind::InvalidInput: return kInvalidInputPrefix + error.detail;
    case TransactionsError::Kind::Database:
      log::error(kCommandsTarget, std::string(command) + ": db error", {{"error", error.sql.message}});
      break;
    case TransactionsError::Kind::Other:
      log::error(kCommandsTarget, std::string(command) + ": error", {{"error", error.detail}});
      break;
  }
  return db::kInternalError;
}

std::expected<int64_t, std::string> transactions_current_user(db::Connection& conn) {
  auto id = db::get_or_create_user(conn);
  if (!id) {
    log::error(kCommandsTarget, kUserFailed, {{"error", id.error().message}});
    return std::unexpected(std::string(db::kInternalError));
  }
  return *id;
}

TransactionsResult<void> ensure_transaction_owned(db::Connection& conn, int64_t user_id, std::string_view txn_id) {
  auto owner = conn.query_optional(kOwnerSql, {txn_id}, [](const db::Row& r) { return r.get_i64(0); });
  if (!owner) return std::unexpected(TransactionsError::database(owner.error()));
  if (!*owner || **owner != user_id) return std::unexpected(TransactionsError::not_found(std::string(txn_id)));
  return {};
}

}  // namespace tobrink::services::transactions
