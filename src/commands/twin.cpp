// The retirement twin's commands: recompute now; read, page through and delete the
// stored snapshots; run, list and delete what-if scenarios; the drift thresholds and
// drift detection between two snapshots and the narration of one finding; the TSP
// Monte-Carlo run and its cache. Each locks dbHandle for its whole work ("internal_error" when
// poisoned), answers "db_not_open" before any user lookup, resolves the user
// (with_twin_user), and answers a failure of its work "internal_error" after one
// ERROR event naming the command; the error's text never reaches the page. The
// narration is a task that takes dbHandle twice (reads, then AI access) and holds it
// during no request to the model.
#include "commands/twin.hpp"

#include <algorithm>
#include <chrono>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/ai/auth.hpp"
#include "services/ai/banned_phrases.hpp"
#include "services/ai/client.hpp"
#include "services/twin/ai/drift_narration.hpp"
#include "services/twin/drift.hpp"
#include "services/twin/monte_carlo/cache.hpp"
#include "services/twin/monte_carlo/simulator.hpp"
#include "services/twin/orchestrator.hpp"
#include "services/twin/scenario.hpp"
#include "services/twin/snapshot.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace tw = services::twin;

namespace {

using Form = json::ObjectReader::Form;

constexpr uint32_t kDefaultListLimit = 10;
constexpr uint32_t kMaxListLimit = 50;
constexpr uint32_t kMaxScenarioListLimit = 5;
// Has the same "snapshot_not_found:" prefix as the refusals of drift_between. The part after the
// colon tells the page which of the ids it sent is not stored.
constexpr const char* kBaselineNotFound = "snapshot_not_found:baseline";

// The members stay optional so that twin_recompute can supply the defaults. A call without any
// args is treated as one whose three members are all empty.
struct TwinRecomputeArgs {
  std::optional<std::string> trigger_kind;
  std::optional<std::string> triggered_by;
  std::optional<std::string> as_of;
};
constexpr auto twin_recompute_fields = [](auto& a, auto& f) {
  f.defaulted("triggerKind", a.trigger_kind);
  f.defaulted("triggeredBy", a.triggered_by);
  f.defaulted("asOf", a.as_of);
};
json::Status from_json(json::Input in, TwinRecomputeArgs& out) {
  // Like the other argument readers below, this one accepts the arguments as a JSON object or as
  // an array. The type name is handed to the reader along with the field list.
  return json::read_fields(in, out, "TwinRecomputeArgs", twin_recompute_fields, Form::object_or_array);
}

// `beforeId` goes with `before`: the cursor is then the pair (snapshotAt, id) of the
// last snapshot of the previous page.
struct TwinListArgs {
  // Held as the page sent it. twin_list brings it into range, so an oversized limit is reduced
  // there and not refused here.
  std::optional<uint32_t> limit;
  std::optional<std::string> before;
  std::optional<std::string> before_id;
};
constexpr auto twin_list_fields = [](auto& a, auto& f) {
  f.defaulted("limit", a.limit);
  f.defaulted("before", a.before);
  f.defaulted("beforeId", a.before_id);
};
json::Status from_json(json::Input in, TwinListArgs& out) {
  return json::read_fields(in, out, "TwinListArgs", twin_list_fields, Form::object_or_array);
}

struct TwinIdArgs {
  std::string id;
};
// Three distinct types over one `id`, so that from_json can be overloaded for each command and
// hand the reader that command's own type name. They share twin_id_fields because the inherited
// member is the same.
struct TwinGetArgs : TwinIdArgs {};
struct TwinSnapshotDeleteArgs : TwinIdArgs {};
struct TwinScenarioDeleteArgs : TwinIdArgs {};
constexpr auto twin_id_fields = [](auto& a, auto& f) { f.required("id", a.id); };
json::Status from_json(json::Input in, TwinGetArgs& out) {
  return json::read_fields(in, out, "TwinGetArgs", twin_id_fields, Form::object_or_array);
}
json::Status from_json(json::Input in, TwinSnapshotDeleteArgs& out) {
  return json::read_fields(in, out, "TwinSnapshotDeleteArgs", twin_id_fields, Form::object_or_array);
}
json::Status from_json(json::Input in, TwinScenarioDeleteArgs& out) {
  return json::read_fields(in, out, "TwinScenarioDeleteArgs", twin_id_fields, Form::object_or_array);
}

struct TwinScenarioRunArgs {
  std::string baseline_snapshot_id;
  tw::ScenarioInputOverrides overrides;
};
constexpr auto twin_scenario_run_fields = [](auto& a, auto& f) {
  f.required("baselineSnapshotId", a.baseline_snapshot_id);
  f.required("overrides", a.overrides);
};
json::Status from_json(json::Input in, TwinScenarioRunArgs& out) {
  return json::read_fields(in, out, "TwinScenarioRunArgs", twin_scenario_run_fields, Form::object_or_array);
}

struct TwinScenariosListArgs {
  // Absent and out-of-range values are both settled in twin_scenarios_list, whose default is also
  // its maximum.
  std::optional<uint32_t> limit;
};
constexpr auto twin_scenarios_list_fields = [](auto& a, auto& f) { f.defaulted("limit", a.limit); };
json::Status from_json(json::Input in, TwinScenariosListArgs& out) {
  return json::read_fields(in, out, "TwinScenariosListArgs", twin_scenarios_list_fields, Form::object_or_array);
}

struct TwinDriftThresholdsUpdateArgs {
  // Required, and saved as a whole: a page that wants to change just the alerts switch still has
  // to send the thresholds along with it.
  tw::DriftThresholds thresholds;
  // Three states: true and false are saved, while an absent value leaves the stored switch as it
  // is.
  std::optional<bool> alerts_enabled;
};
constexpr auto twin_drift_thresholds_update_fields = [](auto& a, auto& f) {
  f.required("thresholds", a.thresholds);
  f.optional("alertsEnabled", a.alerts_enabled);
};
json::Status from_json(json::Input in, TwinDriftThresholdsUpdateArgs& out) {
  return json::read_fields(in, out, "TwinDriftThresholdsUpdateArgs", twin_drift_thresholds_update_fields,
                           Form::object_or_array);
}

struct TwinDriftDetectArgs {
  std::string prior_id;
  std::string current_id;
};
constexpr auto twin_drift_detect_fields = [](auto& a, auto& f) {
  f.required("priorId", a.prior_id);
  f.required("currentId", a.current_id);
};
json::Status from_json(json::Input in, TwinDriftDetectArgs& out) {
  return json::read_fields(in, out, "TwinDriftDetectArgs", twin_drift_detect_fields, Form::object_or_array);
}

struct TwinDriftNarrateArgs {
  std::string prior_snapshot_id;
  std::string current_snapshot_id;
  // Zero-based position in the findings that drift_between computes for these two snapshots, in
  // the order in which twin_drift_detect lists them.
  uint64_t finding_index = 0;
};
constexpr auto twin_drift_narrate_fields = [](auto& a, auto& f) {
  f.required("priorSnapshotId", a.prior_snapshot_id);
  f.required("currentSnapshotId", a.current_snapshot_id);
  f.required("findingIndex", a.finding_index);
};
json::Status from_json(json::Input in, TwinDriftNarrateArgs& out) {
  return json::read_fields(in, out, "TwinDriftNarrateArgs", twin_drift_narrate_fields, Form::object_or_array);
}

// Caps the work one request can ask for. It applies to a number sent by the page, not to the
// simulator's own default.
constexpr uint32_t kMaxSimulations = 10'000;

struct TwinMonteCarloRunArgs {
  tw::monte_carlo::MonteCarloInput input;
  // Passed on as an optional to the cache, the simulator and the store alike, so a seed of 0 stays
  // distinct from no seed.
  std::optional<uint64_t> seed;
  std::optional<uint32_t> n;
};
constexpr auto twin_monte_carlo_run_fields = [](auto& a, auto& f) {
  f.required("input", a.input);
  f.defaulted("seed", a.seed);
  f.defaulted("n", a.n);
};
json::Status from_json(json::Input in, TwinMonteCarloRunArgs& out) {
  return json::read_fields(in, out, "TwinMonteCarloRunArgs", twin_monte_carlo_run_fields, Form::object_or_array);
}

// The usual way out for a failed step: `error` goes to the log under the twin's target with
// `message` naming the step, and the result of logged() is what the page gets. Refusals the page
// should understand go through fail(invalid_input(...)) and are not logged here.
CommandResult failed(std::string_view message, std::string_view error) { return fail(logged(kTwinTarget, message, error)); }

// Turns "nothing stored" into an empty JSON value instead of an error, so the page can tell a user
// without a snapshot from a load that failed.
json::Value snapshot_or_null(const std::optional<tw::TwinSnapshot>& s) { return s ? tw::to_json(*s) : json::Value(); }

CommandResult twin_recompute(std::optional<TwinRecomputeArgs> args, db::DbHandle& db) {
  const TwinRecomputeArgs a = args.value_or(TwinRecomputeArgs{});
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    tw::TwinRecomputeRequest request;
    // An absent kind counts as "manual", and the default goes through the same parser as a kind
    // sent by the page.
    request.trigger_kind = tw::parse_twin_trigger_kind(a.trigger_kind.value_or("manual"));
    request.triggered_by = a.triggered_by;
    request.as_of = a.as_of;
    auto snapshot = tw::recompute_twin(conn, user, request);
    if (!snapshot) {
      // Input that the recompute itself rejects goes back with its own error, because the caller
      // can correct it. Other failures are logged and answered by failed().
      if (snapshot.error().code == core::Code::invalid_input) return fail(snapshot.error());
      return failed("twin_recompute failed", tw::describe(snapshot.error()));
    }
    return tw::to_json(*snapshot);
  });
}

