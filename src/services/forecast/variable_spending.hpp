// Variable spending per category: the monthly totals of a trailing window of
// complete months before an as-of month, summarised by their 25th, 50th and 75th
// percentiles (linear interpolation) with a low-confidence flag for a short or
// scattered history. A ledger shorter than the window is measured in month-long
// periods counted back from its last day instead. Pure; safe on any thread.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "services/forecast/inputs.hpp"
#include "services/transactions/display.hpp"

namespace tobrink::services::forecast {

// The q-quantile of values sorted ascending: 0 for none, linear between neighbours.
double percentile_linear(std::span<const int64_t> sorted, double q);

// Ordered by median, highest first; equal medians in category byte order.
std::vector<VariableSpendingDistribution> variable_spending_distribution(std::span<const VariableTxnLike> transactions,
                                                                         const VariableSpendingOptions& options);

// A ledger row as the measurement sees it: excluded rows, transfers and rows linked
// to a recurring bill are kept out.
VariableTxnLike variable_txn_of(const transactions::TransactionDisplay& row);

struct ComputeVariableSpendingArgs {
  std::vector<VariableTxnLike> transactions;
  VariableSpendingOptions options;
};
json::Status from_json(json::Input in, ComputeVariableSpendingArgs& out);

struct VariableSpendingForWindowArgs {
  std::string start_date;
  std::string end_date;
  VariableSpendingOptions options;
};
json::Status from_json(json::Input in, VariableSpendingForWindowArgs& out);

}  // namespace tobrink::services::forecast
