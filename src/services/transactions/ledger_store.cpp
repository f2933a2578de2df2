#include "services/transactions/ledger_store.hpp"

#include "db/row_read.hpp"

namespace tobrink::services::transactions {

core::Result<std::optional<int64_t>> transaction_owner(db::Connection& conn, std::string_view transaction_id) {
  auto owner = conn.query_optional("SELECT user_id FROM transactions_raw WHERE id = ?1", {transaction_id},
                                   [](const db::Row& r) { return r.get_i64(0); });
  if (!owner) return std::unexpected(db::to_status(owner.error()));
  return *owner;
}

core::Result<std::optional<LedgerTxn>> read_user_transaction(db::Connection& conn, int64_t user_id,
                                                             std::string_view transaction_id, bool live_only) {
  static constexpr const char* kLive =
      "SELECT id, account_id, amount_cents, date, merchant_name, raw_description FROM transactions_raw WHERE user_id = "
      "?1 AND id = ?2 AND removed = 0";
  static constexpr const char* kAny =
      "SELECT id, account_id, amount_cents, date, merchant_name, raw_description FROM transactions_raw WHERE user_id = "
      "?1 AND id = ?2";
  auto row = conn.query_optional(live_only ? kLive : kAny, {user_id, transaction_id},
                                 [](const db::Row& r) -> db::SqlResult<LedgerTxn> {
                                   auto id = r.get_text(0);
                                   auto account = r.get_text(1);
                                   auto amount = r.get_i64(2);
                                   auto date = r.get_text(3);
                                   auto merchant = r.get_opt_text(4);
                                   auto raw = r.get_opt_text(5);
                                   if (const db::SqlError* e = db::first_error(id, account, amount, date, merchant, raw))
                                     return std::unexpected(*e);
                                   return LedgerTxn{std::move(*id),       std::move(*account),  *amount,
                                                    std::move(*date),     std::move(*merchant), std::move(*raw)};
                                 });
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

core::Result<std::optional<std::string>> first_transaction_date(db::Connection& conn, int64_t user_id) {
  auto first = conn.query_optional(
      "SELECT MIN(date) FROM transactions_raw WHERE user_id = ?1 AND COALESCE(removed, 0) = 0", {user_id},
      [](const db::Row& r) { return r.get_opt_text(0); });
  if (!first) return std::unexpected(db::to_status(first.error()));
  if (!*first) return std::optional<std::string>{};
  return std::move(**first);
}

core::Result<int64_t> count_transactions_after(db::Connection& conn, int64_t user_id, std::string_view day) {
  auto n = conn.query_row("SELECT COUNT(*) FROM transactions_raw WHERE user_id = ?1 AND date > ?2", {user_id, day},
                          [](const db::Row& r) { return r.get_i64(0); });
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n;
}

}  // namespace tobrink::services::transactions
