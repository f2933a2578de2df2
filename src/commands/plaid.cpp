// The bank-link commands: the item list and removal, the account refresh, the linking
// flow (link token, session status, public-token exchange, update-mode finalisation),
// the transactions, liabilities and holdings syncs with their lists, and the webhook
// poll. The requests to the proxy run in services/plaid, which hold dbHandle only
// around their database steps; the master key is copied into a wiping holder for the
// command's run, and the tokens a page sends are handed on in wiping holders.
#include <optional>
#include <string>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/secret.hpp"
#include "services/plaid/account_refresh.hpp"
#include "services/plaid/accounts_changed.hpp"
#include "services/plaid/item_remove.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/link_flow.hpp"
#include "services/plaid/product_sync.hpp"
#include "services/plaid/transactions_sync.hpp"
#include "services/plaid/webhook_dispatch.hpp"
#include "services/transactions/white_space.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace plaid = services::plaid;
using services::transactions::trim_white_space;

namespace {

// Taken from services/plaid instead of spelled out here, so log lines from these commands and the
// service's constant cannot drift apart.
constexpr const char* kTarget = plaid::kPlaidCommandsTarget;
// Log target and message handed to with_user for a failed user lookup. The with_user commands in
// this file share it, so the message alone does not tell which command was running.
constexpr UserLookup kUser{kTarget, "plaid: get_or_create_user failed"};

using MasterKey = core::SecretArray<32>;

// Yields an Error, not a CommandResult, so callers still wrap it in fail(). The context should
// name the command, and the failing step where a command has several, because kTarget is the same
// for all of them.
Error plaid_internal_error(std::string_view context, std::string_view cause) { return logged(kTarget, context, cause); }

// ---- args ----

struct PlaidItemsListArgs {
  // Kept optional so that a missing key stays distinct from an explicit false; plaid_items_list
  // turns the missing case into true.
  std::optional<bool> include_disconnected;
};
// The field lists are generic lambdas handed to read_fields, which supplies both the record and
// the field reader. The quoted camelCase name is the key the page sends, so renaming a C++ member
// leaves the wire format alone, while changing the string breaks callers.
constexpr auto plaid_items_list_fields = [](auto& a, auto& f) {
  f.optional("includeDisconnected", a.include_disconnected);
};
json::Status from_json(json::Input in, PlaidItemsListArgs& out) {
  return json::read_fields(in, out, "PlaidItemsListArgs", plaid_items_list_fields);
}

// The item commands' argument records: the same one field, each record under its own
// name in the reader's messages.
struct ItemIdArgs {
  // Holds the id exactly as the page sent it. Trimming and the empty check, where a command here
  // does them, happen in the handler and not in the reader.
  std::string item_id;
};
constexpr auto item_id_fields = [](auto& a, auto& f) { f.required("itemId", a.item_id); };
// The record name has to be passed in, because the derived records all arrive here as a plain
// ItemIdArgs& and their own type is no longer visible.
json::Status read_item_id_args(json::Input in, ItemIdArgs& out, std::string_view record) {
  return json::read_fields(in, out, record, item_id_fields);
}
// Distinct derived types, not aliases: from_json is chosen by overload on the record type, and
// with aliases the overloads below would be three definitions of one function.
struct PlaidItemsDisconnectArgs : ItemIdArgs {};
struct PlaidRefreshAccountsArgs : ItemIdArgs {};
struct PlaidItemRemoveArgs : ItemIdArgs {};
json::Status from_json(json::Input in, PlaidItemsDisconnectArgs& out) {
  return read_item_id_args(in, out, "PlaidItemsDisconnectArgs");
}
json::Status from_json(json::Input in, PlaidRefreshAccountsArgs& out) {
  return read_item_id_args(in, out, "PlaidRefreshAccountsArgs");
}
json::Status from_json(json::Input in, PlaidItemRemoveArgs& out) { return read_item_id_args(in, out, "PlaidItemRemoveArgs"); }

struct CreateLinkTokenArgs {
  // An integer here, while the item commands above and plaid_finalize_update_mode carry the item
  // id as text; the two are not interchangeable.
  std::optional<int64_t> item_id;
  // This initialiser and the one on hosted also serve when the page sends no args at all, since
  // the handler then builds an empty CreateLinkTokenArgs.
  bool account_selection_enabled = false;
  std::optional<std::string> redirect_uri;
  bool hosted = false;
};
constexpr auto create_link_token_fields = [](auto& a, auto& f) {
  f.optional("itemId", a.item_id);
  f.defaulted("accountSelectionEnabled", a.account_selection_enabled);
  f.optional("redirectUri", a.redirect_uri);
  f.defaulted("hosted", a.hosted);
};
json::Status from_json(json::Input in, CreateLinkTokenArgs& out) {
  return json::read_fields(in, out, "CreateLinkTokenArgs", create_link_token_fields);
}

struct LinkTokenGetArgs {
  std::string link_token;
};
constexpr auto link_token_get_fields = [](auto& a, auto& f) { f.required("linkToken", a.link_token); };
json::Status from_json(json::Input in, LinkTokenGetArgs& out) {
  return json::read_fields(in, out, "LinkTokenGetArgs", link_token_get_fields);
}

struct ExchangePublicTokenArgs {
  std::string public_token;
  std::optional<std::string> institution_id;
  std::optional<std::string> institution_name;
  std::optional<json::Value> metadata;
};
constexpr auto exchange_public_token_fields = [](auto& a, auto& f) {
  f.required("publicToken", a.public_token);
  f.optional("institutionId", a.institution_id);
  f.optional("institutionName", a.institution_name);
  f.optional("metadata", a.metadata);
};
json::Status from_json(json::Input in, ExchangePublicTokenArgs& out) {
  return json::read_fields(in, out, "ExchangePublicTokenArgs", exchange_public_token_fields);
}

struct FinalizeUpdateModeArgs {
  std::string item_id;
  // Decides whether plaid_finalize_update_mode runs its second step; while false, the item's
  // new-accounts mark is left untouched.
  bool accounts_added = false;
};
constexpr auto finalize_update_mode_fields = [](auto& a, auto& f) {
  f.required("itemId", a.item_id);
  f.defaulted("accountsAdded", a.accounts_added);
};
json::Status from_json(json::Input in, FinalizeUpdateModeArgs& out) {
  // Reader messages name the record PlaidFinalizeUpdateModeArgs, which differs from the C++ struct
  // name; search for this string when tracing one.
  return json::read_fields(in, out, "PlaidFinalizeUpdateModeArgs", finalize_update_mode_fields);
}

// ---- item list and local removal ----

CommandResult plaid_items_list(std::optional<PlaidItemsListArgs> args, db::DbHandle& db) {
  // Disconnected items are listed unless the page says otherwise: no args gives true, args without
  // the key gives true through value_or, and only includeDisconnected=false gives false.
  const bool include = args ? args->include_disconnected.value_or(true) : true;
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = plaid::list_plaid_items_for_user(conn, user, include);
    if (!rows) return fail(plaid_internal_error("plaid_items_list", rows.error().detail));
    // Works on the rows just read and adds to them in place, so it has to run after the list query
    // and before ok(*rows). If it fails the whole command fails; the page does not get a list
    // without its sync failures.
    if (auto f = plaid::attach_transactions_sync_failures(conn, user, *rows); !f)
      return fail(plaid_internal_error("plaid_items_list", f.error().detail));
    return ok(*rows);
  });
}

