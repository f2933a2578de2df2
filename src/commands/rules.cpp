// The rules area: the user's categorisation rules (list, get, create, update,
// delete), the preview of a condition, and the retroactive run of all enabled rules
// by priority. Every command holds dbHandle for its whole run and resolves the local
// user first.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/log.hpp"
#include "core/clock.hpp"
#include "services/rules/firings.hpp"
#include "services/rules/retroactive.hpp"
#include "services/rules/rule_store.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace rl = services::rules;

namespace {

// Serves the rule commands as a thin layer over the rule services: each handler resolves the user
// through with_user, makes its service calls and turns the result into a reply. Create and update
// share respond_rule, which separates faults in the input from database failures, while the others
// send failures to failed or log them on the spot. The retroactive run is the one handler with two
// steps, listing the rules and then applying them and summing the counts. rules_commands binds the
// handlers to their names and arguments.
constexpr const char* kTarget = "tobrink_lib::commands::rules";
constexpr UserLookup kUser{kTarget, "rules: get_or_create_user failed"};

// Joins the command and the step into one log message, such as "rules_get: query failed", and
// keeps the cause as a separate part.
CommandResult failed(std::string_view command, std::string_view step, const std::string& cause) {
  return fail(logged(kTarget, std::string(command) + ": " + std::string(step), cause));
}

// The reply of get, create and update.
CommandResult respond_rule(const core::Result<rl::CategorizationRule>& result, std::string_view command) {
  // The outcomes fall into four: the rule itself, an invalid rule, an unknown one, and the rest,
  // which leave the switch and are logged as a db error.
  if (result) return ok(*result);
  const core::Status& e = result.error();
  switch (e.code) {
    case ErrorKind::invalid_rule:
      // Logged as a warning because the input is at fault, not the program. The status itself is
      // returned, so its detail can tell the caller what to correct.
      log::warn(kTarget, std::string(command) + ": invalid input", {{"error", e.detail}});
      return fail(e);
    case ErrorKind::not_found: return fail(not_found());
    default: break;
  }
  return failed(command, "db error", rl::error_text(e));
}

CommandResult rules_list(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto rules = rl::list_rules(conn, user);
    if (!rules) return failed("rules_list", "query failed", rl::error_text(rules.error()));
    return ok(*rules);
  });
}

CommandResult rules_get(std::string rule_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto rule = rl::get_rule(conn, user, rule_id);
    // The two checks differ: an empty result is a failed query, which is logged, while an empty
    // optional inside it is simply an unknown id and is answered with not_found and no log entry.
    if (!rule) return failed("rules_get", "query failed", rl::error_text(rule.error()));
    if (!*rule) return fail(not_found());
    return ok(**rule);
  });
}

CommandResult rules_create(rl::CreateRuleInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    return respond_rule(rl::create_rule(conn, user, input), "rules_create");
  });
}

CommandResult rules_update(std::string rule_id, rl::UpdateRuleInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    return respond_rule(rl::update_rule(conn, user, rule_id, input), "rules_update");
  });
}

CommandResult rules_delete(std::string rule_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto n = rl::delete_rule(conn, user, rule_id);
    if (!n) return failed("rules_delete", "query failed", n.error().detail);
    // The value from delete_rule is the whole reply. Unlike rules_get, this handler has no
    // not_found branch, so a caller has to look at the number.
    return json::Value(*n);
  });
}

CommandResult rules_preview_matches(rl::RulesPreviewMatchesArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto preview = rl::preview_matches(conn, user, args);
    if (!preview) return failed("rules_preview_matches", "query failed", preview.error().detail);
    return ok(*preview);
  });
}

CommandResult rules_apply_all_retroactive(db::DbHandle& db) {
  constexpr const char* kName = "rules_apply_all_retroactive";
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The full list is fetched first and handed on whole; nothing is filtered or sorted here. A
    // failure at this point ends the command before any rule has been applied.
    auto rules = rl::list_rules(conn, user);
    if (!rules) return failed(kName, "list", rl::error_text(rules.error()));
    // One pass runs the enabled rules by priority (creation order among equals).
    auto stats = rl::apply_rules_retroactively(conn, user, *rules);
    if (!stats) {
      // This error offers message() where the others are read through detail or error_text, so it
      // is logged directly instead of through failed. The caller gets just the general internal
      // error.
      log::error(kTarget, std::string(kName) + ": apply", {{"error", stats.error().message()}});
      return fail(internal());
    }
    // The run returns one entry per rule, so the size of the list is the number of rules run.
    const auto rules_run = static_cast<int64_t>(stats->size());
    // These are sums over rules, not counts of distinct transactions. Two entries with scanned 100
    // and 100, matched 5 and 2, applied 3 and 2 reply rulesRun 2, scanned 200, matched 7, applied
    // 5. With no entries all four are 0.
    uint64_t scanned = 0, matched = 0, applied = 0;
    for (const auto& s : *stats) {
      scanned += s.scanned;
      matched += s.matched;
      applied += s.applied;
    }
    return json::ObjectWriter{}
        .field("rulesRun", rules_run)
        .field("scanned", scanned)
        .field("matched", matched)
        .field("applied", applied)
        .done();
  });
}

// The transactions the rules categorised in the last 30 days, latest firing first.
CommandResult rules_recent_firings(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    // The current time is passed in, so the service measures its window from this one moment.
    auto firings = rl::recent_rule_firings(conn, user, core::now());
    if (!firings) return failed("rules_recent_firings", "query failed", rl::error_text(firings.error()));
    // Starts as an array so that a user without firings gets an empty list, not null. The order of
    // the service is kept.
    json::Value out = json::Value::array();
    for (const auto& f : *firings) out.push_back(rl::to_json(f));
    return out;
  });
}

}  // namespace

ipc_commands rules_commands() {
  // One descriptor serves all the registrations below. It comes last in each because the handlers
  // take the database as their last parameter.
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("rules_list", RunMode::in_place, rules_list, db));
  c.push_back(make_command("rules_get", RunMode::in_place, rules_get, Arg<std::string>{"ruleId"}, db));
  c.push_back(make_command("rules_create", RunMode::in_place, rules_create, Arg<rl::CreateRuleInput>{"input"}, db));
  c.push_back(make_command("rules_update", RunMode::in_place, rules_update, Arg<std::string>{"ruleId"},
                           Arg<rl::UpdateRuleInput>{"input"}, db));
  c.push_back(make_command("rules_delete", RunMode::in_place, rules_delete, Arg<std::string>{"ruleId"}, db));
  c.push_back(make_command("rules_preview_matches", RunMode::in_place, rules_preview_matches,
                           Arg<rl::RulesPreviewMatchesArgs>{"args"}, db));
  // The one command here registered with RunMode::dispatcher; the rest run in place. It is also
  // the one that works through the enabled rules in a single call, so keep the mode in mind when
  // changing either.
  c.push_back(make_command("rules_apply_all_retroactive", RunMode::dispatcher, rules_apply_all_retroactive, db));
  c.push_back(make_command("rules_recent_firings", RunMode::in_place, rules_recent_firings, db));
  return c;
}

}  // namespace tobrink::commands
