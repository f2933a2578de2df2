// The user's money accounts, each under one bank-link item (a plaid_items row).
// The bank-link sync and the CSV import write them through the writers below; this
// module reads them (list_user_accounts, get_user_account: the readers every other
// area uses) and owns the inclusion switch and the summary counts. Statements of the
// readers are scoped by the user id; the bank link's by the item, which has one user.
// Callers hold dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::services::accounts {

struct Account {
  std::string id;
  int64_t user_id = 0;
  int64_t plaid_item_id = 0;
  std::string name;
  std::optional<std::string> official_name;
  std::string type;
  std::optional<std::string> subtype;
  std::optional<std::string> mask;
  std::optional<int64_t> current_balance_cents;
  std::optional<int64_t> available_balance_cents;
  std::string iso_currency_code;
  bool included_in_aggregations = true;
  std::optional<std::string> last_synced_at;
  std::string created_at;
};

// The wire form toward the pages: the account written without user_id and created_at.
struct AccountDto {
  Account account;
};

json::Value to_json(const AccountDto& dto);
AccountDto to_dto(const Account& a);

// Reads an account by column name; a wrong storage type is an error.
db::SqlResult<Account> map_account_row(const db::Row& row);

// Every account of the user (any inclusion, any item status), oldest first, ties
// by id; one bad row fails the whole call.
core::Result<std::vector<Account>> list_user_accounts(db::Connection& conn, int64_t user_id);
core::Result<std::optional<Account>> get_user_account(db::Connection& conn, int64_t user_id, std::string_view account_id);

// Switches one account in or out of aggregations (no change count is checked).
core::Result<void> set_account_included(db::Connection& conn, int64_t user_id, std::string_view account_id, bool included);
// Switches every account of an item; gives the number of rows changed.
core::Result<int64_t> set_item_included(db::Connection& conn, int64_t user_id, int64_t plaid_item_id, bool included);

// Renames an account of a CSV import and sets its kind ("credit" or "depository"),
// turning its balance with the kind; false when the user has no such imported
// account. The name must not be empty (the caller checks).
core::Result<bool> correct_imported_account(db::Connection& conn, int64_t user_id, std::string_view account_id,
                                            std::string_view name, std::string_view type);

// ---- the writers: the bank link and the CSV import ----

// An account as the bank link reports it.
struct LinkedAccount {
  std::string id;
  std::string name;
  std::optional<std::string> official_name;
  std::string type;
  std::optional<std::string> subtype;
  std::optional<std::string> mask;
  std::optional<int64_t> current_balance_cents;
  std::optional<int64_t> available_balance_cents;
  std::string iso_currency_code;
};
// Stores each under the item, synced at `now`: a new one counts in the totals; a
// known one takes the reported fields and keeps the user's inclusion choice and its
// creation time. Gives the rows written.
core::Result<int64_t> upsert_linked_accounts(db::Connection& conn, int64_t user_id, int64_t plaid_item_id,
                                             std::span<const LinkedAccount> accounts, std::string_view now);
// Clears both balances of the item's accounts that hold one and are not listed (the
// bank no longer reports them); gives the accounts cleared.
core::Result<int64_t> clear_balances_of_unlisted(db::Connection& conn, int64_t plaid_item_id,
                                                 const std::function<bool(std::string_view account_id)>& listed);
// The ids of the item's accounts (of any user: the item has one), in no set order.
core::Result<std::vector<std::string>> item_account_ids(db::Connection& conn, int64_t plaid_item_id);
// The ids of the user's accounts under the item.
core::Result<std::vector<std::string>> user_item_account_ids(db::Connection& conn, int64_t user_id, int64_t plaid_item_id);

// An account a CSV import creates: in the totals, in dollars, with no bank fields.
core::Result<void> insert_imported_account(db::Connection& conn, std::string_view id, int64_t user_id,
                                           int64_t plaid_item_id, std::string_view name, std::string_view type,
                                           int64_t balance_cents, std::string_view now);
struct ImportTarget {
  std::string name, type;
  int64_t balance_cents = 0;  // 0 for none
};
// The user's account an import adds to; a database error when there is none.
core::Result<ImportTarget> import_target(db::Connection& conn, int64_t user_id, std::string_view account_id);
core::Result<void> set_imported_balance(db::Connection& conn, std::string_view account_id, int64_t balance_cents,
                                        std::string_view now);

struct AccountsSummary {
  int64_t account_count = 0;             // accounts of items not disconnected
  int64_t active_institution_count = 0;  // items not disconnected
};

json::Value to_json(const AccountsSummary& s);
core::Result<AccountsSummary> accounts_summary(db::Connection& conn, int64_t user_id);

}  // namespace tobrink::services::accounts
