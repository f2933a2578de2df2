// The forecast engine: one ForecastInputs turned into a month-by-month projection
// from the as-of month on. Each month adds up income, recurring bills, variable
// spending at three percentiles (scaled down in an as-of month with actuals),
// unrealised planned events and goal contributions, carries the median ending
// balance forward, rates its confidence, flags a three-paycheck month and raises at
// most one threshold alert.
//
// Income and bill occurrences are generated once for the whole window and bucketed
// by month in one pass, so the work grows with the horizon, not with its square.
// Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "services/forecast/inputs.hpp"
#include "core/status.hpp"

namespace tobrink::services::forecast::compute {

// Horizons beyond this are refused rather than allocated.
inline constexpr int32_t kMaxHorizonMonths = 1200;

struct InflowLine {
  std::string source_id;
  std::string name;
  int64_t amount_cents = 0;
};
struct BillLine {
  std::string bill_id;
  std::string name;
  int64_t amount_cents = 0;
};
struct VariableLine {
  std::string category;
  int64_t p50_cents = 0;
};
struct PlannedLine {
  std::string event_id;
  std::string name;
  int64_t amount_cents = 0;
  PlannedEventKind kind = PlannedEventKind::outflow;
};
struct IncomeDate {
  std::string source_id;
  std::string date;
  int64_t amount_cents = 0;
};
struct BillDate {
  std::string bill_id;
  std::string date;
  int64_t amount_cents = 0;
};

enum class AlertKind { threshold_breach, threshold_p25_breach };

struct ForecastAlert {
  AlertKind kind = AlertKind::threshold_breach;
  int64_t threshold_cents = 0;
  int64_t projected_balance_cents = 0;
  std::string reason;
};

enum class MonthConfidence { high, medium, low };

struct ForecastMonth {
  std::string month;  // "YYYY-MM"
  int64_t inflows_cents = 0;
  std::vector<InflowLine> inflows_breakdown;
  int64_t recurring_outflows_cents = 0;
  std::vector<BillLine> recurring_outflows_breakdown;
  int64_t variable_outflows_p50_cents = 0;
  int64_t variable_outflows_p25_cents = 0;
  int64_t variable_outflows_p75_cents = 0;
  std::vector<VariableLine> variable_outflows_breakdown;
  int64_t planned_events_cents = 0;
  std::vector<PlannedLine> planned_events_breakdown;
  int64_t goal_contributions_cents = 0;
  int64_t actual_inflows_cents = 0;
  int64_t actual_outflows_cents = 0;
  int64_t net_cash_flow_cents = 0;
  int64_t starting_balance_cents = 0;
  int64_t ending_balance_cents = 0;
  int64_t ending_balance_p25_cents = 0;
  int64_t ending_balance_p75_cents = 0;
  MonthConfidence confidence = MonthConfidence::low;
  std::vector<ForecastAlert> alerts;
  bool three_paycheck_month = false;
  std::vector<IncomeDate> income_dates;
  std::vector<BillDate> bill_dates;
};

// The months; none when asOf is not a date or the horizon is below 1. A horizon
// above kMaxHorizonMonths is invalid input.
core::Result<std::vector<ForecastMonth>> compute_forecast(const ForecastInputs& in);

// The compact JSON array of the months, written straight from the records into one
// text (keys in the wire order), never as a tree of values.
std::string forecast_months_text(const std::vector<ForecastMonth>& months);

// "Projected ending balance (<dollars>) falls below threshold <dollars> in <month>".
std::string threshold_breach_reason(int64_t ending_cents, int64_t threshold_cents, std::string_view month);

// Whole dollars of a cent amount, truncated toward zero ("-1" for -150, "0" for -99).
std::string whole_dollars_text(int64_t cents);

}  // namespace tobrink::services::forecast::compute
