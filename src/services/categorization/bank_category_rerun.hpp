// The bank-category re-run: writes the built-in category (suggest_category) into
// the overlay of every live transaction of the user whose category is neither the
// user's own choice ("user") nor written by one of the user's rules ("rule" with a
// rule id). A "Credit Card Payment" flag that no longer holds is taken off first,
// so the exclusion and transfer mark go with it. No database transaction; each
// write commits on its own. Callers hold dbHandle.
#pragma once
#include <cstdint>

#include "db/connection.hpp"

namespace tobrink::services::categorization {

// The number of overlay writes.
core::Result<int64_t> rerun_plaid_categorization(db::Connection& conn, int64_t user_id);

}  // namespace tobrink::services::categorization
