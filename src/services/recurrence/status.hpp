// Whether a recurring bill is still paid as expected, from the bill record alone:
// how long ago its last linked charge was against its cadence, and how far that
// charge was from the expected amount. Pure apart from reading the program clock
// when no as-of is given (UTC); safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json/value.hpp"
#include "services/recurrence/bill.hpp"

namespace tobrink::services::recurrence {

enum class BillStatus { on_time, overdue, amount_varied, stopped, pending };

// The status command's text: "ontime", "overdue", "amount_varied", "stopped", "pending".
std::string_view bill_status_command_text(BillStatus s);
// The assistant context's text, where the first is "on_time".
std::string_view bill_status_context_text(BillStatus s);

// Grace beyond one period before a bill is late: 3 days for weekly, biweekly and
// semi-monthly bills, 7 for the rest.
int64_t overdue_grace_days(RecurrenceCadence c);

BillStatus classify_bill_status(const RecurringBill& bill, std::optional<core::TimePoint> as_of = std::nullopt);

// The briefing's compact view of one enabled bill.
struct RecurringBillEntry {
  std::string id;
  std::string description;
  std::string status;  // "active", "stopped", "amount_varied" or "pending"
  std::optional<std::string> last_expected_at;
  int64_t average_amount_cents = 0;
  std::optional<int64_t> latest_amount_cents;
};

json::Value to_json(const RecurringBillEntry& e);

// The enabled bills in list order, each classified at the same as-of.
std::vector<RecurringBillEntry> summarize_bills_with_status(const std::vector<RecurringBill>& bills,
                                                            std::optional<core::TimePoint> as_of = std::nullopt);

}  // namespace tobrink::services::recurrence
