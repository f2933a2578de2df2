// What the three bank syncs (transactions, liabilities, holdings) share: the items
// they visit, the outcome vocabulary of one item, the readers of the vendor's error
// body, and their first database period (user, rate limit, items with their opened
// tokens, the proxy credential), after which no lock is held while the proxy is asked.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.hpp"
#include "db/connection.hpp"
#include "db/db_handle.hpp"
#include "services/plaid/items_store.hpp"

namespace tobrink::services::plaid {

enum class PlaidItemSyncOutcome { applied, needs_reauth, errored, no_access_token, skipped };
std::string_view outcome_text(PlaidItemSyncOutcome o);

// Sign-in conditions, in the order they are looked for in a reply body.
inline constexpr const char* kReauthErrorCodes[] = {"ITEM_LOGIN_REQUIRED", "PENDING_EXPIRATION", "PENDING_DISCONNECT"};
inline constexpr const char* kMissingAccessToken = "MISSING_ACCESS_TOKEN";
inline constexpr const char* kNetworkError = "NETWORK_ERROR";
inline constexpr const char* kProductNotEnabled = "PRODUCT_NOT_ENABLED";

// The user's items that are not disconnected, in item-list order.
core::Result<std::vector<PlaidItemRow>> list_syncable_items(db::Connection& conn, int64_t user_id);

struct SyncItem {
  std::string item_id;
  std::optional<std::string> institution;
  std::optional<core::SecretString> access_token;  // none: nothing usable stored
  int64_t item_pk = 0;
};

// Each syncable item with its stored token opened under the master key; a token that
// is missing, empty or cannot be opened is left out without a word.
core::Result<std::vector<SyncItem>> read_sync_items(db::Connection& conn, int64_t user_id,
                                                     std::span<const std::uint8_t> master_key);

// The body read as the vendor's error body: its non-empty error_code / its
// error_message; none when the body is not such an object (a member of another type
// than text counts as not such an object; error_type is checked only when
// `with_type`, as the liabilities reading leaves it out).
std::optional<std::string> vendor_error_code(std::string_view body, bool with_type = true);
std::optional<std::string> vendor_error_message(std::string_view body, bool with_type = true);

// The first code of `codes` the text holds, in table order.
template <std::size_t N>
const char* first_code_in(std::string_view text, const char* const (&codes)[N]) {
  for (const char* c : codes)
    if (text.find(c) != std::string_view::npos) return c;
  return nullptr;
}

// A non-2xx body that asks the user to sign in again (it names one of
// kReauthErrorCodes): the vendor's error code, else the first of them; none otherwise.
std::optional<std::string> reauth_code(std::string_view body, bool with_type = true);

struct SyncStart {
  int64_t user = 0;
  std::vector<SyncItem> items;
  core::SecretString credential;  // empty when there are no items
};

// Extra reads of the first period, for the syncs that need more per item.
using PreReadExtra = std::function<core::Result<void>(db::Connection&, std::vector<SyncItem>& items)>;

// Lock, user ("plaid: get_or_create_user failed"), the running rate limit, the
// items ("<command>: pre_read_sync_state failed") and, when there are items, the
// proxy credential; the lock is released before returning. The error is the status
// the command answers.
core::Result<SyncStart> begin_sync(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                   std::string_view command, const PreReadExtra& extra = {});

// Runs fn under the lock when a database is open; else internal / db_not_open.
core::Result<void> with_open_db(db::DbHandle& db, const std::function<void(db::Connection&)>& fn);

}  // namespace tobrink::services::plaid
