// The two closing steps of every bank-link operation that changes account data:
// bring today's (UTC) net-worth snapshot up to date while the caller still holds
// dbHandle, then, after releasing it, tell the pages "plaid:accounts-changed". Neither
// fails toward its caller; problems are logged.
#pragma once
#include <string_view>

#include "db/connection.hpp"

namespace tobrink::platform::framework {
class App;
}

namespace tobrink::services::plaid {

inline constexpr const char* kAccountsChangedEvent = "plaid:accounts-changed";
inline constexpr const char* kSourceRefreshAccounts = "refresh_accounts";
// Snapshot sources of the removals: their replies reload the pages, so they send no event.
inline constexpr const char* kSourceItemRemove = "item_remove";
inline constexpr const char* kSourceItemsDisconnect = "items_disconnect";

// Rewrites the newest row of today, or inserts one; with no account counted toward
// aggregates it inserts nothing, and today's row drops to nothing.
void refresh_todays_snapshot(db::Connection& conn, std::string_view source);

// {"source": source} to every window and listener.
void emit_accounts_changed(platform::framework::App& app, std::string_view source);

}  // namespace tobrink::services::plaid
