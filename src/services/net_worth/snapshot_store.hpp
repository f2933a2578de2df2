// The rows of net_worth_snapshots: the one place that reads and writes them. Today's
// row is found, inserted and rewritten here. "Today" is the UTC date prefix of captured_at; the caller picks whether an
// existing row is kept (the page's ensure) or rewritten (after a bank-link change).
// Runs on the caller's connection (the caller holds dbHandle, which is what keeps two
// writers from both inserting today's row).
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "services/net_worth/net_worth.hpp"

namespace tobrink::services::net_worth {

struct TodaysSnapshot {
  int64_t id = 0;
  double total = 0;  // by the stored-figure reading rule
};

// The newest row whose captured_at starts with `today` ("YYYY-MM-DD"), or none.
core::Result<std::optional<TodaysSnapshot>> find_todays_snapshot(db::Connection& conn, int64_t user_id,
                                                                  std::string_view today);

// The columns of one snapshot row, figures with their cents shadows.
struct SnapshotValues {
  std::string captured_at;  // "YYYY-MM-DDTHH:MM:SSZ"
  double total = 0;
  double assets = 0;
  double liabilities = 0;
  std::string breakdown;  // breakdown_text of the entries
};

// The row for `worth` taken at `instant`. Throws what breakdown_text throws.
SnapshotValues snapshot_values(const NetWorth& worth, std::chrono::sys_seconds instant);

// The new row's id.
core::Result<int64_t> insert_snapshot(db::Connection& conn, int64_t user_id, const SnapshotValues& v);
core::Result<void> rewrite_snapshot(db::Connection& conn, int64_t snapshot_id, const SnapshotValues& v);

inline constexpr uint32_t kDefaultSnapshotLimit = 365;
inline constexpr uint32_t kMaxSnapshotLimit = 5000;

// Newest first (captured_at text, then id); at most min(limit, 5000) rows, 365 when
// no limit is given. A breakdown that does not read reads as an empty list.
core::Result<std::vector<NetWorthSnapshotRecord>> list_net_worth_snapshots(db::Connection& conn, int64_t user_id,
                                                                           std::optional<uint32_t> limit);

// Oldest first, each total by the stored-figure reading rule.
struct SeriesRow {
  std::string captured_at;
  std::string breakdown;
  double total = 0;  // dollars
};
core::Result<std::vector<SeriesRow>> list_snapshot_series(db::Connection& conn, int64_t user_id);

// The newest row's total in cents (the newest captured at or before `at_or_before`
// when given): the cents column, else the rounded dollars; none without a row, without
// either figure, or when the dollars do not fit.
core::Result<std::optional<int64_t>> newest_total_cents(db::Connection& conn, int64_t user_id,
                                                         const std::optional<std::string>& at_or_before);

}  // namespace tobrink::services::net_worth
