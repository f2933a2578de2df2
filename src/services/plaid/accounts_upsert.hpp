// The one writer of bank accounts from the vendor's accounts reply: each account is
// inserted or updated by its id, moved to the user and item given, and keeps its
// inclusion switch and creation time on update. Not one transaction: accounts written
// before a failing statement stay. The caller holds dbHandle.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::plaid {

// The number of rows written, or a json or database status.
// With `keep`, only the accounts whose id it accepts are written.
core::Result<int64_t> upsert_accounts_from_plaid_body(
    db::Connection& conn, int64_t user_id, int64_t item_pk, std::string_view body,
    const std::function<bool(std::string_view account_id)>& keep = {});

// After a whole accounts reply of the item: the item's accounts it no longer lists (closed
// or unlinked at the bank) keep their rows but lose their balances, which nothing updates
// any more. A reply that lists no account changes nothing. The number of accounts cleared.
core::Result<int64_t> clear_unlisted_account_balances(db::Connection& conn, int64_t item_pk, std::string_view body);

}  // namespace tobrink::services::plaid
