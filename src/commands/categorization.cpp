// The categorisation commands of the transactions area: the bank-category re-run
// and the card-payment backfill on demand, category suggestions and their bulk
// application, and transfer pairing with its suggestions. Each holds dbHandle for
// its whole run and resolves the local user first.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/log.hpp"
#include "services/categorization/bank_category_rerun.hpp"
#include "services/categorization/card_payments.hpp"
#include "services/categorization/suggestions.hpp"
#include "services/categorization/transfers.hpp"
#include "services/transactions/error.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace cz = services::categorization;
namespace tx = services::transactions;

namespace {

// Taken from the transactions service, so log entries from here appear under the same target as
// that area's and not under one of this file's own.
constexpr const char* kTarget = tx::kCommandsTarget;
constexpr UserLookup kUser{kTarget, "transactions: get_or_create_user failed"};

// Takes only the cause's text, not its status code. The page therefore gets internal, or a fault
// such as a full disk if the text names one, and the detail itself stays in the log.
CommandResult failed(std::string_view message, const std::string& cause) { return fail(logged(kTarget, message, cause)); }

CommandResult transactions_rerun_plaid_categorization(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto n = cz::rerun_plaid_categorization(conn, user);
    if (!n) return failed("transactions_rerun_plaid_categorization: db error", n.error().detail);
    // The reply is the bare number the service returned, not an object around it.
    return json::Value(*n);
  });
}

CommandResult transactions_backfill_credit_card_payment_flags(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto n = cz::backfill_credit_card_payment_flags(conn, user);
    if (!n) return failed("transactions_backfill_credit_card_payment_flags: db error", n.error().detail);
    return json::Value(*n);
  });
}

// The whole argument record may be left out; the service then works with a default-constructed
// one, so its member initialisers are the command's defaults.
CommandResult transactions_suggest_categorizations(std::optional<cz::SuggestCategorizationsArgs> args,
                                                   db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto reply = cz::suggest_categorizations(conn, user, args.value_or(cz::SuggestCategorizationsArgs{}));
    // logged_as lets a status with a wire text of its own reach the page unchanged. Calling failed
    // here would flatten those into internal too.
    if (!reply) return fail(logged_as(reply.error(), kTarget, "transactions_suggest_categorizations: failed"));
    return ok(*reply);
  });
}

// Applies the request under one hold of dbHandle and replies with the service's counts. The log
// entry is written only after success, and holds counts and the rule option but no transaction
// ids.
CommandResult transactions_apply_categorizations(cz::ApplyCategorizationsArgs args, db::DbHandle& db) {
  constexpr const char* kName = "transactions_apply_categorizations";
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto reply = cz::apply_categorizations(conn, user, args);
    if (!reply) return fail(to_error(reply.error(), kTarget, kName));
    log::info(kTarget, std::string(kName) + ": done",
              {{"applied", reply->applied},
               {"rules_created", reply->rules_created},
               {"requested", reply->requested},
               {"create_rules", args.create_rules ? "true" : "false"}});
    return ok(*reply);
  });
}

// Both ids are plain strings, so swapping them still compiles. The outflow comes first here, in
// the service call and in the registration below, and the three have to agree.
CommandResult transactions_mark_transfer_pair(std::string outflow_id, std::string inflow_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    if (auto r = cz::mark_transfer_pair(conn, user, outflow_id, inflow_id); !r)
      return fail(to_error(r.error(), kTarget, "transactions_mark_transfer_pair"));
    return ok();
  });
}

// Takes a single id, not both ids of the pair; finding the other side is left to the service.
CommandResult transactions_unmark_transfer_pair(std::string transaction_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    if (auto r = cz::unmark_transfer_pair(conn, user, transaction_id); !r)
      return fail(to_error(r.error(), kTarget, "transactions_unmark_transfer_pair"));
    return ok();
  });
}

// As with the category suggestions, absent options mean a default-constructed record. Failures go
// through failed, though, so their codes never reach the page.
CommandResult transactions_suggest_cross_institution_transfers(
    std::optional<cz::SuggestCrossInstitutionTransfersOptions> options, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto pairs = cz::suggest_cross_institution_transfers(
        conn, user, options.value_or(cz::SuggestCrossInstitutionTransfersOptions{}));
    if (!pairs) return failed("transactions_suggest_cross_institution_transfers: failed", pairs.error().detail);
    return ok(*pairs);
  });
}

}  // namespace

// Ties each wire name to its handler, with arguments listed in the order of the handler's
// parameters. The keys differ between entries: "args", "options", or the camel-case ids of the
// pairing commands.
ipc_commands categorization_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  // The one entry here with RunMode::dispatcher; the rest run in place. OptArg matches the
  // handler's std::optional parameter.
  c.push_back(make_command("transactions_suggest_categorizations", RunMode::dispatcher,
                           transactions_suggest_categorizations, OptArg<cz::SuggestCategorizationsArgs>{"args"}, db));
  c.push_back(make_command("transactions_apply_categorizations", RunMode::in_place, transactions_apply_categorizations,
                           Arg<cz::ApplyCategorizationsArgs>{"args"}, db));
  c.push_back(make_command("transactions_backfill_credit_card_payment_flags", RunMode::in_place,
                           transactions_backfill_credit_card_payment_flags, db));
  c.push_back(make_command("transactions_rerun_plaid_categorization", RunMode::in_place,
                           transactions_rerun_plaid_categorization, db));
  // The first key fills outflow_id and the second inflow_id, by position.
  c.push_back(make_command("transactions_mark_transfer_pair", RunMode::in_place, transactions_mark_transfer_pair,
                           Arg<std::string>{"outflowId"}, Arg<std::string>{"inflowId"}, db));
  c.push_back(make_command("transactions_unmark_transfer_pair", RunMode::in_place, transactions_unmark_transfer_pair,
                           Arg<std::string>{"transactionId"}, db));
  c.push_back(make_command("transactions_suggest_cross_institution_transfers", RunMode::in_place,
                           transactions_suggest_cross_institution_transfers,
                           OptArg<cz::SuggestCrossInstitutionTransfersOptions>{"options"}, db));
  return c;
}

}  // namespace tobrink::commands