CommandResult twin_get_latest(db::DbHandle& db) {
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto s = tw::load_latest_twin_snapshot(conn, user);
    if (!s) return failed("twin_get_latest failed", tw::describe(s.error()));
    return snapshot_or_null(*s);
  });
}

CommandResult twin_list(std::optional<TwinListArgs> args, db::DbHandle& db) {
  const TwinListArgs a = args.value_or(TwinListArgs{});
  // The upper bound is applied first and the lower bound last, so the result lies between 1 and
  // 50. No limit gives 10, a limit of 200 gives 50, and 0 gives 1.
  const uint32_t limit = std::max<uint32_t>(std::min(a.limit.value_or(kDefaultListLimit), kMaxListLimit), 1);
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    std::optional<tw::SnapshotCursor> cursor;
    // The cursor exists only when `before` was sent, so a `beforeId` on its own is ignored and the
    // first page is returned. With `before` alone the cursor carries no id.
    if (a.before) cursor = tw::SnapshotCursor{*a.before, a.before_id};
    auto page = tw::list_twin_snapshots(conn, user, limit, cursor);
    if (!page) return failed("twin_list failed", tw::describe(page.error()));
    json::Value out = json::Value::array();
    for (const auto& s : *page) out.push_back(tw::to_json(s));
    return out;
  });
}

