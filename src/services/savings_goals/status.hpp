// How far a savings goal has come and whether it is on pace for its target date.
// A pure computation over what the caller gathered (the goal, its snapshots or
// contributions, a supplied balance); it reads the program clock only when no moment
// is given. Dates are "YYYY-MM-DD" at 00:00:00 UTC. Safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "services/savings_goals/store.hpp"

namespace tobrink::services::savings_goals {

enum class GoalTrackStatus { met, ahead, on_track, behind, off_track, unknown };

inline constexpr json::EnumText<GoalTrackStatus> kTrackStatusTexts[] = {
    {GoalTrackStatus::met, "met"},           {GoalTrackStatus::ahead, "ahead"},
    {GoalTrackStatus::on_track, "on_track"}, {GoalTrackStatus::behind, "behind"},
    {GoalTrackStatus::off_track, "off_track"}, {GoalTrackStatus::unknown, "unknown"},
};
constexpr std::span<const json::EnumText<GoalTrackStatus>> json_enum_texts(GoalTrackStatus) {
  return kTrackStatusTexts;
}

struct GoalStatusInput {
  std::optional<int64_t> supplied_balance_cents;  // linked-account and TSP goals
  SavingsGoal goal;
  std::optional<std::vector<GoalContributionEntry>> contributions;
  std::optional<std::vector<GoalManualSnapshot>> snapshots;
  std::optional<core::TimePoint> now;  // none: the program clock
};

struct GoalStatus {
  std::string goal_id;
  int64_t current_balance_cents = 0;
  int64_t target_amount_cents = 0;
  int64_t remaining_cents = 0;
  double progress_fraction = 0;
  std::optional<int64_t> days_remaining;
  std::optional<int64_t> required_daily_pace_cents;
  std::optional<double> observed_pace_cents_per_day;
  GoalTrackStatus on_track = GoalTrackStatus::unknown;
};

json::Value to_json(const GoalStatus& s);

GoalStatus compute_goal_status(const GoalStatusInput& input);

}  // namespace tobrink::services::savings_goals
