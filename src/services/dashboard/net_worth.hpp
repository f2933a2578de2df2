// The briefing's net-worth section from the stored snapshots: current value, the
// changes over a week, a month and the year, the sparkline, and the account group
// that explains most of the change since New Year. Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json/value.hpp"
#include "services/net_worth/snapshot_store.hpp"

namespace tobrink::services::dashboard {

// One stored snapshot, oldest first, as the snapshot store reads it.
using NetWorthRow = net_worth::SeriesRow;

struct SparklinePoint {
  std::string date_iso;
  int64_t net_worth_cents = 0;
};

struct NetWorthSection {
  int64_t current_cents = 0;
  int64_t delta_week_cents = 0;
  int64_t delta_month_cents = 0;
  int64_t delta_ytd_cents = 0;
  std::vector<SparklinePoint> sparkline;
  std::optional<std::string> primary_attribution_name;
  std::optional<double> primary_attribution_share;
};
json::Value to_json(const SparklinePoint& p);
json::Value to_json(const NetWorthSection& s);

// The row `days` before the newest row's capture date: the newest row captured on or
// before that day, else the oldest row. Rows are oldest first and not empty.
const NetWorthRow& row_days_before_newest(const std::vector<NetWorthRow>& rows, int days);
// The same, but none when no row is that old.
const NetWorthRow* row_at_least_days_before_newest(const std::vector<NetWorthRow>& rows, int days);

std::optional<NetWorthSection> net_worth_snapshot_series(const std::vector<NetWorthRow>& rows,
                                                         int64_t included_balance_cents, core::TimePoint now);

// "Depository accounts", "Loans", "Brokerage accounts" ...
std::string attribution_label(const std::string& type);

}  // namespace tobrink::services::dashboard
