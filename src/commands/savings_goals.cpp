// The savings-goal area: list, read, create, change and archive goals, keep their
// manual snapshots, see and assign their contributions, and compute a goal's status.
// Every command holds dbHandle for its whole run. The snapshot commands and the
// assignment to a goal first check that the goal is the local user's, since they
// take a goal id from the page.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "services/savings_goals/goals.hpp"
#include "services/savings_goals/status.hpp"
#include "services/savings_goals/store.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace sg = services::savings_goals;

namespace {

// Serves the savings-goal commands, with each handler working inside with_user on one connection
// and one user id. Plain reads report errors through failed, while changes go through respond,
// which maps the service's status to a reply. Services that take no user id are called only after
// the goal has been looked up for the user, by owned_goal or get_goal_by_id. The status command
// gathers the goal and one kind of history first and then computes from them without the database.
// savings_goals_commands binds the handlers to their names.
constexpr const char* kTarget = "tobrink_lib::commands::savings_goals";
constexpr UserLookup kUser{kTarget, "savings_goals: get_or_create_user failed"};

// An unset balance means the caller supplied none, which stays distinct from a supplied balance of
// 0.
struct ComputeStatusArgs {
  std::string goal_id;
  std::optional<int64_t> external_balance_cents;
};

// Maps the camelCase names of the message to the members. A missing goalId fails the decoding, a
// missing externalBalanceCents does not.
constexpr auto compute_status_fields = [](auto& a, auto& f) {
  f.required("goalId", a.goal_id);
  f.optional("externalBalanceCents", a.external_balance_cents);
};
json::Status from_json(json::Input in, ComputeStatusArgs& out) {
  return json::read_fields(in, out, "ComputeStatusArgs", compute_status_fields);
}

// Used where an error can only be a failed read. Where the kind of error matters to the caller,
// respond or to_error is used instead.
CommandResult failed(std::string_view message, const core::Status& e) { return fail(logged(kTarget, message, e.detail)); }

// Turns a service result into a reply, with the command name going into the error. The choice on T
// must be made at compile time: a Result<void> holds no value, so ok(*r) would not compile for it.
template <typename T>
CommandResult respond(const core::Result<T>& r, std::string_view command) {
  if (!r) return fail(to_error(r.error(), kTarget, command));
  if constexpr (std::is_void_v<T>) return ok();
  else return ok(*r);
}

CommandResult savings_goals_list(std::optional<bool> include_archived, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // Leaving the flag out is the same as sending false: archived goals are shown only on request.
    auto goals = sg::list_savings_goals(conn, user, include_archived.value_or(false));
    if (!goals) return failed("savings_goals_list: query failed", goals.error());
    return ok(*goals);
  });
}

CommandResult savings_goals_get(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto goal = sg::get_goal_by_id(conn, user, id);
    // A failed query is logged with its cause. An id that matches no goal of this user leaves the
    // inner optional empty and is answered with not_found.
    if (!goal) return failed("savings_goals_get: query failed", goal.error());
    if (!*goal) return fail(not_found());
    return ok(**goal);
  });
}

CommandResult savings_goals_create(sg::CreateGoalInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    return respond(sg::create_goal(conn, user, input), "savings_goals_create");
  });
}

CommandResult savings_goals_update(std::string id, sg::UpdateGoalInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The user id goes along with the goal id, so the service can limit the change to the user's
    // own goals; that is why there is no owned_goal step here, nor in archive and unarchive.
    return respond(sg::update_goal(conn, user, id, input), "savings_goals_update");
  });
}

CommandResult savings_goals_archive(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    return respond(sg::archive_goal(conn, user, id), "savings_goals_archive");
  });
}

CommandResult savings_goals_unarchive(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    return respond(sg::unarchive_goal(conn, user, id), "savings_goals_unarchive");
  });
}

CommandResult savings_goals_snapshots_list(std::string goal_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // This check must stay ahead of the read. list_goal_snapshots takes no user id, so without it
    // any goal id sent by the page would be answered, whoever owns the goal.
    if (auto g = sg::owned_goal(conn, user, goal_id); !g)
      return fail(to_error(g.error(), kTarget, "savings_goals_snapshots_list"));
    auto snaps = sg::list_goal_snapshots(conn, goal_id);
    if (!snaps) return failed("savings_goals_snapshots_list: query failed", snaps.error());
    return ok(*snaps);
  });
}

CommandResult savings_goals_snapshots_add(std::string goal_id, int64_t balance_cents, std::string as_of_date,
                                          std::optional<std::string> note, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // add_snapshot is not told the user either, so ownership has to be settled before anything is
    // written. A failed check returns at once and no snapshot is added.
    if (auto g = sg::owned_goal(conn, user, goal_id); !g)
      return fail(to_error(g.error(), kTarget, "savings_goals_snapshots_add"));
    return respond(sg::add_snapshot(conn, goal_id, balance_cents, as_of_date, note), "savings_goals_snapshots_add");
  });
}

// Here id is the number of a snapshot, while in the goal commands id is the text id of a goal.
CommandResult savings_goals_snapshots_delete(std::string goal_id, int64_t id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    if (auto g = sg::owned_goal(conn, user, goal_id); !g)
      return fail(to_error(g.error(), kTarget, "savings_goals_snapshots_delete"));
    // Both ids are passed on. The check above covers the goal alone, so the goal id must go along
    // to tie the snapshot to the goal that was checked.
    return respond(sg::delete_snapshot(conn, goal_id, id), "savings_goals_snapshots_delete");
  });
}

