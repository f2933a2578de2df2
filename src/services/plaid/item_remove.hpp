// The removal of one bank item: the vendor is asked to forget it ("/item/remove", with
// no lock held) when a usable token is stored, then the item and what hangs on it are
// deleted here. A network failure or another non-2xx answer still deletes locally; a
// rate-limit refusal deletes nothing.
#pragma once
#include <span>
#include <string_view>

#include "db/db_handle.hpp"
#include "services/plaid/item_access.hpp"

namespace tobrink::services::plaid {

// {"removedUpstream", "deletedLocal"}; both false for an item the user does not have.
// `item_id` is trimmed first.
PlaidReply remove_item(db::DbHandle& db, std::span<const std::uint8_t> master_key, std::string_view item_id);

}  // namespace tobrink::services::plaid