CommandResult twin_get(TwinGetArgs args, db::DbHandle& db) {
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto s = tw::load_twin_snapshot(conn, user, args.id);
    if (!s) return failed("twin_get failed", tw::describe(s.error()));
    // An id that is not found for this user is answered with an empty value, not with an error.
    // The scenario and drift commands refuse the same case, since they cannot go on without the
    // snapshot.
    return snapshot_or_null(*s);
  });
}

CommandResult twin_snapshot_delete(TwinSnapshotDeleteArgs args, db::DbHandle& db) {
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto n = tw::delete_twin_snapshot(conn, user, args.id);
    if (!n) return failed("twin_snapshot_delete failed", tw::describe(n.error()));
    // The number of removed rows is reduced to a yes or no. An id that matched nothing gives
    // "deleted": false, so deleting the same snapshot twice is not an error.
    // twin_monte_carlo_clear_cache uses the same field name for a count.
    return json::ObjectWriter{}.field("deleted", *n > 0).done();
  });
}

// Computes without dbHandle: the lock is taken to find the baseline and again to store.
CommandResult twin_scenario_run(TwinScenarioRunArgs args, db::DbHandle& db) {
  // Filled from inside the callback below, because with_twin_user hands back just a CommandResult.
  // The user id is kept as well, since the run and its storing happen after the callback has
  // ended.
  std::optional<tw::TwinSnapshot> baseline;
  int64_t user_id = 0;
  CommandResult found = with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    user_id = user;
    auto s = tw::load_twin_snapshot(conn, user, args.baseline_snapshot_id);
    if (!s) return failed("twin_scenario_run: load baseline", tw::describe(s.error()));
    // Two levels: the outer value says whether the load worked, the inner one whether there is
    // such a snapshot. A missing baseline is the page's mistake, so it is refused without an ERROR
    // event.
    if (!*s) return fail(invalid_input(kBaselineNotFound));
    baseline = std::move(*s);
    return json::Value();
  });
  // Covers failures of the lock and the user lookup as well as those of the callback. The empty
  // value returned on success is a mere signal and is not sent to the page. Past this line
  // `baseline` is set, which the dereference below relies on.
  if (!found) return found;

  tw::TwinScenarioRun run = tw::run_twin_scenario(*baseline, args.overrides, user_id);

  // The database may have been closed while the scenario was computed, so the lock and the open
  // check are done again. On failure here the computed run is dropped. The user is not looked up a
  // second time.
  auto guard = db::lock_open_db(db);
  if (!guard) return fail(guard.error());
  // The run is given away here, so the reply must be built from what the store hands back and not
  // from `run`.
  auto stored = tw::persist_twin_scenario_run(***guard, std::move(run));
  if (!stored) return failed("twin_scenario_run: persist", tw::describe(stored.error()));
  return tw::to_json(*stored);
}