// Takes neither the master key nor the app, unlike plaid_item_remove, and works through the local
// connection alone. An id that matches nothing is not an error: the reply is then updated=false.
CommandResult plaid_items_disconnect(PlaidItemsDisconnectArgs args, db::DbHandle& db) {
  const std::string item_id = trim_white_space(args.item_id);
  // Checked after trimming and before with_user, so an id of only blanks, such as "  ", becomes
  // empty and is refused before any database work.
  if (item_id.empty()) return fail(invalid_input(plaid::kItemIdEmpty));
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto n = plaid::delete_for_remove(conn, user, item_id);
    if (!n) return fail(plaid_internal_error("plaid_items_disconnect", n.error().detail));
    // Runs after the delete so that the snapshot is taken from the remaining data, and is skipped
    // when no row went, as nothing changed. The reply depends on the delete count alone.
    if (*n > 0) plaid::refresh_todays_snapshot(conn, plaid::kSourceItemsDisconnect);
    return json::ObjectWriter{}.field("updated", *n > 0).done();
  });
}

CommandResult plaid_item_remove(PlaidItemRemoveArgs args, db::DbHandle& db, shell::BootContext& boot) {
  // Cloned, not moved, so boot keeps its key for later commands. The local has to outlive the
  // service call below, which uses it.
  const MasterKey key = boot.master_key.clone();
  // The id goes on as received: this handler does no trimming or empty check of its own, and
  // reply() turns the service's result, success or error, into the command's.
  return reply(plaid::remove_item(db, key, args.item_id));
}

