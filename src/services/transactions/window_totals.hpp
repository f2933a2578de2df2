// The count and the positive spend of the user's transactions in a date window, over
// every row the aggregates count (not removed, not excluded, not a transfer, in an
// included account or in none), however many the list would page through.
// Runs on the caller's connection (the caller holds dbHandle).
#pragma once
#include <cstdint>
#include <string>

#include "db/connection.hpp"

namespace tobrink::services::transactions {

struct WindowTotals {
  int64_t count = 0;
  int64_t positive_spend_cents = 0;
};

// Dates are "YYYY-MM-DD", both ends included.
db::SqlResult<WindowTotals> window_totals(db::Connection& conn, int64_t user_id, const std::string& start_date,
                                          const std::string& end_date);

}  // namespace tobrink::services::transactions
