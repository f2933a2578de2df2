#include "services/transactions/window_totals.hpp"

namespace tobrink::services::transactions {

namespace {

constexpr const char* kWindowTotalsSql =
    "SELECT COUNT(*) AS cnt, COALESCE(SUM(CASE WHEN tr.amount_cents > 0 THEN tr.amount_cents ELSE 0 END), 0) AS "
    "pos_spend FROM transactions_raw tr LEFT JOIN transaction_overlays ov ON ov.transaction_id = tr.id LEFT JOIN "
    "accounts a ON a.id = tr.account_id WHERE tr.user_id = ?1 AND tr.removed = 0 AND COALESCE(ov.excluded, 0) = 0 AND "
    "COALESCE(ov.is_transfer, 0) = 0 AND (a.id IS NULL OR a.included_in_aggregations = 1) AND tr.date >= ?2 AND "
    "tr.date <= ?3";

}  // namespace

db::SqlResult<WindowTotals> window_totals(db::Connection& conn, int64_t user_id, const std::string& start_date,
                                          const std::string& end_date) {
  return conn.query_row(kWindowTotalsSql, {user_id, start_date, end_date},
                        [](const db::Row& r) -> db::SqlResult<WindowTotals> {
                          auto cnt = r.get_i64(0);
                          auto spend = r.get_i64(1);
                          if (!cnt) return std::unexpected(cnt.error());
                          if (!spend) return std::unexpected(spend.error());
                          return WindowTotals{*cnt, *spend};
                        });
}

}  // namespace tobrink::services::transactions
