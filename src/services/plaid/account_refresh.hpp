// The account refresh of one bank item: its stored token and the proxy credential are
// read under one hold of dbHandle, "/accounts/get" is asked with no lock held, and the
// reply is stored under a new hold (checked for an open database again): the accounts
// upserted, the item marked synced, today's net-worth snapshot brought up to date, then
// "plaid:accounts-changed" told once the lock is gone. A reply asking for a new sign-in
// moves the item to pending_reauth and answers needs_reauth.
#pragma once
#include <span>
#include <string_view>

#include "db/db_handle.hpp"
#include "services/plaid/item_access.hpp"

namespace tobrink::platform::framework {
class App;
}

namespace tobrink::services::plaid {

inline constexpr const char* kItemNotFound = "item not found";
inline constexpr const char* kItemDisconnected = "item is disconnected";

// {"itemId", "plaidItemPk", "accountsPersisted"}. `item_id` is trimmed first.
PlaidReply refresh_item_accounts(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                 platform::framework::App& app, std::string_view item_id);

}  // namespace tobrink::services::plaid
