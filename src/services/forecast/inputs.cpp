#include "services/forecast/inputs.hpp"

#include "core/json/fields.hpp"

namespace tobrink::services::forecast {

constexpr auto kObjectOrArray = json::ObjectReader::Form::object_or_array;

// Each record's fields once, in wire order, for its reader and, where it has one, its writer.
constexpr auto forecast_bill_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("name", x.name);
  f.required("cadenceDays", x.cadence_days);
  f.required("expectedAmountCents", x.expected_amount_cents);
  f.required("anchorDate", x.anchor_date);
  f.required("enabled", x.enabled);
};

json::Value to_json(const ForecastBill& b) { return json::write_fields(b, forecast_bill_fields); }

json::Status from_json(json::Input in, ForecastBill& out) {
  return json::read_fields(in, out, "ForecastBill", forecast_bill_fields);
}

constexpr auto goal_contribution_fields = [](auto& x, auto& f) {
  f.required("goalId", x.goal_id);
  f.required("name", x.name);
  f.required("monthlyCents", x.monthly_cents);
};

json::Value to_json(const GoalContribution& g) { return json::write_fields(g, goal_contribution_fields); }

json::Status from_json(json::Input in, GoalContribution& out) {
  return json::read_fields(in, out, "GoalContribution", goal_contribution_fields);
}

constexpr auto current_month_actuals_fields = [](auto& x, auto& f) {
  f.required("inflowsCents", x.inflows_cents);
  f.required("outflowsCents", x.outflows_cents);
};

json::Value to_json(const CurrentMonthActuals& a) { return json::write_fields(a, current_month_actuals_fields); }

json::Status from_json(json::Input in, CurrentMonthActuals& out) {
  return json::read_fields(in, out, "CurrentMonthActuals", current_month_actuals_fields);
}

constexpr auto variable_spending_distribution_fields = [](auto& x, auto& f) {
  f.required("category", x.category);
  f.required("p25Cents", x.p25_cents);
  f.required("p50Cents", x.p50_cents);
  f.required("p75Cents", x.p75_cents);
  f.required("monthsOfHistory", x.months_of_history);
  f.required("lowConfidence", x.low_confidence);
};

json::Value to_json(const VariableSpendingDistribution& d) {
  return json::write_fields(d, variable_spending_distribution_fields);
}

json::Status from_json(json::Input in, VariableSpendingDistribution& out) {
  return json::read_fields(in, out, "VariableSpendingDistribution", variable_spending_distribution_fields);
}

constexpr auto forecast_inputs_fields = [](auto& x, auto& f) {
  f.required("asOf", x.as_of);
  f.required("horizonMonths", x.horizon_months);
  f.required("startingBalanceCents", x.starting_balance_cents);
  f.required("incomes", x.incomes);
  f.required("bills", x.bills);
  f.required("plannedEvents", x.planned_events);
  f.required("variableSpending", x.variable_spending);
  f.required("goalContributions", x.goal_contributions);
  f.optional("threshold", x.threshold);
  f.optional("thresholdResolvedCents", x.threshold_resolved_cents);
  f.required("colaPercent", x.cola_percent);
  f.optional("currentMonthActuals", x.current_month_actuals);
};

json::Value to_json(const ForecastInputs& in) { return json::write_fields(in, forecast_inputs_fields); }

json::Status from_json(json::Input in, ForecastInputs& out) {
  return json::read_fields(in, out, "ForecastInputs", forecast_inputs_fields, kObjectOrArray);
}

constexpr auto variable_txn_like_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("date", x.date);
  f.required("amountCents", x.amount_cents);
  f.optional("category", x.category);
  f.defaulted("excludeFromVariable", x.exclude_from_variable);
};

json::Status from_json(json::Input in, VariableTxnLike& out) {
  return json::read_fields(in, out, "VariableTxnLike", variable_txn_like_fields);
}

