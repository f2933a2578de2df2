// Bill suggestions from the user's outflows: transactions are grouped by payee key,
// each group's gaps between payments give its cadence and its amounts their class,
// and a confidence from the number of payments, their recency and regularity ranks
// the proposals. Pure; reads the local clock only when no today is given. Safe on any
// thread.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dates/ymd.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "services/recurrence/bill.hpp"
#include "services/recurrence/inflow_transaction.hpp"

namespace tobrink::services::recurrence {

inline constexpr int64_t kDefaultDetectLookBackDays = 548;
inline constexpr int64_t kDefaultDetectMinOccurrences = 3;
inline constexpr double kDefaultDetectMinConfidence = 0.45;

struct BillDetectionOptions {
  std::optional<int64_t> look_back_days;   // 548 when none
  std::optional<int64_t> min_occurrences;  // 3 when none
  const std::set<std::string>* dismissed_payees = nullptr;
  std::optional<core::dates::Day> today;  // none: the local date
};

struct BillSuggestion {
  std::string normalized_merchant;
  std::string display_name;
  RecurrenceCadence cadence = RecurrenceCadence::monthly;
  AmountClass amount_class = AmountClass::fixed;
  int64_t mean_amount_cents = 0;
  int64_t stdev_amount_cents = 0;
  int64_t modal_interval_days = 0;
  uint64_t occurrence_count = 0;
  std::string most_recent_date;
  std::string next_expected_date;
  double confidence = 0;
  std::vector<std::string> transaction_ids;  // oldest first
  std::optional<std::string> dominant_account_id;
};

json::Value to_json(const BillSuggestion& s);

// Sorted by confidence, highest first, then by payee key. Fails only when a date
// leaves the calendar's range (invalid_input "date out of range").
core::Result<std::vector<BillSuggestion>> detect_recurring_bills(
    const std::vector<InflowTransactionLike>& transactions, const BillDetectionOptions& options);

// Keeps the order; drops payees that have a bill and proposals below the minimum.
std::vector<BillSuggestion> filter_bill_suggestions(std::vector<BillSuggestion> suggestions,
                                                    const std::set<std::string>& bill_payees, double min_confidence);

}  // namespace tobrink::services::recurrence