CommandResult savings_goals_contributions(std::string goal_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The user id is part of this query, so no separate ownership check comes first. An unknown
    // goal is therefore not answered with not_found by this handler.
    auto rows = sg::list_goal_contributions(conn, user, goal_id);
    if (!rows) return failed("savings_goals_contributions: query failed", rows.error());
    return ok(*rows);
  });
}

CommandResult savings_goals_link_transaction(std::string transaction_id, std::optional<std::string> goal_id,
                                             db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // Without a goal id there is no goal to check, and the empty optional goes on to
    // assign_transaction as it is. With one, the goal must be the user's before the transaction is
    // touched.
    if (goal_id)
      if (auto g = sg::owned_goal(conn, user, *goal_id); !g)
        return fail(to_error(g.error(), kTarget, "savings_goals_link_transaction"));
    return respond(sg::assign_transaction(conn, user, transaction_id, goal_id), "savings_goals_link_transaction");
  });
}

CommandResult savings_goals_compute_status(ComputeStatusArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The lookup is by user and so doubles as the ownership check for list_goal_snapshots below,
    // which takes no user id.
    auto goal = sg::get_goal_by_id(conn, user, args.goal_id);
    if (!goal) return failed("savings_goals_compute_status: lookup failed", goal.error());
    if (!*goal) return fail(not_found());
    sg::GoalStatusInput input;
    // The goal is moved out of the lookup result, so from here on use input.goal and not goal,
    // whose texts may be empty.
    input.goal = std::move(**goal);
    // Passed on whatever the progress source is; whether it counts is left to compute_goal_status.
    input.supplied_balance_cents = args.external_balance_cents;
    // Only the history that matches the source is loaded: snapshots for a manual goal,
    // contributions for any other source. A new source would fall into the contributions branch
    // unless it gets its own.
    if (input.goal.progress_source == sg::GoalProgressSource::manual) {
      auto snaps = sg::list_goal_snapshots(conn, input.goal.id);
      if (!snaps) return failed("savings_goals_compute_status: snapshots failed", snaps.error());
      input.snapshots = std::move(*snaps);
    } else {
      auto rows = sg::list_goal_contributions(conn, user, input.goal.id);
      if (!rows) return failed("savings_goals_compute_status: contributions failed", rows.error());
      input.contributions = std::move(*rows);
    }
    // The computation gets no connection, just the input, so whatever it needs must have been
    // loaded above.
    return ok(sg::compute_goal_status(input));
  });
}

}  // namespace

ipc_commands savings_goals_commands() {
  // Shared by all the registrations below and placed last in each, matching the handlers' last
  // parameter.
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  // OptArg pairs with a std::optional parameter and Arg with a plain one; keep the two in step
  // when an argument becomes optional.
  c.push_back(make_command("savings_goals_list", RunMode::in_place, savings_goals_list,
                           OptArg<bool>{"includeArchived"}, db));
  c.push_back(make_command("savings_goals_get", RunMode::in_place, savings_goals_get, Arg<std::string>{"id"}, db));
  c.push_back(make_command("savings_goals_create", RunMode::in_place, savings_goals_create,
                           Arg<sg::CreateGoalInput>{"input"}, db));
  c.push_back(make_command("savings_goals_update", RunMode::in_place, savings_goals_update, Arg<std::string>{"id"},
                           Arg<sg::UpdateGoalInput>{"input"}, db));
  c.push_back(make_command("savings_goals_archive", RunMode::in_place, savings_goals_archive, Arg<std::string>{"id"}, db));
  c.push_back(make_command("savings_goals_unarchive", RunMode::in_place, savings_goals_unarchive,
                           Arg<std::string>{"id"}, db));
  c.push_back(make_command("savings_goals_snapshots_list", RunMode::in_place, savings_goals_snapshots_list,
                           Arg<std::string>{"goalId"}, db));
  // The order here must follow the handler's parameters. goalId and asOfDate are both texts, so
  // swapping those two would still compile and send the date in as the goal id.
  c.push_back(make_command("savings_goals_snapshots_add", RunMode::in_place, savings_goals_snapshots_add,
                           Arg<std::string>{"goalId"}, Arg<int64_t>{"balanceCents"}, Arg<std::string>{"asOfDate"},
                           OptArg<std::string>{"note"}, db));
  c.push_back(make_command("savings_goals_snapshots_delete", RunMode::in_place, savings_goals_snapshots_delete,
                           Arg<std::string>{"goalId"}, Arg<int64_t>{"id"}, db));
  c.push_back(make_command("savings_goals_contributions", RunMode::in_place, savings_goals_contributions,
                           Arg<std::string>{"goalId"}, db));
  // goalId is optional because a call without it is a valid request, handled by the branch that
  // skips the ownership check.
  c.push_back(make_command("savings_goals_link_transaction", RunMode::in_place, savings_goals_link_transaction,
                           Arg<std::string>{"transactionId"}, OptArg<std::string>{"goalId"}, db));
  // The two inputs arrive together under the single key "args" and are decoded by the from_json
  // above, unlike the separate arguments of the other commands.
  c.push_back(make_command("savings_goals_compute_status", RunMode::in_place, savings_goals_compute_status,
                           Arg<ComputeStatusArgs>{"args"}, db));
  return c;
}

}  // namespace tobrink::commands