CommandResult plaid_refresh_accounts(PlaidRefreshAccountsArgs args, db::DbHandle& db, shell::BootContext& boot,
                                     platform::framework::App& app) {
  const MasterKey key = boot.master_key.clone();
  return reply(plaid::refresh_item_accounts(db, key, app, args.item_id));
}

// ---- linking ----

CommandResult plaid_create_link_token(std::optional<CreateLinkTokenArgs> given, db::DbHandle& db,
                                      shell::BootContext& boot) {
  // Omitted args mean a request with no item id, no redirect URI and both flags false.
  CreateLinkTokenArgs args = given.value_or(CreateLinkTokenArgs{});
  const MasterKey key = boot.master_key.clone();
  // The braces fill the service's parameter record by position. The second and fourth values are
  // both bool, so swapping them would still compile and silently exchange account selection and
  // hosted mode.
  return reply(plaid::create_link_token(
      db, key, {args.item_id, args.account_selection_enabled, std::move(args.redirect_uri), args.hosted}));
}

CommandResult plaid_link_token_get(LinkTokenGetArgs args, db::DbHandle& db, shell::BootContext& boot) {
  // The token is moved out of args, so args.link_token must not be read after this line;
  // link_token is the one to use.
  const core::SecretString link_token(std::move(args.link_token));
  const MasterKey key = boot.master_key.clone();
  return reply(plaid::link_session_status(db, key, link_token));
}

CommandResult plaid_exchange_public_token(ExchangePublicTokenArgs args, db::DbHandle& db, shell::BootContext& boot) {
  // Only the public token needs the wiping holder; the institution id and name stay ordinary
  // optional strings. All three are moved out, so code added below should read exchange and not
  // args.
  const plaid::PublicTokenExchange exchange{core::SecretString(std::move(args.public_token)),
                                            std::move(args.institution_id), std::move(args.institution_name)};
  const MasterKey key = boot.master_key.clone();
  return reply(plaid::exchange_public_token(db, key, exchange));
}

// Ends an update-mode session in up to two steps on one connection: mark the login repaired, then,
// if accounts were added, clear the new-accounts mark. An error in the first step returns before
// the second is tried.
CommandResult plaid_finalize_update_mode(FinalizeUpdateModeArgs args, db::DbHandle& db) {
  const std::string item_id = trim_white_space(args.item_id);
  if (item_id.empty()) return fail(invalid_input(plaid::kItemIdEmpty));
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto repaired = plaid::mark_item_login_repaired(conn, user, item_id);
    if (!repaired) return fail(plaid_internal_error("plaid_finalize_update_mode: mark_item_login_repaired", repaired.error().detail));
    // Stays 0 when the second step is skipped, so the reply below then rests on repaired alone.
    int64_t cleared = 0;
    if (args.accounts_added) {
      auto c = plaid::clear_item_new_accounts_available(conn, user, item_id);
      if (!c)
        return fail(plaid_internal_error("plaid_finalize_update_mode: clear_item_new_accounts_available", c.error().detail));
      cleared = *c;
    }
    // Either step changing a row counts as an update: repaired 0 and cleared 1 gives true, while 0
    // and 0, as for an id that matches nothing, gives false without an error.
    return json::ObjectWriter{}.field("updated", *repaired > 0 || cleared > 0).done();
  });
}

// ---- syncs and their lists ----

struct SyncTransactionsArgs {
  bool reset_cursor = false;
};
constexpr auto sync_transactions_fields = [](auto& a, auto& f) { f.defaulted("resetCursor", a.reset_cursor); };
json::Status from_json(json::Input in, SyncTransactionsArgs& out) {
  return json::read_fields(in, out, "SyncTransactionsArgs", sync_transactions_fields);
}

CommandResult plaid_sync_transactions(std::optional<SyncTransactionsArgs> args, db::DbHandle& db,
                                      shell::BootContext& boot, platform::framework::App& app) {
  const MasterKey key = boot.master_key.clone();
  plaid::TransactionsSyncOptions options;
  // The test of args comes first because dereferencing an empty optional is undefined; omitted
  // args therefore mean a sync that keeps its cursor.
  options.reset_cursor = args && args->reset_cursor;
  return reply(plaid::sync_transactions(db, key, app, options));
}

