/*
 * Works out how one goal stands at one moment from the goal, snapshots, contributions and balance
 * passed in; it reads nothing else but the clock, and that only when the input has no time. The
 * current balance comes first, picked by progress source, and the remaining amount and fraction
 * follow from it. The target date then gives the required daily pace and the 90-day window the
 * observed one. The track status comes last because it compares the two, and to_json writes the
 * result.
 */
#include "services/savings_goals/status.hpp"

#include <algorithm>
#include <chrono>

#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/money/saturating.hpp"

namespace tobrink::services::savings_goals {

namespace {

using std::chrono::milliseconds;

constexpr int64_t kMsPerDay = 86'400'000;
constexpr int64_t kWindowSeconds = 7'776'000;  // 90 days
// The same window as kWindowSeconds, in days (7,776,000 / 86,400 = 90); change both together.
constexpr double kWindowDays = 90.0;

// Lower bounds, inclusive, of observed pace over required pace. With 100 cents a day required, 110
// is ahead, 90 on track, 50 behind and 49 off track.
constexpr double kAheadRatio = 1.1;
constexpr double kOnTrackRatio = 0.9;
constexpr double kBehindRatio = 0.5;

// Milliseconds since the epoch of the date's midnight UTC, or none.
std::optional<int64_t> midnight_ms(std::string_view date) {
  auto day = core::dates::parse_ymd_calendar(date);
  if (!day) return std::nullopt;
  return std::chrono::duration_cast<milliseconds>(day->time_since_epoch()).count();
}

// Ceiling division for any sign of n (d > 0).
int64_t ceil_div(int64_t n, int64_t d) { return n / d + ((n % d != 0) && (n > 0) ? 1 : 0); }

}  // namespace

GoalStatus compute_goal_status(const GoalStatusInput& in) {
  const core::TimePoint now = in.now.value_or(core::now());
  const int64_t now_ms = std::chrono::floor<milliseconds>(now.time_since_epoch()).count();
  const SavingsGoal& goal = in.goal;

  std::vector<const GoalManualSnapshot*> snaps;
  if (in.snapshots)
    for (const auto& s : *in.snapshots) snaps.push_back(&s);
  // Sorts by date text, then by id, so the last element is the newest snapshot, and of two on the
  // same day the one with the higher id wins.
  std::stable_sort(snaps.begin(), snaps.end(), [](const GoalManualSnapshot* a, const GoalManualSnapshot* b) {
    if (a->as_of_date != b->as_of_date) return a->as_of_date < b->as_of_date;
    return a->id < b->id;
  });

  int64_t current = 0;
  switch (goal.progress_source) {
    case GoalProgressSource::manual:
      if (!snaps.empty()) current = snaps.back()->balance_cents;
      break;
    case GoalProgressSource::tagged_transactions:
      if (in.contributions)
        for (const auto& c : *in.contributions) current = money::saturating_add(current, c.amount_cents);
      break;
    case GoalProgressSource::linked_account:
    case GoalProgressSource::phase10_tsp_ytd: current = in.supplied_balance_cents.value_or(0); break;
  }

  GoalStatus st;
  st.goal_id = goal.id;
  st.current_balance_cents = current;
  st.target_amount_cents = goal.target_amount_cents;
  const int64_t target = goal.target_amount_cents;
  int64_t diff = 0;
  const bool diff_overflow = __builtin_sub_overflow(target, current, &diff);
  // The subtraction can overflow only when the signs differ: a negative balance means more is left
  // than fits, and otherwise the target is already passed. A goal exceeded without overflow also
  // gives 0.
  st.remaining_cents = diff_overflow ? (current < 0 ? INT64_MAX : 0) : std::max<int64_t>(diff, 0);
  st.progress_fraction =
      target == 0 ? 0.0 : std::clamp(static_cast<double>(current) / static_cast<double>(target), 0.0, 1.0);

  std::optional<int64_t> target_ms = goal.target_date ? midnight_ms(*goal.target_date) : std::nullopt;
  if (target_ms) {
    const int64_t d = *target_ms - now_ms;
    // Part days round up: 36 hours left count as 2 days, and 36 hours past as -1. During the
    // target date itself, UTC, this is 0, since its midnight has come.
    const int64_t days = ceil_div(d, kMsPerDay);
    st.days_remaining = days;
    if (current >= target) st.required_daily_pace_cents = 0;
    else if (d > 0) st.required_daily_pace_cents = ceil_div(st.remaining_cents, days);
  }

  // The 90-day window: dates from the calendar day of now − 90 days on, no upper bound.
  const auto start_day = std::chrono::floor<std::chrono::days>(now - std::chrono::seconds(kWindowSeconds));
  const std::string window_start = core::dates::format_ymd(start_day);
  if (goal.progress_source == GoalProgressSource::manual) {
    std::vector<const GoalManualSnapshot*> in_window;
    for (const auto* s : snaps)
      if (s->as_of_date >= window_start) in_window.push_back(s);
    // A pace needs two snapshots on different days. It uses the days between them, not 90: from
    // 10,000 to 40,000 cents in 30 days is 1,000 a day.
    if (in_window.size() >= 2) {
      const auto first = midnight_ms(in_window.front()->as_of_date);
      const auto last = midnight_ms(in_window.back()->as_of_date);
      if (first && last) {
        const double span = static_cast<double>(*last - *first) / static_cast<double>(kMsPerDay);
        if (span > 0)
          // In 128 bits: two far-apart balances overflow a 64-bit difference.
          st.observed_pace_cents_per_day =
              static_cast<double>(static_cast<__int128>(in_window.back()->balance_cents) -
                                  in_window.front()->balance_cents) / span;
      }
    }
  } else if (in.contributions) {
    int64_t sum = 0;
    std::size_t count = 0;
    for (const auto& c : *in.contributions)
      if (c.date >= window_start) {
        sum = money::saturating_add(sum, c.amount_cents);
        ++count;
      }
    // The sum is spread over the full 90 days however recent the first contribution is: 9,000
    // cents give 100 a day. Contributions that cancel out give a pace of 0, while none at all
    // leave it unset.
    if (count > 0) st.observed_pace_cents_per_day = static_cast<double>(sum) / kWindowDays;
  }

  // Tested first, so a goal with target 0 and balance 0 is met although its progress fraction is
  // 0.
  if (current >= target) {
    st.on_track = GoalTrackStatus::met;
  } else if (!st.observed_pace_cents_per_day || !goal.target_date) {
    st.on_track = GoalTrackStatus::unknown;
  } else if (st.required_daily_pace_cents) {
    // The divisor is at least 1: the goal is not met here, so some amount remains and its pace was
    // rounded up.
    const double ratio = *st.observed_pace_cents_per_day / static_cast<double>(*st.required_daily_pace_cents);
    if (ratio >= kAheadRatio) st.on_track = GoalTrackStatus::ahead;
    else if (ratio >= kOnTrackRatio) st.on_track = GoalTrackStatus::on_track;
    else if (ratio >= kBehindRatio) st.on_track = GoalTrackStatus::behind;
    else st.on_track = GoalTrackStatus::off_track;  // NaN too
  } else if (st.days_remaining && *st.days_remaining <= 0) {
    st.on_track = GoalTrackStatus::off_track;
  } else {
    // Reached when the goal has a target date that midnight_ms could not turn into a day.
    st.on_track = GoalTrackStatus::unknown;
  }
  return st;
}

constexpr auto goal_status_fields = [](auto& x, auto& f) {
  f.required("goalId", x.goal_id);
  f.required("currentBalanceCents", x.current_balance_cents);
  f.required("targetAmountCents", x.target_amount_cents);
  f.required("remainingCents", x.remaining_cents);
  f.required("progressFraction", x.progress_fraction);
  f.optional("daysRemaining", x.days_remaining);
  f.optional("requiredDailyPaceCents", x.required_daily_pace_cents);
  f.optional("observedPaceCentsPerDay", x.observed_pace_cents_per_day);
  f.required("onTrack", x.on_track);
};

json::Value to_json(const GoalStatus& s) { return json::write_fields(s, goal_status_fields); }

}  // namespace tobrink::services::savings_goals