CommandResult twin_scenarios_list(std::optional<TwinScenariosListArgs> args, db::DbHandle& db) {
  // `args` itself may be missing, or present without a limit; both give 5. The clamp below then
  // turns 20 into 5 and 0 into 1, so a reply holds at most five runs.
  const uint32_t given = args && args->limit ? *args->limit : kMaxScenarioListLimit;
  const uint32_t limit = std::max<uint32_t>(std::min(given, kMaxScenarioListLimit), 1);
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto runs = tw::list_twin_scenario_runs(conn, user, limit);
    if (!runs) return failed("twin_scenarios_list", tw::describe(runs.error()));
    json::Value out = json::Value::array();
    for (const auto& r : *runs) out.push_back(tw::to_json(r));
    return out;
  });
}

CommandResult twin_scenario_delete(TwinScenarioDeleteArgs args, db::DbHandle& db) {
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto removed = tw::delete_twin_scenario_run(conn, user, args.id);
    if (!removed) return failed("twin_scenario_delete", tw::describe(removed.error()));
    // The reply is the bare result of the delete, not an object with a "deleted" field as
    // twin_snapshot_delete sends.
    return json::Value(*removed);
  });
}

// Shared by the get and the update command, so the page can read both replies with the same code.
json::Value thresholds_reply(const tw::DriftThresholds& t, bool alerts_enabled) {
  return json::ObjectWriter{}.field("thresholds", t).field("alertsEnabled", alerts_enabled).done();
}

CommandResult twin_drift_thresholds_get(db::DbHandle& db) {
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto t = tw::load_drift_thresholds(conn, user);
    // These errors carry their text in `detail`, while the snapshot, scenario and cache errors are
    // turned into text by tw::describe.
    if (!t) return failed("twin_drift_thresholds_get: load", t.error().detail);
    auto alerts = tw::load_drift_alerts_enabled(conn, user);
    if (!alerts) return failed("twin_drift_thresholds_get: read_alerts", alerts.error().detail);
    return thresholds_reply(*t, *alerts);
  });
}