constexpr auto variable_spending_options_fields = [](auto& x, auto& f) {
  f.required("asOfYear", x.as_of_year);
  f.required("asOfMonthZero", x.as_of_month_zero);
  f.optional("trailingMonths", x.trailing_months);
  f.optional("minHighConfidenceMonths", x.min_high_confidence_months);
  f.defaulted("excludedCategories", x.excluded_categories);
  f.optional("minMonths", x.min_months);
};

json::Status from_json(json::Input in, VariableSpendingOptions& out) {
  return json::read_fields(in, out, "VariableSpendingOptions", variable_spending_options_fields);
}

constexpr auto detect_income_options_fields = [](auto& x, auto& f) {
  f.optional("asOf", x.as_of);
  f.optional("lookBackDays", x.look_back_days);
  f.optional("minOccurrences", x.min_occurrences);
};

json::Status from_json(json::Input in, DetectIncomeOptions& out) {
  return json::read_fields(in, out, "DetectIncomeOptions", detect_income_options_fields);
}

constexpr auto detect_income_suggestions_args_fields = [](auto& x, auto& f) {
  f.optional("lookBackDays", x.look_back_days);
  f.optional("minOccurrences", x.min_occurrences);
  f.optional("minConfidence", x.min_confidence);
};

json::Status from_json(json::Input in, DetectIncomeSuggestionsArgs& out) {
  return json::read_fields(in, out, "DetectIncomeSuggestionsArgs", detect_income_suggestions_args_fields);
}

constexpr auto income_stream_suggestion_fields = [](auto& x, auto& f) {
  f.required("normalizedMerchant", x.normalized_merchant);
  f.required("displayName", x.display_name);
  f.required("cadence", x.cadence);
  f.required("amountClass", x.amount_class);
  f.required("meanNetCents", x.mean_net_cents);
  f.required("stdevNetCents", x.stdev_net_cents);
  f.required("modalIntervalDays", x.modal_interval_days);
  f.required("occurrenceCount", x.occurrence_count);
  f.required("mostRecentDate", x.most_recent_date);
  f.required("nextExpectedDate", x.next_expected_date);
  f.required("confidence", x.confidence);
  f.required("transactionIds", x.transaction_ids);
  f.optional("dominantAccountId", x.dominant_account_id);
  f.defaulted("sourceType", x.source_type);
};

json::Value to_json(const IncomeStreamSuggestion& s) { return json::write_fields(s, income_stream_suggestion_fields); }

json::Status from_json(json::Input in, IncomeStreamSuggestion& out) {
  return json::read_fields(in, out, "IncomeStreamSuggestion", income_stream_suggestion_fields);
}

constexpr auto next_step_after_args_fields = [](auto& x, auto& f) {
  f.required("currentStep", x.current_step);
  f.required("currentStepStartDate", x.current_step_start_date);
};

json::Status from_json(json::Input in, NextStepAfterArgs& out) {
  return json::read_fields(in, out, "NextStepAfterArgs", next_step_after_args_fields);
}

constexpr auto count_biweekly_args_fields = [](auto& x, auto& f) {
  f.required("payDates", x.pay_dates);
  f.required("monthKey", x.month_key);
};

json::Status from_json(json::Input in, CountBiweeklyArgs& out) {
  return json::read_fields(in, out, "CountBiweeklyArgs", count_biweekly_args_fields);
}

constexpr auto check_biweekly_drift_args_fields = [](auto& x, auto& f) {
  f.required("anchorIso", x.anchor_iso);
  f.required("projectedDates", x.projected_dates);
  f.defaulted_nullable("maxDriftDays", x.max_drift_days);
};

json::Status from_json(json::Input in, CheckBiweeklyDriftArgs& out) {
  return json::read_fields(in, out, "CheckBiweeklyDriftArgs", check_biweekly_drift_args_fields);
}

}  // namespace tobrink::services::forecast
