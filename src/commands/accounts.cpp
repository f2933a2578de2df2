// The accounts area: list, get one, the inclusion switches and the summary. Every
// command holds dbHandle for its whole run and scopes its statements by the local
// user. (The CSV import of this area lives with the importer.)
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "services/accounts/accounts.hpp"
#include "services/plaid/accounts_changed.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace acc = services::accounts;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::accounts";
constexpr UserLookup kUser{kTarget, "accounts: get_or_create_user failed"};

// The log line names the command, as in "accounts_list: query failed", and carries the error's
// detail; the reply is built from what logged returns.
CommandResult query_failed(std::string_view command, const core::Status& e) {
  return fail(logged(kTarget, std::string(command) + ": query failed", e.detail));
}

CommandResult accounts_list(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = acc::list_user_accounts(conn, user);
    if (!rows) return query_failed("accounts_list", rows.error());
    std::vector<acc::AccountDto> dtos;
    dtos.reserve(rows->size());
    // Rows are turned into DTOs one by one, so the reply has the shape to_dto gives them. A user
    // without accounts gets an empty list, not an error.
    for (const auto& a : *rows) dtos.push_back(acc::to_dto(a));
    return ok(dtos);
  });
}

CommandResult accounts_get(std::string account_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto row = acc::get_user_account(conn, user, account_id);
    if (!row) return query_failed("accounts_get", row.error());
    // Two layers are tested in turn: the outer one says whether the query ran, the inner one
    // whether it found a row for this user.
    if (!*row) return fail(not_found());
    return ok(acc::to_dto(**row));
  });
}

// Writes the switch, retakes today's snapshot, then reads the account back, in that order. The
// reply is built from the stored row, not from the arguments.
CommandResult accounts_set_included(std::string account_id, bool included, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    if (auto u = acc::set_account_included(conn, user, account_id, included); !u)
      return query_failed("accounts_set_included", u.error());
    // Today's net worth counts only included accounts: take it again.
    services::plaid::refresh_todays_snapshot(conn, "accounts_set_included");
    // The read-back alone decides between the account and "not_found".
    auto row = acc::get_user_account(conn, user, account_id);
    if (!row) return query_failed("accounts_set_included", row.error());
    if (!*row) return fail(not_found());
    return ok(acc::to_dto(**row));
  });
}

CommandResult accounts_set_item_included(int64_t plaid_item_id, bool included, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto n = acc::set_item_included(conn, user, plaid_item_id, included);
    if (!n) return query_failed("accounts_set_item_included", n.error());
    services::plaid::refresh_todays_snapshot(conn, "accounts_set_item_included");
    // No read-back here: the reply is the bare number set_item_included returned, so 0 goes out as
    // 0 and not as "not_found".
    return json::Value(*n);
  });
}

CommandResult accounts_summary(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto s = acc::accounts_summary(conn, user);
    // A failed summary is answered as an error, never as a summary of zeros.
    if (!s) return query_failed("accounts_summary", s.error());
    return ok(*s);
  });
}

}  // namespace

// Ties each command name to its handler. The descriptors after the handler follow its parameter
// order, so for accounts_set_included "accountId" fills account_id, "included" fills included and
// the database handle comes last. A parameter added to a handler needs its descriptor at the same
// place here.
ipc_commands accounts_commands() {
  // One descriptor serves all the registrations, so they name the same shared handle.
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("accounts_list", RunMode::in_place, accounts_list, db));
  c.push_back(make_command("accounts_get", RunMode::in_place, accounts_get, Arg<std::string>{"accountId"}, db));
  c.push_back(make_command("accounts_set_included", RunMode::in_place, accounts_set_included,
                           Arg<std::string>{"accountId"}, Arg<bool>{"included"}, db));
  // The item is addressed by an integer id, unlike the accounts above, whose ids are strings.
  c.push_back(make_command("accounts_set_item_included", RunMode::in_place, accounts_set_item_included,
                           Arg<int64_t>{"plaidItemId"}, Arg<bool>{"included"}, db));
  c.push_back(make_command("accounts_summary", RunMode::in_place, accounts_summary, db));
  return c;
}

}  // namespace tobrink::commands
