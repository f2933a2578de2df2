// Figure sections of the briefing that read the database: the holdings summary and
// the category spending (both feed only the attention snapshot) and the upcoming
// items of the next seven days. They only read, under the caller's dbHandle lock.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/dashboard/attention_rules.hpp"

namespace tobrink::services::dashboard {

struct HoldingsSummary {
  int64_t total_cents = 0;
  std::vector<InvestmentHolding> top;  // at most five, largest first
};
core::Result<std::optional<HoldingsSummary>> top_holdings(db::Connection& conn, int64_t user_id);

// Month-to-date against the six months before; none when no category qualifies.
core::Result<std::optional<std::vector<CategorySpendingEntry>>> category_spending_snapshot(db::Connection& conn,
                                                                                            int64_t user_id,
                                                                                            core::TimePoint now);

struct UpcomingItem {
  std::string date_iso;
  std::string kind;  // "payday", "bill", "planned-event"
  std::string description;
  int64_t amount_cents = 0;
  std::string direction;  // "in", "out"
};
json::Value to_json(const UpcomingItem& u);

// The next occurrence of a bill's day of month on or after today: the day is held
// to the month's last day.
core::dates::Day next_bill_day(core::dates::Day today, int64_t day_of_month);

// An `other` status whose text carries the read that failed ("forecast income: ",
// "planned events: ").
core::Result<std::vector<UpcomingItem>> next_seven_days(db::Connection& conn, int64_t user_id, core::TimePoint now,
                                                        core::dates::Day today);

}  // namespace tobrink::services::dashboard
