#include "services/accounts/accounts.hpp"

#include <array>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "db/row_read.hpp"
#include "services/plaid/items_store.hpp"

namespace tobrink::services::accounts {

namespace {

constexpr const char* kListSql =
    "SELECT id, user_id, plaid_item_id, name, official_name, type, subtype, mask, current_balance_cents, "
    "available_balance_cents, iso_currency_code, included_in_aggregations, last_synced_at, created_at "
    "FROM accounts WHERE user_id = ?1 ORDER BY created_at ASC, id ASC";
constexpr const char* kGetSql =
    "SELECT id, user_id, plaid_item_id, name, official_name, type, subtype, mask, current_balance_cents, "
    "available_balance_cents, iso_currency_code, included_in_aggregations, last_synced_at, created_at "
    "FROM accounts WHERE user_id = ?1 AND id = ?2";
constexpr const char* kSetIncludedSql = "UPDATE accounts SET included_in_aggregations = ?1 WHERE user_id = ?2 AND id = ?3";
constexpr const char* kSetItemIncludedSql =
    "UPDATE accounts SET included_in_aggregations = ?1 WHERE user_id = ?2 AND plaid_item_id = ?3";

// A bank balance is what the account holds, a card's what is owed on it: the same
// rows give the one as the other's opposite.
constexpr const char* kCorrectImportedSql =
    "UPDATE accounts SET name = ?1, current_balance_cents = CASE WHEN type = ?2 THEN current_balance_cents ELSE "
    "-current_balance_cents END, type = ?2 WHERE user_id = ?3 AND id = ?4 AND plaid_item_id = ?5";

enum Col {
  cId, cUserId, cPlaidItemId, cName, cOfficialName, cType, cSubtype, cMask, cCurrent, cAvailable, cCurrency,
  cIncluded, cLastSynced, cCreated, cCount
};
constexpr std::array<std::string_view, cCount> kColumnNames = {
    "id", "user_id", "plaid_item_id", "name", "official_name", "type", "subtype", "mask", "current_balance_cents",
    "available_balance_cents", "iso_currency_code", "included_in_aggregations", "last_synced_at", "created_at"};

}  // namespace

// The account as the pages see it: without its owner or when it was made.
constexpr auto account_dto_fields = [](auto& a, auto& f) {
  f.required("id", a.id);
  f.required("plaidItemId", a.plaid_item_id);
  f.required("name", a.name);
  f.optional("officialName", a.official_name);
  f.required("type", a.type);
  f.optional("subtype", a.subtype);
  f.optional("mask", a.mask);
  f.optional("currentBalanceCents", a.current_balance_cents);
  f.optional("availableBalanceCents", a.available_balance_cents);
  f.required("isoCurrencyCode", a.iso_currency_code);
  f.required("includedInAggregations", a.included_in_aggregations);
  f.optional("lastSyncedAt", a.last_synced_at);
};

json::Value to_json(const AccountDto& dto) { return json::write_fields(dto.account, account_dto_fields); }

AccountDto to_dto(const Account& a) { return AccountDto{a}; }

constexpr auto accounts_summary_fields = [](auto& x, auto& f) {
  f.required("accountCount", x.account_count);
  f.required("activeInstitutionCount", x.active_institution_count);
};

json::Value to_json(const AccountsSummary& s) { return json::write_fields(s, accounts_summary_fields); }

db::SqlResult<Account> map_account_row(const db::Row& row) {
  auto found = db::column_indexes(row, kColumnNames);
  if (!found) return std::unexpected(found.error());
  const std::array<int, cCount>& index = *found;
  Account a;
  std::optional<db::SqlError> failed;
  auto take = [&](Col col, auto& out) { db::take(row, index[col], out, failed); };
  take(cId, a.id);
  take(cUserId, a.user_id);
  take(cPlaidItemId, a.plaid_item_id);
  take(cName, a.name);
  take(cOfficialName, a.official_name);
  take(cType, a.type);
  take(cSubtype, a.subtype);
  take(cMask, a.mask);
  take(cCurrent, a.current_balance_cents);
  take(cAvailable, a.available_balance_cents);
  take(cCurrency, a.iso_currency_code);
  take(cIncluded, a.included_in_aggregations);
  take(cLastSynced, a.last_synced_at);
  take(cCreated, a.created_at);
  if (failed) return std::unexpected(*failed);
  return a;
}

core::Result<std::vector<Account>> list_user_accounts(db::Connection& conn, int64_t user_id) {
  return conn.query_all(kListSql, {user_id}, map_account_row);
}

core::Result<std::optional<Account>> get_user_account(db::Connection& conn, int64_t user_id, std::string_view account_id) {
  return conn.query_optional(kGetSql, {user_id, account_id}, map_account_row);
}

core::Result<void> set_account_included(db::Connection& conn, int64_t user_id, std::string_view account_id, bool included) {
  auto n = conn.execute(kSetIncludedSql, {included ? 1 : 0, user_id, account_id});
  if (!n) return std::unexpected(n.error());
  return {};
}

core::Result<int64_t> set_item_included(db::Connection& conn, int64_t user_id, int64_t plaid_item_id, bool included) {
  return conn.execute(kSetItemIncludedSql, {included ? 1 : 0, user_id, plaid_item_id});
}

core::Result<bool> correct_imported_account(db::Connection& conn, int64_t user_id, std::string_view account_id,
                                            std::string_view name, std::string_view type) {
  if (type != "credit" && type != "depository") return std::unexpected(core::Status::invalid_input("account type"));
  auto item = plaid::find_item_row_id(conn, user_id, "manual:csv:" + std::to_string(user_id));
  if (!item) return std::unexpected(item.error());
  if (!*item) return false;
  auto n = conn.execute(kCorrectImportedSql, {name, type, user_id, account_id, **item});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n > 0;
}

core::Result<AccountsSummary> accounts_summary(db::Connection& conn, int64_t user_id) {
  auto accounts = plaid::count_accounts_of_connected_items(conn, user_id);
  if (!accounts) return std::unexpected(accounts.error());
  auto institutions = plaid::count_connected_items(conn, user_id);
  if (!institutions) return std::unexpected(institutions.error());
  return AccountsSummary{*accounts, *institutions};
}

namespace {

constexpr const char* kUpsertLinkedSql =
    "INSERT INTO accounts (id, user_id, plaid_item_id, name, official_name, type, subtype, mask, "
    "current_balance_cents, available_balance_cents, iso_currency_code, included_in_aggregations, last_synced_at, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 1, ?12, ?12) ON CONFLICT(id) DO UPDATE SET "
    "user_id = excluded.user_id, plaid_item_id = excluded.plaid_item_id, name = excluded.name, "
    "official_name = excluded.official_name, type = excluded.type, subtype = excluded.subtype, mask = excluded.mask, "
    "current_balance_cents = excluded.current_balance_cents, available_balance_cents = "
    "excluded.available_balance_cents, iso_currency_code = excluded.iso_currency_code, last_synced_at = "
    "excluded.last_synced_at";
constexpr const char* kItemAccountsWithBalanceSql =
    "SELECT id FROM accounts WHERE plaid_item_id = ?1 AND (current_balance_cents "
    "IS NOT NULL OR available_balance_cents IS NOT NULL)";
constexpr const char* kClearBalancesSql =
    "UPDATE accounts SET current_balance_cents = NULL, available_balance_cents = NULL WHERE id = ?1 AND plaid_item_id = ?2";
constexpr const char* kInsertImportedSql =
    "INSERT INTO accounts (id, user_id, plaid_item_id, name, official_name, type, subtype, mask, "
    "current_balance_cents, available_balance_cents, iso_currency_code, included_in_aggregations, last_synced_at) "
    "VALUES (?1, ?2, ?3, ?4, NULL, ?5, NULL, NULL, ?6, NULL, 'USD', 1, ?7)";
constexpr const char* kImportTargetSql =
    "SELECT name, type, current_balance_cents FROM accounts WHERE id = ?1 AND user_id = ?2";
constexpr const char* kSetImportedBalanceSql =
    "UPDATE accounts SET current_balance_cents = ?1, last_synced_at = ?2 WHERE id = ?3";

db::SqlResult<std::string> id_column(const db::Row& r) { return r.get_text(0); }

}  // namespace

core::Result<int64_t> upsert_linked_accounts(db::Connection& conn, int64_t user_id, int64_t plaid_item_id,
                                             std::span<const LinkedAccount> accounts, std::string_view now) {
  auto st = conn.prepare(kUpsertLinkedSql);
  if (!st) return std::unexpected(db::to_status(st.error()));
  int64_t written = 0;
  for (const auto& a : accounts) {
    auto n = st->execute({a.id, user_id, plaid_item_id, a.name, a.official_name, a.type, a.subtype, a.mask,
                          a.current_balance_cents, a.available_balance_cents, a.iso_currency_code, now});
    if (!n) return std::unexpected(db::to_status(n.error()));
    written += *n;
  }
  return written;
}

core::Result<int64_t> clear_balances_of_unlisted(db::Connection& conn, int64_t plaid_item_id,
                                                 const std::function<bool(std::string_view account_id)>& listed) {
  auto ids = conn.query_all(kItemAccountsWithBalanceSql, {plaid_item_id}, id_column);
  if (!ids) return std::unexpected(db::to_status(ids.error()));
  int64_t cleared = 0;
  for (const auto& id : *ids) {
    if (listed(id)) continue;
    auto n = conn.execute(kClearBalancesSql, {id, plaid_item_id});
    if (!n) return std::unexpected(db::to_status(n.error()));
    cleared += *n;
  }
  return cleared;
}

core::Result<std::vector<std::string>> item_account_ids(db::Connection& conn, int64_t plaid_item_id) {
  auto ids = conn.query_all("SELECT id FROM accounts WHERE plaid_item_id = ?1", {plaid_item_id}, id_column);
  if (!ids) return std::unexpected(db::to_status(ids.error()));
  return std::move(*ids);
}

core::Result<std::vector<std::string>> user_item_account_ids(db::Connection& conn, int64_t user_id, int64_t plaid_item_id) {
  auto ids = conn.query_all("SELECT id FROM accounts WHERE user_id = ?1 AND plaid_item_id = ?2", {user_id, plaid_item_id},
                            id_column);
  if (!ids) return std::unexpected(db::to_status(ids.error()));
  return std::move(*ids);
}

core::Result<void> insert_imported_account(db::Connection& conn, std::string_view id, int64_t user_id,
                                           int64_t plaid_item_id, std::string_view name, std::string_view type,
                                           int64_t balance_cents, std::string_view now) {
  auto n = conn.execute(kInsertImportedSql, {id, user_id, plaid_item_id, name, type, balance_cents, now});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return {};
}

core::Result<ImportTarget> import_target(db::Connection& conn, int64_t user_id, std::string_view account_id) {
  auto r = conn.query_row(kImportTargetSql, {account_id, user_id}, [](const db::Row& r) -> db::SqlResult<ImportTarget> {
    auto name = r.get_text(0);
    auto type = r.get_text(1);
    auto balance = r.get_opt_i64(2);
    if (const db::SqlError* e = db::first_error(name, type, balance)) return std::unexpected(*e);
    return ImportTarget{std::move(*name), std::move(*type), balance->value_or(0)};
  });
  if (!r) return std::unexpected(db::to_status(r.error()));
  return std::move(*r);
}

core::Result<void> set_imported_balance(db::Connection& conn, std::string_view account_id, int64_t balance_cents,
                                        std::string_view now) {
  auto n = conn.execute(kSetImportedBalanceSql, {balance_cents, now, account_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return {};
}

}  // namespace tobrink::services::accounts
