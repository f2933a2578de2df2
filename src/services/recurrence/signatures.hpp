// Two small per-user lists beside the bills: dismissed payee keys (detection no
// longer suggests a bill for them) and month skips (one occurrence of a bill in a
// month, or with day 0 all of them, left out of monthly views). Single statements on
// the caller's connection under the caller's hold of dbHandle.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::services::recurrence {

struct DismissedRecurrenceSignature {
  std::string normalized_merchant;
  std::string dismissed_at;
};

json::Value to_json(const DismissedRecurrenceSignature& d);

struct BillOccurrenceSkip {
  std::string bill_id;
  int64_t day_of_month = 0;
};

json::Value to_json(const BillOccurrenceSkip& s);

// Stores the key as given; dismissing it again moves only its time.
core::Result<void> dismiss_signature(db::Connection& conn, int64_t user_id, std::string_view normalized_merchant);
// True when a row was removed.
core::Result<bool> undismiss_signature(db::Connection& conn, int64_t user_id, std::string_view normalized_merchant);
// Newest first.
core::Result<std::vector<DismissedRecurrenceSignature>> list_dismissed_signatures(db::Connection& conn, int64_t user_id);

// A repeat of the same bill, month and day changes nothing.
core::Result<void> skip_for_month(db::Connection& conn, int64_t user_id, std::string_view bill_id,
                                   std::string_view year_month, int64_t day_of_month);
// The number of rows removed (0 or 1); only the exact day.
core::Result<int64_t> unskip_for_month(db::Connection& conn, int64_t user_id, std::string_view bill_id,
                                        std::string_view year_month, int64_t day_of_month);
// By bill id, then day.
core::Result<std::vector<BillOccurrenceSkip>> skips_for_month(db::Connection& conn, int64_t user_id,
                                                               std::string_view year_month);

// "YYYY-MM" with a month of 01 to 12.
bool is_year_month(std::string_view text);

}  // namespace tobrink::services::recurrence
