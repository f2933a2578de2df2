// The transaction commands of the ledger: the list (a task), count and tax totals,
// overlay edits (single and bulk), splits, tags and tag links. Each locks dbHandle,
// resolves the local user and calls the transaction services; split and tag-link
// commands check that the transaction (and every tag) belongs to that user.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/log.hpp"
#include "services/transactions/display.hpp"
#include "services/transactions/error.hpp"
#include "services/transactions/overlays.hpp"
#include "services/transactions/splits.hpp"
#include "services/transactions/tags.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace tx = services::transactions;

namespace {

// The log target for every failure these commands log. It comes from the transaction services, and
// transactions_ai.cpp takes the same constant, so the command lines of both files are logged under
// one target.
constexpr const char* kTarget = tx::kCommandsTarget;
// The target and message for a failed user lookup. The list command passes it to local_user and
// the others pass it to with_user, so a change to this text shows in all of them.
constexpr UserLookup kUser{kTarget, "transactions: get_or_create_user failed"};

// For service calls that report a plain core::Status: query_failed("transactions_count", e) logs
// "transactions_count: query failed" with the status detail beside it. Calls whose errors have
// kinds the page must tell apart go through to_error instead.
CommandResult query_failed(std::string_view command, const core::Status& e) {
  return fail(logged(kTarget, std::string(command) + ": query failed", e.detail));
}

// A page of up to 25,000 rows is written out as JSON text straight from the rows'
// columns while they are read, under the lock: it never exists as records or as a
// tree of values.
CommandResult write_transactions_page(const tx::ListTransactionsFilter& filter, db::DbHandle& db, std::string& text) {
  // The guard is a local of this function, so the lock lasts until the return and covers the whole
  // read. Returning from here is what lets other commands in again.
  auto guard = db::lock_db_handle(db);
  if (!guard) return fail(guard.error());
  // The first star opens the expected, the second the guard. What remains is the slot, which can
  // be empty when no database is open, so it must be tested before *slot is used.
  auto& slot = **guard;
  if (!slot) return fail(db_not_open());
  auto user = local_user(*slot, kUser);
  if (!user) return fail(user.error());
  // Rows are appended while they are read, so a failure partway can leave text incomplete. The
  // caller must drop text on any error, as transactions_list does.
  if (auto found = tx::append_transaction_display_json(*slot, *user, filter, text); !found)
    return query_failed("transactions_list", found.error());
  // The reply value is empty here; the page itself travels back through text.
  return ok();
}

// Wraps write_transactions_page in the text form of a reply. By the time the text is handed on,
// the helper has returned and dbHandle is free.
TextCommandResult transactions_list(std::optional<tx::ListTransactionsFilter> filter, db::DbHandle& db) {
  std::string text;
  // A call without a filter gets a default-constructed one, so the defaults of
  // ListTransactionsFilter decide what an unfiltered page holds. On failure only the error is
  // moved out and text is discarded.
  if (auto r = write_transactions_page(filter.value_or(tx::ListTransactionsFilter{}), db, text); !r)
    return std::unexpected(std::move(r.error()));
  // JsonText marks the string as finished JSON. Passing it through json::Value would bring back
  // the tree of values that this path is built to do without.
  return JsonText{std::move(text)};
}

CommandResult transactions_count(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto n = tx::count_transactions(conn, user);
    if (!n) return query_failed("transactions_count", n.error());
    // The reply is a bare number, not an object with a field.
    return json::Value(*n);
  });
}

CommandResult transactions_ytd_tax_totals(std::string start_date, std::string end_date, db::DbHandle& db) {
  // The lambda holds the dates by reference. That works because with_user returns the lambda's own
  // reply, so the lambda has finished before the parameters go out of scope.
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The dates go to the service exactly as the page sent them; no format or order check happens
    // at this level.
    auto totals = tx::tax_category_totals(conn, user, start_date, end_date);
    if (!totals) return query_failed("transactions_ytd_tax_totals", totals.error());
    return ok(*totals);
  });
}

