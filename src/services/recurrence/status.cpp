#include "services/recurrence/status.hpp"

#include <chrono>
#include <cmath>

#include "core/dates/ymd.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::recurrence {

namespace {

constexpr double kMsPerDay = 86'400'000.0;

}  // namespace

std::string_view bill_status_command_text(BillStatus s) {
  switch (s) {
    case BillStatus::on_time: return "ontime";
    case BillStatus::overdue: return "overdue";
    case BillStatus::amount_varied: return "amount_varied";
    case BillStatus::stopped: return "stopped";
    case BillStatus::pending: return "pending";
  }
  return "pending";
}

std::string_view bill_status_context_text(BillStatus s) {
  return s == BillStatus::on_time ? "on_time" : bill_status_command_text(s);
}

int64_t overdue_grace_days(RecurrenceCadence c) {
  switch (c) {
    case RecurrenceCadence::weekly:
    case RecurrenceCadence::biweekly:
    case RecurrenceCadence::semi_monthly: return 3;
    default: return 7;
  }
}

BillStatus classify_bill_status(const RecurringBill& bill, std::optional<core::TimePoint> as_of) {
  if (!bill.last_matched_date) return BillStatus::pending;
  auto last = core::dates::parse_ymd_calendar(*bill.last_matched_date);
  if (!last) return BillStatus::pending;
  const auto at = as_of.value_or(core::now());
  // In milliseconds: a day centuries away does not fit the clock's nanoseconds.
  using Ms = std::chrono::sys_time<std::chrono::milliseconds>;
  const auto elapsed_ms = (std::chrono::floor<std::chrono::milliseconds>(at) - Ms(*last)).count();
  const double e = static_cast<double>(elapsed_ms) / kMsPerDay;
  const double p = static_cast<double>(cadence_period_days(bill));
  const double g = static_cast<double>(overdue_grace_days(bill.cadence));
  if (e > 2 * p) return BillStatus::stopped;
  if (e > p + g) return BillStatus::overdue;
  if (bill.expected_amount_cents && *bill.expected_amount_cents > 0 && bill.last_matched_amount_cents) {
    const double expected = static_cast<double>(*bill.expected_amount_cents);
    const double ratio = std::fabs(static_cast<double>(*bill.last_matched_amount_cents) - expected) / expected;
    if (ratio > amount_tolerance(bill.amount_class)) return BillStatus::amount_varied;
  }
  return BillStatus::on_time;
}

std::vector<RecurringBillEntry> summarize_bills_with_status(const std::vector<RecurringBill>& bills,
                                                            std::optional<core::TimePoint> as_of) {
  std::vector<RecurringBillEntry> out;
  for (const auto& b : bills) {
    if (!b.enabled) continue;
    const BillStatus s = classify_bill_status(b, as_of);
    RecurringBillEntry e;
    e.id = b.id;
    e.description = b.name;
    e.status = (s == BillStatus::on_time || s == BillStatus::overdue) ? "active" : std::string(bill_status_command_text(s));
    e.last_expected_at = b.last_matched_date;
    e.average_amount_cents = b.expected_amount_cents.value_or(0);
    e.latest_amount_cents = b.last_matched_amount_cents;
    out.push_back(std::move(e));
  }
  return out;
}

json::Value to_json(const RecurringBillEntry& e) {
  return json::ObjectWriter{}
      .field("id", e.id)
      .field("description", e.description)
      .field("status", e.status)
      .field("lastExpectedAt", e.last_expected_at)
      .field("averageAmountCents", e.average_amount_cents)
      .field("latestAmountCents", e.latest_amount_cents)
      .done();
}

}  // namespace tobrink::services::recurrence
