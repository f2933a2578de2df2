#include "services/net_worth/snapshot_store.hpp"

#include <date/date.h>

namespace tobrink::services::net_worth {

namespace {

constexpr const char* kTodaysRowSql =
    "SELECT id, total_cents, total FROM net_worth_snapshots WHERE user_id = ?1 AND substr(captured_at, 1, 10) = ?2 "
    "ORDER BY captured_at DESC LIMIT 1";
constexpr const char* kInsertSql =
    "INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, total_cents, assets_cents, "
    "liabilities_cents, breakdown) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr const char* kRewriteSql =
    "UPDATE net_worth_snapshots SET captured_at = ?1, total = ?2, assets = ?3, liabilities = ?4, total_cents = ?5, "
    "assets_cents = ?6, liabilities_cents = ?7, breakdown = ?8 WHERE id = ?9";

db::SqlResult<TodaysSnapshot> read_todays_row(const db::Row& row) {
  auto id = row.get_i64(0);
  auto cents = row.get_opt_i64(1);
  auto real = row.get_opt_f64(2);
  if (!id) return std::unexpected(id.error());
  if (!cents) return std::unexpected(cents.error());
  if (!real) return std::unexpected(real.error());
  return TodaysSnapshot{*id, stored_dollars(*cents, *real)};
}

}  // namespace

db::SqlResult<std::optional<TodaysSnapshot>> find_todays_snapshot(db::Connection& conn, int64_t user_id,
                                                                  std::string_view today) {
  return conn.query_optional(kTodaysRowSql, {user_id, today}, read_todays_row);
}

SnapshotValues snapshot_values(const NetWorth& worth, std::chrono::sys_seconds instant) {
  SnapshotValues v;
  v.total = worth.assets - worth.liabilities;
  v.assets = worth.assets;
  v.liabilities = worth.liabilities;
  v.breakdown = breakdown_text(worth.breakdown);
  v.captured_at = date::format("%Y-%m-%dT%H:%M:%SZ", instant);
  return v;
}

db::SqlResult<int64_t> insert_snapshot(db::Connection& conn, int64_t user_id, const SnapshotValues& v) {
  auto inserted = conn.execute(kInsertSql, {user_id, v.captured_at, v.total, v.assets, v.liabilities,
                                            cents_from_dollars_f64(v.total), cents_from_dollars_f64(v.assets),
                                            cents_from_dollars_f64(v.liabilities), v.breakdown});
  if (!inserted) return std::unexpected(inserted.error());
  return conn.last_insert_rowid();
}

db::SqlResult<void> rewrite_snapshot(db::Connection& conn, int64_t snapshot_id, const SnapshotValues& v) {
  auto done = conn.execute(kRewriteSql, {v.captured_at, v.total, v.assets, v.liabilities,
                                         cents_from_dollars_f64(v.total), cents_from_dollars_f64(v.assets),
                                         cents_from_dollars_f64(v.liabilities), v.breakdown, snapshot_id});
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace tobrink::services::net_worth