CommandResult transactions_set_user_overlay(std::string transaction_id, tx::OverlayPatch patch, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // Overlay errors keep their kind through to_error, where query_failed would turn a refusal of
    // the patch into a failed query. Success carries no value, so a page that wants the new row
    // must list it again.
    if (auto r = tx::apply_overlay_patch(conn, user, transaction_id, patch); !r)
      return fail(to_error(r.error(), kTarget, "transactions_set_user_overlay"));
    return ok();
  });
}

CommandResult transactions_bulk_set_user_category(std::vector<tx::UserCategoryAssignment> assignments,
                                                  db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The whole list goes down in one call under one lock, so no other command using dbHandle runs
    // between two assignments. An empty list is not special here and reaches the service too. The
    // reply is the count the service reports, not the length of the input.
    auto n = tx::apply_user_categories(conn, user, assignments);
    if (!n) return fail(to_error(n.error(), kTarget, "transactions_bulk_set_user_category"));
    return json::Value(*n);
  });
}

CommandResult transactions_bulk_set_tax_category(std::vector<std::string> ids, std::optional<std::string> tax_category,
                                                 db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // A missing tax_category arrives as nullopt and is passed on as such, distinct from an empty
    // string. One value applies to every id in the list.
    auto n = tx::apply_tax_category(conn, user, ids, tax_category);
    if (!n) return fail(to_error(n.error(), kTarget, "transactions_bulk_set_tax_category"));
    return json::Value(*n);
  });
}

// ---- splits ----

CommandResult transactions_splits_list(std::string parent_txn_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // list_transaction_splits takes no user, so this check is the only thing that ties the parent
    // to the caller. It has to come first, and inside the same lambda, so that check and read
    // happen under one hold of the lock.
    if (auto owned = tx::ensure_transaction_owned(conn, user, parent_txn_id); !owned)
      return fail(to_error(owned.error(), kTarget, "transactions_splits_list"));
    auto splits = tx::list_transaction_splits(conn, parent_txn_id);
    if (!splits) return query_failed("transactions_splits_list", splits.error());
    return ok(*splits);
  });
}

CommandResult transactions_splits_replace(std::string parent_txn_id, std::vector<tx::SplitInput> splits,
                                          db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // Here the user goes into the service call along with the parent id, so no separate
    // ensure_transaction_owned call stands before it.
    auto stored = tx::replace_transaction_splits(conn, user, parent_txn_id, splits);
    if (!stored) return fail(to_error(stored.error(), kTarget, "transactions_splits_replace"));
    // Answers with the splits the service returned, not with the caller's input, so the page can
    // show what was stored.
    return ok(*stored);
  });
}

CommandResult transactions_splits_delete(std::string parent_txn_id, db::DbHandle& db) {
  // Both failure paths below log under this one name.
  constexpr const char* kName = "transactions_splits_delete";
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // As with the list, the delete call knows only the parent id. Without this check first, splits
    // of another user's transaction could be removed by id.
    if (auto owned = tx::ensure_transaction_owned(conn, user, parent_txn_id); !owned)
      return fail(to_error(owned.error(), kTarget, kName));
    auto n = tx::delete_transaction_splits(conn, parent_txn_id);
    if (!n) return fail(to_error(n.error(), kTarget, kName));
    // The reply is the number from the service; a parent without splits is not treated as an error
    // at this level.
    return json::Value(*n);
  });
}

// ---- tags ----

CommandResult transactions_tags_list(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto tags = tx::list_tags(conn, user);
    if (!tags) return query_failed("transactions_tags_list", tags.error());
    return ok(*tags);
  });
}

CommandResult transactions_tags_create(tx::CreateTagInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto tag = tx::create_tag(conn, user, input);
    if (!tag) return fail(to_error(tag.error(), kTarget, "transactions_tags_create"));
    // Replies with the tag as the service returned it, so the page need not list the tags again to
    // learn about the new one.
    return ok(*tag);
  });
}

CommandResult transactions_tags_delete(int64_t tag_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The user goes along with the tag id, because an id alone does not say whose tag it is.
    auto deleted = tx::delete_tag(conn, user, tag_id);
    if (!deleted) return fail(to_error(deleted.error(), kTarget, "transactions_tags_delete"));
    return json::Value(*deleted);
  });
}

