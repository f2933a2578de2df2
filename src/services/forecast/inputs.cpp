#include "services/forecast/inputs.hpp"

#include "core/json/write.hpp"

namespace tobrink::services::forecast {

json::Value to_json(const ForecastBill& b) {
  return json::ObjectWriter{}
      .field("id", b.id)
      .field("name", b.name)
      .field("cadenceDays", b.cadence_days)
      .field("expectedAmountCents", b.expected_amount_cents)
      .field("anchorDate", b.anchor_date)
      .field("enabled", b.enabled)
      .done();
}

json::Status from_json(json::Input in, ForecastBill& out) {
  json::ObjectReader r(in, "ForecastBill");
  r.required("id", out.id);
  r.required("name", out.name);
  r.required("cadenceDays", out.cadence_days);
  r.required("expectedAmountCents", out.expected_amount_cents);
  r.required("anchorDate", out.anchor_date);
  r.required("enabled", out.enabled);
  return r.finish();
}

json::Value to_json(const GoalContribution& g) {
  return json::ObjectWriter{}
      .field("goalId", g.goal_id)
      .field("name", g.name)
      .field("monthlyCents", g.monthly_cents)
      .done();
}

json::Status from_json(json::Input in, GoalContribution& out) {
  json::ObjectReader r(in, "GoalContribution");
  r.required("goalId", out.goal_id);
  r.required("name", out.name);
  r.required("monthlyCents", out.monthly_cents);
  return r.finish();
}

json::Value to_json(const CurrentMonthActuals& a) {
  return json::ObjectWriter{}.field("inflowsCents", a.inflows_cents).field("outflowsCents", a.outflows_cents).done();
}

json::Status from_json(json::Input in, CurrentMonthActuals& out) {
  json::ObjectReader r(in, "CurrentMonthActuals");
  r.required("inflowsCents", out.inflows_cents);
  r.required("outflowsCents", out.outflows_cents);
  return r.finish();
}

json::Value to_json(const VariableSpendingDistribution& d) {
  return json::ObjectWriter{}
      .field("category", d.category)
      .field("p25Cents", d.p25_cents)
      .field("p50Cents", d.p50_cents)
      .field("p75Cents", d.p75_cents)
      .field("monthsOfHistory", d.months_of_history)
      .field("lowConfidence", d.low_confidence)
      .done();
}

json::Status from_json(json::Input in, VariableSpendingDistribution& out) {
  json::ObjectReader r(in, "VariableSpendingDistribution");
  r.required("category", out.category);
  r.required("p25Cents", out.p25_cents);
  r.required("p50Cents", out.p50_cents);
  r.required("p75Cents", out.p75_cents);
  r.required("monthsOfHistory", out.months_of_history);
  r.required("lowConfidence", out.low_confidence);
  return r.finish();
}

json::Value to_json(const ForecastInputs& in) {
  return json::ObjectWriter{}
      .field("asOf", in.as_of)
      .field("horizonMonths", in.horizon_months)
      .field("startingBalanceCents", in.starting_balance_cents)
      .field("incomes", in.incomes)
      .field("bills", in.bills)
      .field("plannedEvents", in.planned_events)
      .field("variableSpending", in.variable_spending)
      .field("goalContributions", in.goal_contributions)
      .field("threshold", in.threshold)
      .field("thresholdResolvedCents", in.threshold_resolved_cents)
      .field("colaPercent", in.cola_percent)
      .field("currentMonthActuals", in.current_month_actuals)
      .done();
}

json::Status from_json(json::Input in, ForecastInputs& out) {
  json::ObjectReader r(in, "ForecastInputs", json::ObjectReader::Form::object_or_array);
  r.required("asOf", out.as_of);
  r.required("horizonMonths", out.horizon_months);
  r.required("startingBalanceCents", out.starting_balance_cents);
  r.required("incomes", out.incomes);
  r.required("bills", out.bills);
  r.required("plannedEvents", out.planned_events);
  r.required("variableSpending", out.variable_spending);
  r.required("goalContributions", out.goal_contributions);
  r.optional("threshold", out.threshold);
  r.optional("thresholdResolvedCents", out.threshold_resolved_cents);
  r.required("colaPercent", out.cola_percent);
  r.optional("currentMonthActuals", out.current_month_actuals);
  return r.finish();
}

json::Status from_json(json::Input in, VariableTxnLike& out) {
  json::ObjectReader r(in, "VariableTxnLike");
  r.required("id", out.id);
  r.required("date", out.date);
  r.required("amountCents", out.amount_cents);
  r.optional("category", out.category);
  r.defaulted("excludeFromVariable", out.exclude_from_variable);
  return r.finish();
}

json::Status from_json(json::Input in, VariableSpendingOptions& out) {
  json::ObjectReader r(in, "VariableSpendingOptions");
  r.required("asOfYear", out.as_of_year);
  r.required("asOfMonthZero", out.as_of_month_zero);
  r.optional("trailingMonths", out.trailing_months);
  r.optional("minHighConfidenceMonths", out.min_high_confidence_months);
  r.defaulted("excludedCategories", out.excluded_categories);
  r.optional("minMonths", out.min_months);
  return r.finish();
}

json::Status from_json(json::Input in, DetectIncomeOptions& out) {
  json::ObjectReader r(in, "DetectIncomeOptions");
  r.optional("asOf", out.as_of);
  r.optional("lookBackDays", out.look_back_days);
  r.optional("minOccurrences", out.min_occurrences);
  return r.finish();
}

json::Status from_json(json::Input in, DetectIncomeSuggestionsArgs& out) {
  json::ObjectReader r(in, "DetectIncomeSuggestionsArgs");
  r.optional("lookBackDays", out.look_back_days);
  r.optional("minOccurrences", out.min_occurrences);
  r.optional("minConfidence", out.min_confidence);
  return r.finish();
}

json::Value to_json(const IncomeStreamSuggestion& s) {
  return json::ObjectWriter{}
      .field("normalizedMerchant", s.normalized_merchant)
      .field("displayName", s.display_name)
      .field("cadence", s.cadence)
      .field("amountClass", s.amount_class)
      .field("meanNetCents", s.mean_net_cents)
      .field("stdevNetCents", s.stdev_net_cents)
      .field("modalIntervalDays", s.modal_interval_days)
      .field("occurrenceCount", s.occurrence_count)
      .field("mostRecentDate", s.most_recent_date)
      .field("nextExpectedDate", s.next_expected_date)
      .field("confidence", s.confidence)
      .field("transactionIds", s.transaction_ids)
      .field("dominantAccountId", s.dominant_account_id)
      .field("sourceType", s.source_type)
      .done();
}

json::Status from_json(json::Input in, IncomeStreamSuggestion& out) {
  json::ObjectReader r(in, "IncomeStreamSuggestion");
  r.required("normalizedMerchant", out.normalized_merchant);
  r.required("displayName", out.display_name);
  r.required("cadence", out.cadence);
  r.required("amountClass", out.amount_class);
  r.required("meanNetCents", out.mean_net_cents);
  r.required("stdevNetCents", out.stdev_net_cents);
  r.required("modalIntervalDays", out.modal_interval_days);
  r.required("occurrenceCount", out.occurrence_count);
  r.required("mostRecentDate", out.most_recent_date);
  r.required("nextExpectedDate", out.next_expected_date);
  r.required("confidence", out.confidence);
  r.required("transactionIds", out.transaction_ids);
  r.optional("dominantAccountId", out.dominant_account_id);
  r.defaulted("sourceType", out.source_type);
  return r.finish();
}

json::Status from_json(json::Input in, NextStepAfterArgs& out) {
  json::ObjectReader r(in, "NextStepAfterArgs");
  r.required("currentStep", out.current_step);
  r.required("currentStepStartDate", out.current_step_start_date);
  return r.finish();
}

json::Status from_json(json::Input in, CountBiweeklyArgs& out) {
  json::ObjectReader r(in, "CountBiweeklyArgs");
  r.required("payDates", out.pay_dates);
  r.required("monthKey", out.month_key);
  return r.finish();
}

json::Status from_json(json::Input in, CheckBiweeklyDriftArgs& out) {
  json::ObjectReader r(in, "CheckBiweeklyDriftArgs");
  r.required("anchorIso", out.anchor_iso);
  r.required("projectedDates", out.projected_dates);
  std::optional<int64_t> max_drift;
  r.optional("maxDriftDays", max_drift);
  if (auto s = r.finish(); !s) return s;
  out.max_drift_days = max_drift.value_or(3);
  return {};
}

}  // namespace tobrink::services::forecast
