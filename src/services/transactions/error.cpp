/*
 * Looks up who owns one transaction and answers a missing row and another user's row with the same
 * not-found status, so callers see no difference between the two; SQL failures stay separate
 * errors.
 */
#include "services/transactions/error.hpp"

namespace tobrink::services::transactions {

namespace {
constexpr const char* kOwnerSql = "SELECT user_id FROM transactions_raw WHERE id = ?1";
}  // namespace

core::Result<void> ensure_transaction_owned(db::Connection& conn, int64_t user_id, std::string_view txn_id) {
  auto owner = conn.query_optional(kOwnerSql, {txn_id}, [](const db::Row& r) { return r.get_i64(0); });
  if (!owner) return std::unexpected(db::to_status(owner.error()));
  if (!*owner || **owner != user_id) return std::unexpected(core::Status::not_found(std::string(txn_id)));
  return {};
}

}  // namespace tobrink::services::transactions