CommandResult transactions_tags_for_txn(std::string txn_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // tags_for_transaction is keyed by the transaction alone, so ownership is settled here before
    // it is read.
    if (auto owned = tx::ensure_transaction_owned(conn, user, txn_id); !owned)
      return fail(to_error(owned.error(), kTarget, "transactions_tags_for_txn"));
    auto tags = tx::tags_for_transaction(conn, txn_id);
    if (!tags) return query_failed("transactions_tags_for_txn", tags.error());
    return ok(*tags);
  });
}

CommandResult transactions_tags_set_for_txn(std::string txn_id, std::vector<int64_t> tag_ids, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The service gets the user, the transaction and the full id list in one call, and the
    // ownership checks of the transaction and of each tag belong to that call. The reply is empty;
    // transactions_tags_for_txn gives the resulting tags.
    if (auto r = tx::set_tags_for_transaction(conn, user, txn_id, tag_ids); !r)
      return fail(to_error(r.error(), kTarget, "transactions_tags_set_for_txn"));
    return ok();
  });
}

}  // namespace

// Binds each command name to its handler. The descriptors after the handler fill its parameters in
// order, and the quoted keys are the names the page sends, so renaming one breaks callers without
// a compile error.
ipc_commands transactions_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  // The one command here registered as a task, and the one that can write 25,000 rows. OptArg lets
  // the page leave the filter out.
  c.push_back(make_command("transactions_list", RunMode::task, transactions_list,
                           OptArg<tx::ListTransactionsFilter>{"filter"}, db));
  c.push_back(make_command("transactions_count", RunMode::dispatcher, transactions_count, db));
  // Both arguments are strings, so swapping the two descriptors would still compile and would hand
  // the handler a reversed window.
  c.push_back(make_command("transactions_ytd_tax_totals", RunMode::dispatcher, transactions_ytd_tax_totals,
                           Arg<std::string>{"startDate"}, Arg<std::string>{"endDate"}, db));
  c.push_back(make_command("transactions_splits_list", RunMode::dispatcher, transactions_splits_list,
                           Arg<std::string>{"parentTxnId"}, db));
  c.push_back(make_command("transactions_tags_list", RunMode::dispatcher, transactions_tags_list, db));
  c.push_back(make_command("transactions_tags_for_txn", RunMode::in_place, transactions_tags_for_txn,
                           Arg<std::string>{"txnId"}, db));
  c.push_back(make_command("transactions_set_user_overlay", RunMode::in_place, transactions_set_user_overlay,
                           Arg<std::string>{"transactionId"}, Arg<tx::OverlayPatch>{"patch"}, db));
  // The key on the wire is transactionIds although the parameter is called ids; position links
  // them, not the name.
  c.push_back(make_command("transactions_bulk_set_tax_category", RunMode::dispatcher,
                           transactions_bulk_set_tax_category, Arg<std::vector<std::string>>{"transactionIds"},
                           OptArg<std::string>{"taxCategory"}, db));
  c.push_back(make_command("transactions_bulk_set_user_category", RunMode::in_place,
                           transactions_bulk_set_user_category,
                           Arg<std::vector<tx::UserCategoryAssignment>>{"assignments"}, db));
  c.push_back(make_command("transactions_splits_replace", RunMode::in_place, transactions_splits_replace,
                           Arg<std::string>{"parentTxnId"}, Arg<std::vector<tx::SplitInput>>{"splits"}, db));
  c.push_back(make_command("transactions_splits_delete", RunMode::dispatcher, transactions_splits_delete,
                           Arg<std::string>{"parentTxnId"}, db));
  c.push_back(make_command("transactions_tags_create", RunMode::dispatcher, transactions_tags_create,
                           Arg<tx::CreateTagInput>{"input"}, db));
  c.push_back(make_command("transactions_tags_delete", RunMode::in_place, transactions_tags_delete,
                           Arg<int64_t>{"tagId"}, db));
  c.push_back(make_command("transactions_tags_set_for_txn", RunMode::dispatcher, transactions_tags_set_for_txn,
                           Arg<std::string>{"txnId"}, Arg<std::vector<int64_t>>{"tagIds"}, db));
  return c;
}

}  // namespace tobrink::commands