CommandResult twin_drift_thresholds_update(TwinDriftThresholdsUpdateArgs args, db::DbHandle& db) {
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    const tw::DriftThresholds& t = args.thresholds;
    // All four values are checked before the first save, so a refused request changes nothing.
    // Zero is accepted: 0 cents passes, while -1 cents is answered with "threshold_negative".
    if (t.tsp_glide_path_pct < 0.0 || t.total_pv_pct < 0.0 || t.fers_annuity_drop_cents < 0 ||
        t.fehb_five_year_rule_risk_months < 0)
      return fail(invalid_input("threshold_negative"));
    if (auto saved = tw::save_drift_thresholds(conn, user, t); !saved)
      return failed("twin_drift_thresholds_update: save", saved.error().detail);
    // The switch is written after the thresholds and in a call of its own. Each save has its own
    // step name, so the log shows which of the two failed.
    if (args.alerts_enabled)
      if (auto saved = tw::save_drift_alerts_enabled(conn, user, *args.alerts_enabled); !saved)
        return failed("twin_drift_thresholds_update: save_alerts", saved.error().detail);
    // Both settings are read back, so the reply shows what is stored and not an echo of the
    // request. This also fills in the alerts switch when the page did not send one.
    auto stored = tw::load_drift_thresholds(conn, user);
    auto alerts = tw::load_drift_alerts_enabled(conn, user);
    if (!stored) return failed("twin_drift_thresholds_update: reload", stored.error().detail);
    if (!alerts) return failed("twin_drift_thresholds_update: reload_alerts", alerts.error().detail);
    return thresholds_reply(*stored, *alerts);
  });
}

// Two stored snapshots and the drift found between them under the user's thresholds.
struct DriftBetween {
  tw::TwinSnapshot prior;
  tw::TwinSnapshot current;
  std::vector<tw::DriftFinding> findings;
};

// A snapshot that is not stored is "snapshot_not_found:prior" (or ":current"); a
// failed load is logged as "<command>: <step>".
std::expected<DriftBetween, Error> drift_between(db::Connection& conn, int64_t user, std::string_view command,
                                                 const std::string& prior_id, const std::string& current_id) {
  // A std::string copy of the command name, so that each step's log message can be put together
  // with +.
  const std::string name(command);
  auto prior = tw::load_twin_snapshot(conn, user, prior_id);
  if (!prior) return std::unexpected(logged(kTwinTarget, name + ": load prior", tw::describe(prior.error())));
  // The prior snapshot is settled before the current one is loaded. If neither id is stored, the
  // page therefore hears about the prior one.
  if (!*prior) return std::unexpected(invalid_input("snapshot_not_found:prior"));
  auto current = tw::load_twin_snapshot(conn, user, current_id);
  if (!current) return std::unexpected(logged(kTwinTarget, name + ": load current", tw::describe(current.error())));
  if (!*current) return std::unexpected(invalid_input("snapshot_not_found:current"));
  auto thresholds = tw::load_drift_thresholds(conn, user);
  if (!thresholds)
    return std::unexpected(logged(kTwinTarget, name + ": load_drift_thresholds", thresholds.error().detail));
  // The comparison has to come before the return below, which moves both snapshots out of their
  // holders.
  auto findings = tw::detect_twin_drift(**prior, **current, *thresholds);
  return DriftBetween{std::move(**prior), std::move(**current), std::move(findings)};
}

// The order of the reply matters: the position of a finding in this array is the index
// twin_drift_narrate expects, since both commands get their findings from drift_between.
CommandResult twin_drift_detect(TwinDriftDetectArgs args, db::DbHandle& db) {
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto drift = drift_between(conn, user, "twin_drift_detect", args.prior_id, args.current_id);
    if (!drift) return fail(drift.error());
    json::Value out = json::Value::array();
    for (const auto& f : drift->findings) out.push_back(tw::to_json(f));
    return out;
  });
}

// `fell_back` tells the page that the text is the fixed fallback and not the model's. `hits` then
// holds the banned phrases that led to it, and is empty for a model text that passed the scan.
json::Value narration_reply(std::string narration, bool fell_back, const std::vector<std::string>& hits) {
  return json::ObjectWriter{}
      .field("narration", narration)
      .field("fellBackToDeterministic", fell_back)
      .field("bannedPhraseHits", hits)
      .field("promptVersion", tw::kDriftNarrationPromptVersion)
      .done();
}

// An empty result means the text may be shown. The phrases are moved out of the scan's temporary
// result, which is discarded afterwards.
std::vector<std::string> banned_hits(const std::string& text) {
  std::vector<std::string> hits;
  for (auto& f : ai::scan_banned_phrases(text)) hits.push_back(std::move(f.phrase));
  return hits;
}

