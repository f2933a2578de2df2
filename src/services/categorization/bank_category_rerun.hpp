// The bank-category re-run: writes the built-in category (suggest_category) into
// the overlay of every live transaction of the user whose category is neither the
// user's own choice ("user") nor written by one of the user's rules ("rule" with a
// rule id). A "Credit Card Payment" flag that no longer holds is taken off first,
// so the exclusion and transfer mark go with it. No database transaction; each
// write commits on its own. Callers hold dbHandle.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "db/connection.hpp"

namespace tobrink::services::categorization {

// The number of overlay writes.
core::Result<int64_t> rerun_plaid_categorization(db::Connection& conn, int64_t user_id);

struct PassCounts {
  int64_t rerun = 0;     // as rerun_plaid_categorization counts
  int64_t backfill = 0;  // as backfill_credit_card_payment_flags counts
};

// The re-run and then the card-payment backfill over the given transactions only
// (the user's live ones among them), leaving them as the two whole-ledger passes
// would; each row's card-payment test runs once. Both passes decide a row from
// that row and its overlay alone, so rows outside the set keep what they have.
// A new import's rows are such a set.
core::Result<PassCounts> categorize_transactions(db::Connection& conn, int64_t user_id,
                                                 std::span<const std::string> ids);

}  // namespace tobrink::services::categorization
