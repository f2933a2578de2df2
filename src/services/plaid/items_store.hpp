// The store of bank items (plaid_items): one row per sign-in at one bank, with its
// sealed access token. Every operation runs on the caller's connection under its hold
// of dbHandle and talks to no network. The store never unseals a token.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::services::plaid {

enum class PlaidItemStatus { active, pending_reauth, disconnected };

std::string_view status_text(PlaidItemStatus s);
// "disconnected" and "pending_reauth" map to their values, anything else to active.
PlaidItemStatus status_from_text(std::string_view text);

// An item's last failed transactions sync, read from its cursor row: it stays until a
// later transactions sync of the item succeeds, whatever the other syncs do meanwhile,
// so a bank whose transactions are behind is not shown as up to date.
struct SyncFailure {
  std::string code;
  std::optional<std::string> at;
};

// One item as the store returns it: never its token or its owner.
struct PlaidItemRow {
  int64_t id = 0;
  std::string item_id;
  std::optional<std::string> institution;
  std::optional<std::string> institution_id;
  PlaidItemStatus status = PlaidItemStatus::active;
  std::optional<std::string> linked_at;
  std::optional<std::string> last_synced_at;
  std::optional<std::string> last_error_code;
  std::optional<std::string> disconnected_at;
  std::optional<std::string> new_accounts_available_at;
  std::string created_at;
  // Filled by attach_transactions_sync_failures only.
  std::optional<SyncFailure> transactions_sync_failure;
};

json::Value to_json(const PlaidItemRow& row);

// An item's sync state as stored, the status as its text; `imported` marks the
// pseudo-items of imported files (item ids that begin with the import prefix).
struct PlaidItemState {
  int64_t id = 0;
  std::optional<std::string> institution;
  std::string status;
  std::optional<std::string> last_synced_at, last_error_code, new_accounts_available_at;
  bool imported = false;
  std::optional<std::string> transactions_sync_error;
};

// The user's items by row id.
core::Result<std::vector<PlaidItemState>> list_item_states_for_user(db::Connection& conn, int64_t user_id,
                                                                     std::string_view imported_prefix);

// Account ids bound per statement by delete_for_remove.
inline constexpr std::size_t kRemoveChunk = 500;

core::Result<std::vector<PlaidItemRow>> list_plaid_items_for_user(db::Connection& conn, int64_t user_id,
                                                                  bool include_disconnected);
// Sets each row's transactions_sync_failure from the user's cursor rows.
core::Result<void> attach_transactions_sync_failures(db::Connection& conn, int64_t user_id,
                                                     std::vector<PlaidItemRow>& rows);
core::Result<std::optional<PlaidItemRow>> get_by_plaid_item_id(db::Connection& conn, int64_t user_id,
                                                                std::string_view item_id);
// None when there is no row or the stored value is NULL or empty.
core::Result<std::optional<std::string>> get_access_token_ciphertext(db::Connection& conn, int64_t id);
// Same, for the user's row only (update-mode reads).
core::Result<std::optional<std::string>> get_access_token_ciphertext_for_user(db::Connection& conn, int64_t user_id,
                                                                               int64_t id);
// Replaces a token stored in the clear with its sealed form.
core::Result<int64_t> replace_access_token(db::Connection& conn, int64_t id, std::string_view sealed);

// A sign-in error code moves the item to pending_reauth; any code sets
// last_error_code and last_synced_at.
core::Result<int64_t> record_item_error(db::Connection& conn, std::string_view item_id, std::string_view code);
core::Result<int64_t> mark_item_login_repaired(db::Connection& conn, int64_t user_id, std::string_view item_id);
core::Result<int64_t> clear_item_new_accounts_available(db::Connection& conn, int64_t user_id,
                                                         std::string_view item_id);
core::Result<int64_t> mark_item_synced_active(db::Connection& conn, std::string_view item_id, std::string_view time);

// Deletes the item with its raw transactions and cursor (the schema's cascades take
// its accounts and what hangs on them), unlinking goals, bills and income streams from
// its accounts, in one transaction; must run outside any open transaction. Gives the
// number of plaid_items rows deleted.
core::Result<int64_t> delete_for_remove(db::Connection& conn, int64_t user_id, std::string_view item_id);

// Item ids of the user's disconnected items of that institution, other than `new_item_id`.
core::Result<std::vector<std::string>> list_disconnected_for_institution(db::Connection& conn, int64_t user_id,
                                                                          std::string_view institution_id,
                                                                          std::string_view new_item_id);

// The row id of the user's item with that item id; none when it is not stored.
core::Result<std::optional<int64_t>> find_item_row_id(db::Connection& conn, int64_t user_id,
                                                       std::string_view item_id);
// The user the item belongs to; none when it is not stored.
core::Result<std::optional<int64_t>> find_item_owner(db::Connection& conn, std::string_view item_id);

// Stores a linked item active with its sealed token, or brings the stored one back
// to active with the new token (an institution not given keeps the stored one).
core::Result<int64_t> upsert_linked_item(db::Connection& conn, int64_t user_id, std::string_view item_id,
                                          std::string_view sealed_token,
                                          const std::optional<std::string>& institution,
                                          const std::optional<std::string>& institution_id,
                                          std::string_view linked_at);
// Stores the pseudo-item of imported files, with no token; a stored one stays.
core::Result<int64_t> insert_imported_item(db::Connection& conn, int64_t user_id, std::string_view item_id,
                                            std::string_view institution, std::string_view linked_at);

core::Result<int64_t> mark_item_new_accounts_available(db::Connection& conn, std::string_view item_id,
                                                        std::string_view time);
// Keeps the first disconnection time.
core::Result<int64_t> mark_item_disconnected(db::Connection& conn, std::string_view item_id, std::string_view time);

// The user's items that are not disconnected, and the accounts under them.
core::Result<int64_t> count_connected_items(db::Connection& conn, int64_t user_id);
core::Result<int64_t> count_accounts_of_connected_items(db::Connection& conn, int64_t user_id);
// Items linked after `since` (RFC 3339), leaving out the imported pseudo-items.
core::Result<int64_t> count_items_linked_since(db::Connection& conn, int64_t user_id, std::string_view since,
                                                std::string_view imported_prefix);

// One account counted in net worth (included, under an item that is not
// disconnected), with its item's institution.
struct AggregatedAccountBalance {
  std::string name;
  std::string type;
  std::optional<std::string> mask;
  std::optional<int64_t> current_balance_cents;
  std::optional<int64_t> available_balance_cents;
  std::optional<std::string> institution;
};
core::Result<std::vector<AggregatedAccountBalance>> list_aggregated_account_balances(db::Connection& conn,
                                                                                      int64_t user_id);

}  // namespace tobrink::services::plaid