// Reads under dbHandle, resolves the access under it again, then asks the model with
// no lock held: other commands use the database while the model answers. Both states
// come from the registry and are kept alive by this task until it ends.
CommandResult twin_drift_narrate(TwinDriftNarrateArgs args, platform::framework::App& app) {
  auto db = app.try_state<db::DbHandle>();
  auto boot = app.try_state<shell::BootContext>();
  // Without both states nothing can be read or resolved, so the command stops before taking a
  // lock. The log names one missing state; when both are absent it is "dbHandle".
  if (!db || !boot) return failed("twin_drift_narrate: state missing", !db ? "dbHandle" : "boot");

  std::optional<tw::DriftNarrationContext> context;
  CommandResult read = with_twin_user(*db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The findings are computed anew from the stored snapshots and the thresholds stored now. The
    // page sends an index, not the finding's content, so the text put before the model comes from
    // the database.
    auto drift = drift_between(conn, user, "twin_drift_narrate", args.prior_snapshot_id, args.current_snapshot_id);
    if (!drift) return fail(drift.error());
    // With three findings the indexes 0 to 2 pass and 3 is refused. When no drift was found, every
    // index is refused, which also keeps the element access below within bounds.
    if (args.finding_index >= drift->findings.size()) return fail(invalid_input("finding_index_oob"));
    // Takes along just what the prompts and the fallback need: the finding, both total present
    // values and the days between the snapshots. The finding can be moved because `drift` ends
    // with this callback.
    context = tw::DriftNarrationContext{std::move(drift->findings[args.finding_index]),
                                        drift->prior.outputs.total_pv_cents, drift->current.outputs.total_pv_cents,
                                        tw::drift_days_between(drift->prior.snapshot_at, drift->current.snapshot_at)};
    return json::Value();
  });
  if (!read) return read;

  // Declared outside the block so that the access outlives the lock. The closing brace releases
  // the guard, and it has to come before the first request, or other commands would wait for the
  // model.
  std::optional<ai::AiAuthMode> auth;
  {
    auto guard = db::lock_open_db(*db);
    if (!guard) return fail(guard.error());
    auto resolved = ai::resolve_ai_auth(***guard, boot->master_key.view());
    if (!resolved) return fail(logged_as(resolved.error(), kTwinTarget, "twin_drift_narrate: resolve_ai_auth"));
    auth = std::move(*resolved);
  }

  // An unusable access mode fails the first request with its reason.
  auto http = ai::build_ai_http_client_or_unavailable();
  if (!http) return fail(http.error());
  const std::string system = tw::build_drift_narration_system_prompt();
  const std::string message = tw::build_drift_narration_user_message(*context);
  auto first = tw::send_drift_narration_request(*auth, *http, system, message);
  // A failed first request is reported to the page as an error. From the rewrite on, a failure
  // leads to the fallback text instead.
  if (!first) return fail(first.error());
  auto hits = banned_hits(*first);
  if (hits.empty()) return narration_reply(std::move(*first), false, {});

  // One second try: the same system prompt and message, with a preamble put in front that asks for
  // a rewrite. There is no third request, so a call costs at most two.
  auto rewrite = tw::send_drift_narration_request(*auth, *http, system, tw::kDriftNarrationRewritePreamble + message);
  // The rewrite gave no text to scan, so the reply lists the phrases found in the first answer.
  if (!rewrite) return narration_reply(tw::drift_narration_fallback(*context), true, hits);
  auto again = banned_hits(*rewrite);
  // Here the phrases come from the rewrite, not from the first answer. Neither of the model's
  // texts is shown.
  if (!again.empty()) return narration_reply(tw::drift_narration_fallback(*context), true, again);
  return narration_reply(std::move(*rewrite), false, {});
}

// `hit` tells the page whether the distribution was read from the cache or simulated for this
// request.
json::Value monte_carlo_reply(const tw::monte_carlo::MonteCarloDistribution& d, bool hit) {
  return json::ObjectWriter{}.field("distribution", d).field("cacheHit", hit).done();
}

