#include "services/dashboard/net_worth.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

using namespace tobrink;
using namespace tobrink::services::dashboard;
using namespace std::chrono;

namespace {
core::TimePoint moment(int y, unsigned m, unsigned d) { return core::TimePoint(sys_days(year(y) / m / d)) + hours(12); }
NetWorthRow row(const std::string& day, double total, std::string breakdown = "[]") {
  return {day + "T00:00:00Z", std::move(breakdown), total};
}
}  // namespace

TEST(NetWorthSeries, EmptyAndSingle) {
  EXPECT_FALSE(net_worth_snapshot_series({}, 0, moment(2026, 3, 1)));
  auto only_balance = net_worth_snapshot_series({}, 500000, moment(2026, 3, 1));
  ASSERT_TRUE(only_balance);
  EXPECT_EQ(only_balance->current_cents, 500000);
  EXPECT_TRUE(only_balance->sparkline.empty());
  auto one = net_worth_snapshot_series({row("2026-02-01", 1234.56)}, 0, moment(2026, 3, 1));
  EXPECT_EQ(one->current_cents, 123456);
  EXPECT_EQ(one->delta_week_cents, 0);
  EXPECT_EQ(one->sparkline.size(), 1u);
}

TEST(NetWorthSeries, WeekAndMonthAgoByDate) {
  // One row a day: the same figures as by position.
  std::vector<NetWorthRow> daily;
  for (int d = 1; d <= 40; ++d) daily.push_back(row(fmt::format("2026-01-{:02}", d <= 31 ? d : 31), d));
  daily.resize(31);
  auto s = net_worth_snapshot_series(daily, 0, moment(2026, 2, 1));
  EXPECT_EQ(s->delta_week_cents, (31 - 24) * 100);   // rows[n-8]
  EXPECT_EQ(s->delta_month_cents, (31 - 1) * 100);   // rows[n-31], the oldest
  // Days missing: the month-ago row is the newest one at least 30 days older, not 30 rows back.
  std::vector<NetWorthRow> sparse = {row("2025-06-01", 1), row("2025-12-20", 2), row("2026-01-20", 3),
                                     row("2026-01-25", 4), row("2026-01-26", 5), row("2026-01-27", 6),
                                     row("2026-01-28", 7), row("2026-01-29", 8), row("2026-01-30", 9)};
  auto g = net_worth_snapshot_series(sparse, 0, moment(2026, 2, 1));
  EXPECT_EQ(g->delta_week_cents, (9 - 3) * 100);   // 2026-01-20 is the newest on or before 01-23
  EXPECT_EQ(g->delta_month_cents, (9 - 2) * 100);  // 2025-12-20 is on or before 12-31
  EXPECT_EQ(row_at_least_days_before_newest(sparse, 400), nullptr);
}

TEST(NetWorthSeries, Attribution) {
  const std::string base = R"([{"type":"depository","balance":1000},{"type":"credit","balance":300,"isAsset":false}])";
  const std::string next = R"([{"type":"depository","balance":1500},{"type":"credit","balance":200,"isAsset":false}])";
  struct Case {
    double newest_total;
    double share;
  } cases[] = {{625, 0.8}, {400, 1.0}};
  for (const auto& c : cases) {
    auto s = net_worth_snapshot_series({row("2026-01-02", 0, base), row("2026-02-01", c.newest_total, next)}, 0,
                                       moment(2026, 2, 2));
    EXPECT_EQ(s->primary_attribution_name, "Depository accounts");
    EXPECT_DOUBLE_EQ(*s->primary_attribution_share, c.share);
  }
  EXPECT_EQ(attribution_label("Loan"), "Loan accounts");
  EXPECT_EQ(attribution_label("loan"), "Loans");
  EXPECT_EQ(attribution_label("brokerage"), "Brokerage accounts");
  EXPECT_EQ(attribution_label(""), "Accounts");
  auto before_year = net_worth_snapshot_series({row("2025-12-01", 1), row("2025-12-02", 5)}, 0, moment(2026, 2, 2));
  EXPECT_EQ(before_year->delta_ytd_cents, 0);
  EXPECT_FALSE(before_year->primary_attribution_name);
}
