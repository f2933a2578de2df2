// The gap windows by which detection recognises a cadence from the days between
// consecutive payments, shared by the bill detector and the forecast's income
// detection. Also the nominal period and the recency limit (one and a half periods)
// of each detected cadence. Constant data; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>

#include "services/recurrence/bill.hpp"

namespace tobrink::services::recurrence {

struct CadenceWindow {
  RecurrenceCadence cadence;
  std::optional<int64_t> min_gap;  // none: the semi-monthly cadence, which has its own test
  std::optional<int64_t> max_gap;
  int64_t nominal_days;
  double recency_limit_days;
};

// weekly, biweekly, semi_monthly, monthly, quarterly, semi_annual, annual.
inline constexpr CadenceWindow kCadenceWindows[] = {
    {RecurrenceCadence::weekly, 6, 8, 7, 10.5},
    {RecurrenceCadence::biweekly, 13, 15, 14, 21.0},
    {RecurrenceCadence::semi_monthly, std::nullopt, std::nullopt, 15, 22.5},
    {RecurrenceCadence::monthly, 28, 32, 30, 45.0},
    {RecurrenceCadence::quarterly, 88, 94, 91, 136.5},
    {RecurrenceCadence::semi_annual, 180, 186, 183, 274.5},
    {RecurrenceCadence::annual, 360, 370, 365, 547.5},
};

// The row of a detected cadence; none for custom and irregular.
inline const CadenceWindow* cadence_window(RecurrenceCadence c) {
  for (const auto& w : kCadenceWindows)
    if (w.cadence == c) return &w;
  return nullptr;
}

}  // namespace tobrink::services::recurrence