CommandResult plaid_sync_liabilities(db::DbHandle& db, shell::BootContext& boot, platform::framework::App& app) {
  const MasterKey key = boot.master_key.clone();
  return reply(plaid::sync_liabilities(db, key, app));
}

CommandResult plaid_sync_holdings(db::DbHandle& db, shell::BootContext& boot, platform::framework::App& app) {
  const MasterKey key = boot.master_key.clone();
  return reply(plaid::sync_holdings(db, key, app));
}

CommandResult plaid_liabilities_list(db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = plaid::list_liabilities_for_user(conn, user);
    if (!rows) return fail(plaid_internal_error("plaid_liabilities_list", rows.error().detail));
    // The rows convert to a CommandResult directly, so there is no ok() as in plaid_items_list.
    // The move is spelled out because *rows is an lvalue and would otherwise be copied.
    return std::move(*rows);
  });
}

CommandResult plaid_holdings_list(db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = plaid::list_holdings_for_user(conn, user);
    if (!rows) return fail(plaid_internal_error("plaid_holdings_list", rows.error().detail));
    return std::move(*rows);
  });
}

// ---- webhook poll ----

CommandResult plaid_webhook_poll(db::DbHandle& db, shell::BootContext& boot, platform::framework::App& app) {
  const MasterKey key = boot.master_key.clone();
  // The app comes first here, whereas the sync calls take db, key, app.
  auto report = plaid::poll_webhook_events(app, db, key);
  // The service's error is passed on as it is, without plaid_internal_error, so this handler adds
  // no log line of its own.
  if (!report) return fail(report.error());
  return plaid::to_json(*report);
}

}  // namespace

// Binds each command name to its handler. The sources after the handler follow its parameter
// order, so a changed signature needs the same change here. The commands that take boot, and so
// the master key, run as RunMode::task; the purely local ones run in_place.
ipc_commands plaid_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  const State<shell::BootContext> boot{"boot"};
  ipc_commands c;
  // OptArg pairs with a std::optional parameter and lets the page leave args out; the commands
  // registered with Arg take their record by value and have no such fallback.
  c.push_back(make_command("plaid_items_list", RunMode::in_place, plaid_items_list, OptArg<PlaidItemsListArgs>{"args"}, db));
  c.push_back(make_command("plaid_items_disconnect", RunMode::in_place, plaid_items_disconnect, Arg<PlaidItemsDisconnectArgs>{"args"}, db));
  c.push_back(make_command("plaid_refresh_accounts", RunMode::task, plaid_refresh_accounts, Arg<PlaidRefreshAccountsArgs>{"args"}, db,
                           boot, AppHandle{}));
  c.push_back(make_command("plaid_create_link_token", RunMode::task, plaid_create_link_token,
                           OptArg<CreateLinkTokenArgs>{"args"}, db, boot));
  c.push_back(make_command("plaid_link_token_get", RunMode::task, plaid_link_token_get, Arg<LinkTokenGetArgs>{"args"}, db,
                           boot));
  c.push_back(make_command("plaid_exchange_public_token", RunMode::task, plaid_exchange_public_token,
                           Arg<ExchangePublicTokenArgs>{"args"}, db, boot));
  c.push_back(make_command("plaid_finalize_update_mode", RunMode::in_place, plaid_finalize_update_mode,
                           Arg<FinalizeUpdateModeArgs>{"args"}, db));
  c.push_back(make_command("plaid_item_remove", RunMode::task, plaid_item_remove, Arg<PlaidItemRemoveArgs>{"args"}, db, boot));
  c.push_back(make_command("plaid_holdings_list", RunMode::in_place, plaid_holdings_list, db));
  c.push_back(make_command("plaid_liabilities_list", RunMode::in_place, plaid_liabilities_list, db));
  c.push_back(make_command("plaid_sync_holdings", RunMode::task, plaid_sync_holdings, db, boot, AppHandle{}));
  c.push_back(make_command("plaid_sync_liabilities", RunMode::task, plaid_sync_liabilities, db, boot, AppHandle{}));
  c.push_back(make_command("plaid_sync_transactions", RunMode::task, plaid_sync_transactions,
                           OptArg<SyncTransactionsArgs>{"args"}, db, boot, AppHandle{}));
  c.push_back(make_command("plaid_webhook_poll", RunMode::task, plaid_webhook_poll, db, boot, AppHandle{}));
  return c;
}

}  // namespace tobrink::commands
