#include <gtest/gtest.h>

#include <chrono>

#include "core/json/json.hpp"
#include "services/savings_goals/status.hpp"

using namespace tobrink;
namespace sg = tobrink::services::savings_goals;
using sg::GoalTrackStatus;

namespace {

core::TimePoint at(int y, unsigned m, unsigned d, std::chrono::milliseconds extra = {}) {
  return core::TimePoint(std::chrono::sys_days(std::chrono::year(y) / m / d)) + extra;
}

sg::SavingsGoal goal(sg::GoalProgressSource source, int64_t target, std::optional<std::string> date) {
  sg::SavingsGoal g;
  g.id = "goal_x";
  g.progress_source = source;
  g.target_amount_cents = target;
  g.target_date = std::move(date);
  return g;
}

sg::GoalManualSnapshot snap(int64_t id, std::string date, int64_t balance) {
  return {id, "goal_x", balance, std::move(date), std::nullopt, "t"};
}

// now = 2026-03-01T00:00Z; the window starts at 2025-12-01.
const core::TimePoint kNow = at(2026, 3, 1);

}  // namespace

TEST(GoalStatus, ManualPaceAgainstRequiredPace) {
  // 10,000 -> 13,000 over 30 days: 100/day; 6,000 left over 60 days: 100/day.
  auto in = sg::GoalStatusInput{std::nullopt, goal(sg::GoalProgressSource::manual, 19'000, "2026-04-30"), std::nullopt,
                                std::vector{snap(2, "2026-02-28", 13'000), snap(1, "2026-01-29", 10'000)}, kNow};
  auto s = sg::compute_goal_status(in);
  EXPECT_EQ(s.current_balance_cents, 13'000);
  EXPECT_EQ(s.remaining_cents, 6'000);
  EXPECT_EQ(s.days_remaining, 60);
  EXPECT_EQ(s.required_daily_pace_cents, 100);
  EXPECT_EQ(s.observed_pace_cents_per_day, 100.0);
  EXPECT_EQ(s.on_track, GoalTrackStatus::on_track);
  EXPECT_EQ(json::dump(json::to_value(s)),
            R"({"goalId":"goal_x","currentBalanceCents":13000,"targetAmountCents":19000,"remainingCents":6000,)"
            R"("progressFraction":0.6842105263157895,"daysRemaining":60,"requiredDailyPaceCents":100,)"
            R"("observedPaceCentsPerDay":100.0,"onTrack":"on_track"})");
}

TEST(GoalStatus, RatioBoundariesOfTheVerdict) {
  // Required pace 100 a day (9,000 over 90 days); tagged contributions in the window
  // sum to 90 × the observed pace.
  struct Case {
    int64_t contributed;
    GoalTrackStatus want;
  };
  const Case cases[] = {{9'900, GoalTrackStatus::ahead},  {9'899, GoalTrackStatus::on_track},
                        {8'100, GoalTrackStatus::on_track}, {8'099, GoalTrackStatus::behind},
                        {4'500, GoalTrackStatus::behind},   {4'499, GoalTrackStatus::off_track}};
  for (const auto& c : cases) {
    // target = contributed + 9,000 keeps 9,000 remaining.
    sg::GoalStatusInput in{std::nullopt,
                           goal(sg::GoalProgressSource::tagged_transactions, c.contributed + 9'000, "2026-05-30"),
                           std::vector<sg::GoalContributionEntry>{{"2026-02-01", c.contributed}}, std::nullopt, kNow};
    auto s = sg::compute_goal_status(in);
    EXPECT_EQ(s.required_daily_pace_cents, 100) << c.contributed;
    EXPECT_EQ(s.on_track, c.want) << c.contributed;
  }
}

TEST(GoalStatus, MetUnknownAndOffTrackCases) {
  using Src = sg::GoalProgressSource;
  // Target 0 is met without a balance.
  auto zero = sg::compute_goal_status({std::nullopt, goal(Src::manual, 0, std::nullopt), {}, {}, kNow});
  EXPECT_EQ(zero.on_track, GoalTrackStatus::met);
  EXPECT_EQ(zero.progress_fraction, 0.0);
  EXPECT_EQ(zero.remaining_cents, 0);

  // Above target after the date: met, fraction 1, required pace 0.
  auto over = sg::compute_goal_status({5'000, goal(Src::linked_account, 4'000, "2025-01-01"), {}, {}, kNow});
  EXPECT_EQ(over.on_track, GoalTrackStatus::met);
  EXPECT_EQ(over.progress_fraction, 1.0);
  EXPECT_EQ(over.required_daily_pace_cents, 0);

  // A date of the right shape that is no day: no days, no pace, unknown.
  auto bad = sg::compute_goal_status(
      {std::nullopt, goal(Src::tagged_transactions, 10'000, "2025-02-30"),
       std::vector<sg::GoalContributionEntry>{{"2026-02-01", 100}}, std::nullopt, kNow});
  EXPECT_FALSE(bad.days_remaining);
  EXPECT_FALSE(bad.required_daily_pace_cents);
  EXPECT_EQ(bad.on_track, GoalTrackStatus::unknown);

  // On the target date itself: days 0, no required pace; off track with a pace.
  const auto noon = at(2026, 3, 1, std::chrono::hours(12));
  auto today = sg::compute_goal_status({std::nullopt, goal(Src::tagged_transactions, 10'000, "2026-03-01"),
                                        std::vector<sg::GoalContributionEntry>{{"2026-02-01", 100}}, std::nullopt, noon});
  EXPECT_EQ(today.days_remaining, 0);
  EXPECT_FALSE(today.required_daily_pace_cents);
  EXPECT_EQ(today.on_track, GoalTrackStatus::off_track);

  // Contributions all older than 90 days: counted in the balance, no pace.
  auto old = sg::compute_goal_status({std::nullopt, goal(Src::tagged_transactions, 10'000, "2026-06-01"),
                                      std::vector<sg::GoalContributionEntry>{{"2025-11-30", 700}}, std::nullopt, kNow});
  EXPECT_EQ(old.current_balance_cents, 700);
  EXPECT_FALSE(old.observed_pace_cents_per_day);
  EXPECT_EQ(old.on_track, GoalTrackStatus::unknown);

  // Two snapshots on one date: no span, no pace.
  auto same = sg::compute_goal_status({std::nullopt, goal(Src::manual, 10'000, "2026-06-01"), std::nullopt,
                                       std::vector{snap(1, "2026-02-01", 100), snap(2, "2026-02-01", 300)}, kNow});
  EXPECT_EQ(same.current_balance_cents, 300);
  EXPECT_FALSE(same.observed_pace_cents_per_day);

  // Negative balance: fraction 0, remaining above the target.
  auto neg = sg::compute_goal_status({-500, goal(Src::phase10_tsp_ytd, 1'000, std::nullopt), {}, {}, kNow});
  EXPECT_EQ(neg.progress_fraction, 0.0);
  EXPECT_EQ(neg.remaining_cents, 1'500);
}

TEST(GoalStatus, DaysRemainingRoundUpForPartDays) {
  const auto in = [](core::TimePoint now) {
    return sg::compute_goal_status(
        {std::nullopt, goal(sg::GoalProgressSource::manual, 1'000, "2026-03-03"), std::nullopt, std::nullopt, now});
  };
  EXPECT_EQ(in(at(2026, 3, 1, std::chrono::milliseconds(1))).days_remaining, 2);
  EXPECT_EQ(in(at(2026, 3, 1)).days_remaining, 2);
  EXPECT_EQ(in(at(2026, 3, 4, std::chrono::hours(1))).days_remaining, -1);
  EXPECT_EQ(in(at(2026, 3, 5)).days_remaining, -2);
}

TEST(GoalStatus, ExtremeAmountsDoNotOverflow) {
  using Src = sg::GoalProgressSource;
  constexpr int64_t kMax = INT64_MAX;
  // Almost everything still to save, over two days: half each day, rounded up.
  auto far = sg::compute_goal_status({0, goal(Src::linked_account, kMax, "2026-03-03"), {}, {}, kNow});
  EXPECT_EQ(far.days_remaining, 2);
  EXPECT_EQ(far.required_daily_pace_cents, kMax / 2 + 1);

  // Manual balances at both ends of the range, 30 days apart.
  auto swing = sg::compute_goal_status({std::nullopt, goal(Src::manual, 10'000, "2026-06-01"), std::nullopt,
                                        std::vector{snap(2, "2026-02-28", kMax), snap(1, "2026-01-29", -kMax)}, kNow});
  ASSERT_TRUE(swing.observed_pace_cents_per_day);
  EXPECT_DOUBLE_EQ(*swing.observed_pace_cents_per_day, 2.0 * static_cast<double>(kMax) / 30.0);
}
