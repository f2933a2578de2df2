#include "services/recurrence/signatures.hpp"

#include "core/clock.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::recurrence {

namespace {

constexpr const char* kDismissSql =
    "INSERT INTO dismissed_recurrence_signatures (user_id, normalized_merchant, dismissed_at) VALUES (?1, ?2, ?3) ON "
    "CONFLICT(user_id, normalized_merchant) DO UPDATE SET dismissed_at = excluded.dismissed_at";
constexpr const char* kUndismissSql =
    "DELETE FROM dismissed_recurrence_signatures WHERE user_id = ?1 AND normalized_merchant = ?2";
constexpr const char* kListDismissedSql =
    "SELECT normalized_merchant, dismissed_at FROM dismissed_recurrence_signatures WHERE user_id = ?1 ORDER BY "
    "dismissed_at DESC";
constexpr const char* kSkipSql =
    "INSERT INTO recurring_bill_occurrence_skips (bill_id, year_month, day_of_month, user_id, created_at) VALUES "
    "(?1, ?2, ?3, ?4, ?5) ON CONFLICT(bill_id, year_month, day_of_month) DO NOTHING";
constexpr const char* kUnskipSql =
    "DELETE FROM recurring_bill_occurrence_skips WHERE bill_id = ?1 AND year_month = ?2 AND day_of_month = ?3 AND "
    "user_id = ?4";
constexpr const char* kSkipsSql =
    "SELECT bill_id, day_of_month FROM recurring_bill_occurrence_skips WHERE user_id = ?1 AND year_month = ?2 ORDER "
    "BY bill_id, day_of_month";

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

json::Value to_json(const DismissedRecurrenceSignature& d) {
  return json::ObjectWriter{}.field("normalizedMerchant", d.normalized_merchant).field("dismissedAt", d.dismissed_at).done();
}

json::Value to_json(const BillOccurrenceSkip& s) {
  return json::ObjectWriter{}.field("billId", s.bill_id).field("dayOfMonth", s.day_of_month).done();
}

core::Result<void> dismiss_signature(db::Connection& conn, int64_t user_id, std::string_view normalized_merchant) {
  auto r = conn.execute(kDismissSql, {user_id, normalized_merchant, core::now_rfc3339_millis()});
  if (!r) return std::unexpected(r.error());
  return {};
}

core::Result<bool> undismiss_signature(db::Connection& conn, int64_t user_id, std::string_view normalized_merchant) {
  auto r = conn.execute(kUndismissSql, {user_id, normalized_merchant});
  if (!r) return std::unexpected(r.error());
  return *r > 0;
}

core::Result<std::vector<DismissedRecurrenceSignature>> list_dismissed_signatures(db::Connection& conn, int64_t user_id) {
  return conn.query_all(kListDismissedSql, {user_id}, [](const db::Row& r) -> db::SqlResult<DismissedRecurrenceSignature> {
    auto key = r.get_text(0);
    if (!key) return std::unexpected(key.error());
    auto at = r.get_text(1);
    if (!at) return std::unexpected(at.error());
    return DismissedRecurrenceSignature{*key, *at};
  });
}

core::Result<void> skip_for_month(db::Connection& conn, int64_t user_id, std::string_view bill_id,
                                   std::string_view year_month, int64_t day_of_month) {
  auto r = conn.execute(kSkipSql, {bill_id, year_month, day_of_month, user_id, core::now_rfc3339_millis()});
  if (!r) return std::unexpected(r.error());
  return {};
}

core::Result<int64_t> unskip_for_month(db::Connection& conn, int64_t user_id, std::string_view bill_id,
                                        std::string_view year_month, int64_t day_of_month) {
  return conn.execute(kUnskipSql, {bill_id, year_month, day_of_month, user_id});
}

core::Result<std::vector<BillOccurrenceSkip>> skips_for_month(db::Connection& conn, int64_t user_id,
                                                               std::string_view year_month) {
  return conn.query_all(kSkipsSql, {user_id, year_month}, [](const db::Row& r) -> db::SqlResult<BillOccurrenceSkip> {
    auto id = r.get_text(0);
    if (!id) return std::unexpected(id.error());
    auto day = r.get_i64(1);
    if (!day) return std::unexpected(day.error());
    return BillOccurrenceSkip{*id, *day};
  });
}

bool is_year_month(std::string_view t) {
  if (t.size() != 7 || t[4] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (!digit(t[i])) return false;
  const int month = (t[5] - '0') * 10 + (t[6] - '0');
  return month >= 1 && month <= 12;
}

}  // namespace tobrink::services::recurrence
