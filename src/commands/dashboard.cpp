// The dashboard area: the attention-rule evaluation of a caller's snapshot (no
// database) and the stored briefing state with the what-changed summary. Each
// database command holds dbHandle for its whole run and scopes its statements by
// the local user.
#include <algorithm>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "core/json/write.hpp"
#include "services/dashboard/briefing.hpp"
#include "shell/state.hpp"
#include <ctime>
#include "services/dashboard/attention_rules.hpp"
#include "services/dashboard/what_changed.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace dash = services::dashboard;

namespace {

// Log target under which this area's failures are recorded, both from with_user and from
// query_failed.
constexpr const char* kTarget = "tobrink_lib::commands::dashboard";
// Pairs the target with the text for a failed user lookup. with_user takes it whole, while
// dashboard_assemble_briefing passes its two fields to db::lock_local_user, so both paths report
// the same failure alike.
constexpr UserLookup kUser{kTarget, "dashboard: get_or_create_user failed"};

// Builds the failure from the command's name, as in "dashboard_what_changed: query failed". The
// name is typed in by each caller, so a renamed command needs its string changed too.
CommandResult query_failed(std::string_view command, const core::Status& e) {
  return fail(logged(kTarget, std::string(command) + ": query failed", e.detail));
}

CommandResult dashboard_evaluate_attention_rules(dash::EvaluateAttentionRulesArgs args) {
  // The clock is read here and handed in, so the rules judge the whole snapshot against one
  // instant. Absent options become a default-constructed EvaluateOptions.
  auto items = dash::evaluate_attention_rules(args.snapshot, core::now(), args.options.value_or(dash::EvaluateOptions{}));
  return json::to_value(items);
}

// The local calendar date of the same instant as `now`.
core::dates::Day local_day(core::TimePoint now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r fills the caller's own buffer; plain localtime shares a static one between
  // threads, and this code runs in a task.
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0, while tm_mday already starts at 1: the values 125,
  // 2 and 9 give 9 March 2025.
  return core::dates::Day(std::chrono::year(local.tm_year + 1900) /
                          std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
                          std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

// Runs as a task; the lock is held for the whole assembly, the JSON written after.
CommandResult dashboard_assemble_briefing(db::DbHandle& db, shell::BootContext& boot) {
  // Declared outside the block so that the result outlives the lock, which ends with the inner
  // scope.
  core::Result<json::Value> briefing;
  {
    auto locked = db::lock_local_user(db, kUser.target, kUser.failure);
    if (!locked) return fail(locked.error());
    // Read once, after the lock is gained, and used for both the instant and the local date. Two
    // readings could straddle midnight and pair an instant with the wrong day.
    const auto now = core::now();
    briefing = dash::assemble_briefing(locked->conn(), locked->user, boot.master_key.view(), now, local_day(now));
  }
  if (!briefing) return fail(logged_as(briefing.error(), kTarget, "dashboard_assemble_briefing: assembler failed"));
  // *briefing is an lvalue, so without the move the whole JSON tree would be copied.
  return std::move(*briefing);
}

CommandResult dashboard_briefing_state_get(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    return json::to_value(dash::load_briefing_state(conn, user));
  });
}

CommandResult dashboard_briefing_state_touch(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    // The reply is what the touch itself hands back, not a state loaded again afterwards.
    auto previous = dash::touch_briefing_state(conn, user);
    if (!previous) return query_failed("dashboard_briefing_state_touch", previous.error());
    return json::to_value(*previous);
  });
}

CommandResult dashboard_briefing_state_set_dismissed(std::vector<std::string> ids, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The caller's list is handed on whole, an empty one included: nothing is merged with the
    // stored ids and no duplicates are dropped here.
    if (auto r = dash::save_dismissed_attention_ids(conn, user, ids); !r)
      return query_failed("dashboard_briefing_state_set_dismissed", r.error());
    return json::Value();
  });
}

CommandResult dashboard_briefing_state_add_dismissed(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // Load and save run inside one with_user call, so another command that needs dbHandle cannot
    // change the list in between and have its id lost.
    auto state = dash::load_briefing_state(conn, user);
    auto& ids = state.dismissed_ids;
    // An id already present counts as success without a write, so repeating the call is harmless.
    // With a and b stored, adding b returns here, while adding c saves a, b, c.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return json::Value();
    ids.push_back(id);
    if (auto r = dash::save_dismissed_attention_ids(conn, user, ids); !r)
      return query_failed("dashboard_briefing_state_add_dismissed", r.error());
    return json::Value();
  });
}

CommandResult dashboard_briefing_state_remove_dismissed(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto state = dash::load_briefing_state(conn, user);
    auto& ids = state.dismissed_ids;
    // An unknown id is no error either; the reply is the same empty value and nothing is written.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return json::Value();
    // Removes every equal entry, not just the first: a, b, a without a leaves b. This matters
    // because the set command does not filter duplicates.
    std::erase(ids, id);
    if (auto r = dash::save_dismissed_attention_ids(conn, user, ids); !r)
      return query_failed("dashboard_briefing_state_remove_dismissed", r.error());
    return json::Value();
  });
}

CommandResult dashboard_what_changed(std::optional<std::string> since_iso, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    return json::to_value(dash::what_changed(conn, user, since_iso));
  });
}

}  // namespace

ipc_commands dashboard_commands() {
  // One descriptor serves all the database commands below. In each registration the descriptors
  // stand in the order of the handler's parameters.
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("dashboard_briefing_state_get", RunMode::in_place, dashboard_briefing_state_get, db));
  c.push_back(make_command("dashboard_briefing_state_touch", RunMode::in_place, dashboard_briefing_state_touch, db));
  c.push_back(make_command("dashboard_briefing_state_set_dismissed", RunMode::in_place,
                           dashboard_briefing_state_set_dismissed, Arg<std::vector<std::string>>{"ids"}, db));
  c.push_back(make_command("dashboard_briefing_state_add_dismissed", RunMode::in_place,
                           dashboard_briefing_state_add_dismissed, Arg<std::string>{"id"}, db));
  c.push_back(make_command("dashboard_briefing_state_remove_dismissed", RunMode::in_place,
                           dashboard_briefing_state_remove_dismissed, Arg<std::string>{"id"}, db));
  // OptArg matches the handler's std::optional parameter, so sinceIso may be left out;
  // what_changed then receives nullopt.
  c.push_back(make_command("dashboard_what_changed", RunMode::in_place, dashboard_what_changed,
                           OptArg<std::string>{"sinceIso"}, db));
  c.push_back(make_command("dashboard_evaluate_attention_rules", RunMode::in_place, dashboard_evaluate_attention_rules,
                           Arg<dash::EvaluateAttentionRulesArgs>{"args"}));
  c.push_back(make_command("dashboard_assemble_briefing", RunMode::task, dashboard_assemble_briefing, db,
                           State<shell::BootContext>{"boot"}));
  return c;
}

}  // namespace tobrink::commands
