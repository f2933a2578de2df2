// The federal pay calendar: when the next within-grade step increase falls due, the
// advance of an income's federal pay data past one that took effect, paydays in a
// month, and dates that stray from the 14-day grid of an anchor payday. Dates are
// read by their first ten characters within the years 0001..9999. Pure.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "services/forecast/income.hpp"
#include "services/forecast/inputs.hpp"

namespace tobrink::services::forecast {

struct NextStep {
  int64_t next_step = 0;
  std::string next_step_date;
};
json::Value to_json(const NextStep& s);

// Waits of 1 year (steps 1-3), 2 (4-6), 3 (7-9); none from step 10 or above, 0 or
// below, or an unreadable date. 29 February falls to 28 February.
std::optional<NextStep> next_step_after(int64_t current_step, std::string_view current_step_start_date);

// Past a step increase: step + 1 with the next date, or step 10 without one when no
// step follows. Unchanged without a step or a readable increase date.
FederalMetadata advance_step_increase(const FederalMetadata& meta);

struct AdvanceStepIncreaseArgs {
  FederalMetadata meta;
};
json::Status from_json(json::Input in, AdvanceStepIncreaseArgs& out);

// Entries beginning with the month key.
uint64_t count_biweekly_in_month(const std::vector<std::string>& pay_dates, std::string_view month_key);

struct DriftEntry {
  std::string date;
  int64_t drift_days = 0;
};
json::Value to_json(const DriftEntry& e);

// The dates farther than max_drift_days from the anchor's 14-day grid, in order.
std::vector<DriftEntry> check_biweekly_drift(const CheckBiweeklyDriftArgs& args);

}  // namespace tobrink::services::forecast
