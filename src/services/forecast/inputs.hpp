// The records of the pure forecast commands: ForecastInputs (the one input of the
// forecast engine and of the scenario application) with every record inside it, the
// arguments of the variable-spending, income-detection and pay-calendar commands, and
// the income-stream suggestion the detection answers.
//
// Every reader is strict: a missing required key is "missing field `x`", a repeated
// key "duplicate field `x`", integers refuse fractions and exponents. Only
// ForecastInputs also reads as a JSON array of its twelve values. Pure data.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "services/forecast/income.hpp"
#include "services/forecast/planned.hpp"
#include "services/forecast/settings.hpp"
#include "services/recurrence/bill.hpp"

namespace tobrink::services::forecast {

// A recurring outflow as the forecast sees it; cadenceDays 28..31 mean monthly on the
// anchor's day of month.
struct ForecastBill {
  std::string id;
  std::string name;
  int64_t cadence_days = 0;
  int64_t expected_amount_cents = 0;
  std::string anchor_date;
  bool enabled = true;
  friend bool operator==(const ForecastBill&, const ForecastBill&) = default;
};
json::Value to_json(const ForecastBill& b);
json::Status from_json(json::Input in, ForecastBill& out);

struct GoalContribution {
  std::string goal_id;
  std::string name;
  int64_t monthly_cents = 0;
  friend bool operator==(const GoalContribution&, const GoalContribution&) = default;
};
json::Value to_json(const GoalContribution& g);
json::Status from_json(json::Input in, GoalContribution& out);

struct CurrentMonthActuals {
  int64_t inflows_cents = 0;
  int64_t outflows_cents = 0;
  friend bool operator==(const CurrentMonthActuals&, const CurrentMonthActuals&) = default;
};
json::Value to_json(const CurrentMonthActuals& a);
json::Status from_json(json::Input in, CurrentMonthActuals& out);

struct VariableSpendingDistribution {
  std::string category;
  int64_t p25_cents = 0;
  int64_t p50_cents = 0;
  int64_t p75_cents = 0;
  int64_t months_of_history = 0;
  bool low_confidence = false;
  friend bool operator==(const VariableSpendingDistribution&, const VariableSpendingDistribution&) = default;
};
json::Value to_json(const VariableSpendingDistribution& d);
json::Status from_json(json::Input in, VariableSpendingDistribution& out);

struct ForecastInputs {
  std::string as_of;
  int32_t horizon_months = 0;
  int64_t starting_balance_cents = 0;
  std::vector<IncomeRecurrence> incomes;
  std::vector<ForecastBill> bills;
  std::vector<PlannedEvent> planned_events;
  std::vector<VariableSpendingDistribution> variable_spending;
  std::vector<GoalContribution> goal_contributions;
  std::optional<ThresholdConfig> threshold;
  std::optional<int64_t> threshold_resolved_cents;
  double cola_percent = 0;
  std::optional<CurrentMonthActuals> current_month_actuals;
  friend bool operator==(const ForecastInputs&, const ForecastInputs&) = default;
};
// All twelve keys in order; the absent optional ones as null.
json::Value to_json(const ForecastInputs& in);
json::Status from_json(json::Input in, ForecastInputs& out);

// ---- variable spending ----

struct VariableTxnLike {
  std::string id;
  std::string date;
  int64_t amount_cents = 0;
  std::optional<std::string> category;
  bool exclude_from_variable = false;  // absent: false; null is refused
};
json::Status from_json(json::Input in, VariableTxnLike& out);

// Absent numbers leave the computation's defaults in force.
struct VariableSpendingOptions {
  int32_t as_of_year = 0;
  int32_t as_of_month_zero = 0;  // 0 for January
  std::optional<int32_t> trailing_months;
  std::optional<int32_t> min_high_confidence_months;
  std::vector<std::string> excluded_categories;  // absent: empty; null is refused
  std::optional<int32_t> min_months;
};
json::Status from_json(json::Input in, VariableSpendingOptions& out);

// ---- income detection ----

struct DetectIncomeOptions {
  std::optional<std::string> as_of;
  std::optional<int64_t> look_back_days;
  std::optional<uint64_t> min_occurrences;
};
json::Status from_json(json::Input in, DetectIncomeOptions& out);

struct DetectIncomeSuggestionsArgs {
  std::optional<int64_t> look_back_days;     // none: 548; below 1 counts as 1
  std::optional<uint64_t> min_occurrences;   // none: the detection's default
  std::optional<double> min_confidence;      // none: 0.5
};
json::Status from_json(json::Input in, DetectIncomeSuggestionsArgs& out);

struct IncomeStreamSuggestion {
  std::string normalized_merchant;
  std::string display_name;
  recurrence::RecurrenceCadence cadence = recurrence::RecurrenceCadence::biweekly;
  recurrence::AmountClass amount_class = recurrence::AmountClass::fixed;
  int64_t mean_net_cents = 0;
  int64_t stdev_net_cents = 0;
  int64_t modal_interval_days = 0;
  uint64_t occurrence_count = 0;
  std::string most_recent_date;
  std::string next_expected_date;
  double confidence = 0;
  std::vector<std::string> transaction_ids;
  std::optional<std::string> dominant_account_id;
  // What accepting the suggestion stores: a federal payer's salary is a federal salary.
  IncomeSourceType source_type = IncomeSourceType::other_salary;
  friend bool operator==(const IncomeStreamSuggestion&, const IncomeStreamSuggestion&) = default;
};
json::Value to_json(const IncomeStreamSuggestion& s);
json::Status from_json(json::Input in, IncomeStreamSuggestion& out);

// ---- federal pay calendar ----

struct NextStepAfterArgs {
  int64_t current_step = 0;
  std::string current_step_start_date;
};
json::Status from_json(json::Input in, NextStepAfterArgs& out);

struct CountBiweeklyArgs {
  std::vector<std::string> pay_dates;
  std::string month_key;
};
json::Status from_json(json::Input in, CountBiweeklyArgs& out);

struct CheckBiweeklyDriftArgs {
  std::string anchor_iso;
  std::vector<std::string> projected_dates;
  int64_t max_drift_days = 3;  // absent or null: 3
};
json::Status from_json(json::Input in, CheckBiweeklyDriftArgs& out);

}  // namespace tobrink::services::forecast
