// The store of account_liabilities: what the bank link last reported owing on each of
// its accounts (one row an account), the details as the link's JSON text. A
// liabilities sync replaces an item's rows; the dashboard and the PSLF page read them.
// Every operation runs on the caller's connection under its hold of dbHandle.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

namespace tobrink::services::plaid {

struct NewLiability {
  std::string_view account_id, type, details_json;
};

// The rows of the accounts of item row `item_pk`; for the caller's replacing transaction.
core::Result<int64_t> delete_item_liabilities(db::Connection& conn, int64_t item_pk);
// Gives the number of rows written, each stamped `synced_at`.
core::Result<int64_t> insert_liabilities(db::Connection& conn, std::span<const NewLiability> rows,
                                          std::string_view synced_at);

struct StoredLiability {
  std::string account_id, type, details_json, last_synced_at;
};
// The user's rows, the newest sync first, then by account id.
core::Result<std::vector<StoredLiability>> list_user_liabilities(db::Connection& conn, int64_t user_id);

struct NamedLiability {
  std::string account_id, account_name, type;
  std::optional<std::string> details_json;
};
// The user's rows with their account's name, by that name.
core::Result<std::vector<NamedLiability>> list_user_liabilities_by_account_name(db::Connection& conn, int64_t user_id);

struct StudentLoanRow {
  std::optional<std::string> account_id, account_name;
  std::optional<int64_t> current_balance_cents;
  std::optional<std::string> details_json, last_synced_at;
};
// The user's rows of type "student" with their account, by account name, then id.
core::Result<std::vector<StudentLoanRow>> list_user_student_loans(db::Connection& conn, int64_t user_id);

}  // namespace tobrink::services::plaid
