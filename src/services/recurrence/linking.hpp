// Tying transactions to recurring bills. A link lives in the transaction's overlay
// (recurring_bill_id); an unlink by the user also sets bill_link_cleared, so that
// automatic linking leaves the transaction alone until a manual link. Every link
// teaches the bill: a newer payment becomes its last match and pulls its expected
// amount and day of the month 0.3 of the way towards it.
//
// The bank sync calls scan_and_link_transactions and link_transaction_to_bill with
// candidates and bills it read itself. Everything runs on the caller's connection
// under the caller's hold of dbHandle; each link is one database transaction.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "services/recurrence/bill.hpp"
#include "services/recurrence/matcher.hpp"

namespace tobrink::services::recurrence {

inline constexpr int64_t kScanCandidateLimit = 10'000;

struct BillLink {
  std::string transaction_id;
  std::string bill_id;
  bool amount_varied = false;
};

// The raw transaction's owner.
core::Result<int64_t> transaction_owner_id(db::Connection& conn, std::string_view transaction_id);

// The user's raw transaction as the matcher sees it; none when there is no such row
// of the user (or, with live_only, when it is removed).
core::Result<std::optional<BillMatchTransaction>> read_bill_transaction(db::Connection& conn, int64_t user_id,
                                                                         std::string_view transaction_id,
                                                                         bool live_only);

// Links and updates the bill in one database transaction; nothing stays on failure.
core::Result<void> link_transaction_to_bill(db::Connection& conn, const BillMatchTransaction& txn,
                                             const RecurringBill& bill, bool amount_varied, bool manual);

// Removes the link and marks it cleared by the user.
core::Result<void> unlink_transaction(db::Connection& conn, std::string_view transaction_id);

// The bill's expected day after a payment on `payment_day`: 0.3 of the way towards
// it, going round the month end when the two are more than 15 days apart.
int64_t smoothed_expected_day(std::optional<int64_t> expected_day, int64_t payment_day);

// The user's unlinked, uncleared live outflows dated `since` or later, newest first,
// at most 10,000. Unreadable rows are left out; a failing step ends the list.
// The failure is database, its cause led by the step it came from ("prepare: …",
// "query: …").
core::Result<std::vector<BillMatchTransaction>> scan_candidates(db::Connection& conn, int64_t user_id,
                                                                std::string_view since);

// Matches the candidates oldest first against the bills as given (not re-read), and
// links each match automatically. The first failed link ends the scan; earlier links
// stay.
core::Result<std::vector<BillLink>> scan_and_link_transactions(db::Connection& conn,
                                                                std::vector<BillMatchTransaction> candidates,
                                                                const std::vector<RecurringBill>& bills);

}  // namespace tobrink::services::recurrence
