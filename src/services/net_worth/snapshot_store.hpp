// Today's row of net_worth_snapshots: the one place that finds, inserts and rewrites
// it. "Today" is the UTC date prefix of captured_at; the caller picks whether an
// existing row is kept (the page's ensure) or rewritten (after a bank-link change).
// Runs on the caller's connection (the caller holds dbHandle, which is what keeps two
// writers from both inserting today's row).
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "services/net_worth/net_worth.hpp"

namespace tobrink::services::net_worth {

struct TodaysSnapshot {
  int64_t id = 0;
  double total = 0;  // by the stored-figure reading rule
};

// The newest row whose captured_at starts with `today` ("YYYY-MM-DD"), or none.
db::SqlResult<std::optional<TodaysSnapshot>> find_todays_snapshot(db::Connection& conn, int64_t user_id,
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
db::SqlResult<int64_t> insert_snapshot(db::Connection& conn, int64_t user_id, const SnapshotValues& v);
db::SqlResult<void> rewrite_snapshot(db::Connection& conn, int64_t snapshot_id, const SnapshotValues& v);

}  // namespace tobrink::services::net_worth
