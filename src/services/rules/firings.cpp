/*
 * Turns the window length into a cutoff time, has the transactions store list what rules wrote
 * since then, and shapes each firing for the wire.
 */
#include "services/rules/firings.hpp"

#include <chrono>

#include "core/json/write.hpp"

namespace tobrink::services::rules {

core::Result<std::vector<transactions::RuleFiring>> recent_rule_firings(db::Connection& conn, int64_t user_id,
                                                                         core::TimePoint now) {
  // The cutoff is 30 times 24 hours before now, not a midnight: 2024-05-31T12:00Z gives
  // 2024-05-01T12:00Z.
  const auto since = core::format_rfc3339_millis(now - std::chrono::days(kFiringWindowDays));
  return transactions::list_rule_firings(conn, user_id, since, kFiringListMaxRows);
}

json::Value to_json(const transactions::RuleFiring& f) {
  return json::ObjectWriter{}
      .field("transactionId", f.transaction_id)
      .field("ruleId", f.rule_id)
      .field("firedAt", f.fired_at)
      .field("date", f.date)
      .field("merchantName", f.merchant_name)
      .field("rawDescription", f.raw_description)
      .field("amountCents", f.amount_cents)
      .field("userCategory", f.user_category)
      .done();
}

}  // namespace tobrink::services::rules