// Simulates without dbHandle. The cache answers only a request it can stand for: the
// same input, the same number of simulations, the same method and the same seed (or
// none on both sides; an unseeded run does not stand for a seeded one).
CommandResult twin_monte_carlo_tsp_run(TwinMonteCarloRunArgs args, db::DbHandle& db) {
  namespace mc = tw::monte_carlo;
  // The cap is applied before the cache lookup, so the cache is asked with the number that will
  // really run. A request for 50'000 becomes 10'000 and can be answered by an earlier run of
  // 10'000 with the same input and seed.
  const uint32_t simulations = args.n ? std::min(*args.n, kMaxSimulations) : mc::kDefaultSimulations;
  int64_t user_id = 0;
  std::optional<mc::MonteCarloDistribution> cached;
  CommandResult looked = with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    user_id = user;
    auto hit = mc::get_cached(conn, user, args.input, simulations, mc::kMonteCarloMethodology, args.seed);
    if (!hit) return failed("twin_monte_carlo_tsp_run: get_cached", tw::describe(hit.error()));
    cached = std::move(*hit);
    return json::Value();
  });
  if (!looked) return looked;
  // A hit ends the command here: nothing is simulated, stored or locked again.
  if (cached) return monte_carlo_reply(*cached, true);

  // A steady clock, so that a change of the system time during the run cannot distort the
  // duration. The time covers the simulation alone, without the wait for the lock or the save, and
  // is cut to whole milliseconds: 1.9 ms is stored as 1.
  const auto started = std::chrono::steady_clock::now();
  const mc::MonteCarloDistribution d = mc::run_tsp_monte_carlo(args.input, simulations, args.seed);
  const int64_t duration_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

  auto guard = db::lock_open_db(db);
  if (!guard) return fail(guard.error());
  // A result that cannot be stored is not shown either: the page gets the error although the
  // simulation finished.
  if (auto stored = mc::persist_monte_carlo_run(***guard, user_id, args.input, d, duration_ms, std::nullopt, args.seed);
      !stored)
    return failed("twin_monte_carlo_tsp_run: persist", tw::describe(stored.error()));
  return monte_carlo_reply(d, false);
}

CommandResult twin_monte_carlo_clear_cache(db::DbHandle& db) {
  return with_twin_user(db, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto n = tw::monte_carlo::clear_monte_carlo_cache(conn, user);
    if (!n) return failed("twin_monte_carlo_clear_cache", tw::describe(n.error()));
    // A count, unlike the yes or no that twin_snapshot_delete sends under the same name. A cache
    // that held nothing for this user gives 0, which is a success.
    return json::ObjectWriter{}.field("deleted", *n).done();
  });
}

}  // namespace

// Each entry ties the name the page calls to a function, and the descriptors after the function
// stand in the order of its parameters. A command with OptArg takes a std::optional and may be
// called without "args"; one with Arg needs them.
ipc_commands twin_commands() {
  ipc_commands c;
  c.push_back(make_command("twin_recompute", RunMode::in_place, twin_recompute, OptArg<TwinRecomputeArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_get_latest", RunMode::in_place, twin_get_latest, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_list", RunMode::in_place, twin_list, OptArg<TwinListArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_get", RunMode::in_place, twin_get, Arg<TwinGetArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_snapshot_delete", RunMode::in_place, twin_snapshot_delete,
                           Arg<TwinSnapshotDeleteArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_scenario_run", RunMode::in_place, twin_scenario_run, Arg<TwinScenarioRunArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_scenarios_list", RunMode::in_place, twin_scenarios_list,
                           OptArg<TwinScenariosListArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_scenario_delete", RunMode::in_place, twin_scenario_delete,
                           Arg<TwinScenarioDeleteArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_drift_thresholds_get", RunMode::in_place, twin_drift_thresholds_get,
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_drift_thresholds_update", RunMode::in_place, twin_drift_thresholds_update,
                           Arg<TwinDriftThresholdsUpdateArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_drift_detect", RunMode::in_place, twin_drift_detect, Arg<TwinDriftDetectArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}));
  // The one command here that runs as a task, because it waits for the model. It takes the app
  // handle instead of a State, since it fetches its states itself and keeps them for as long as it
  // runs.
  c.push_back(make_command("twin_drift_narrate", RunMode::task, twin_drift_narrate, Arg<TwinDriftNarrateArgs>{"args"},
                           AppHandle{}));
  c.push_back(make_command("twin_monte_carlo_tsp_run", RunMode::in_place, twin_monte_carlo_tsp_run,
                           Arg<TwinMonteCarloRunArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("twin_monte_carlo_clear_cache", RunMode::in_place, twin_monte_carlo_clear_cache,
                           State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
