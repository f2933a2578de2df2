// The decision calendar's commands: detection over a supplied context, the built-in
// federal events, the user's context and refresh (now, or debounced), the store of
// decisions (upsert, list, get, patch, mark a reminder sent) and the AI explanation of
// one decision. Commands that run statements hold dbHandle for all of them and act for
// the local user; a `today` that is not a date is refused before anything is stored.
// The explanation is a task that takes dbHandle three times (reads, access, write) and
// never holds it across a request to the model.
#include <optional>
#include <string>
#include <vector>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/dates/calendar.hpp"
#include "core/json/fields.hpp"
#include "services/ai/auth.hpp"
#include "services/ai/banned_phrases.hpp"
#include "services/ai/client.hpp"
#include "services/calendar/ai/decision_explanation.hpp"
#include "services/calendar/ai/explanation_input.hpp"
#include "services/calendar/context.hpp"
#include "services/calendar/date_utils.hpp"
#include "services/calendar/detectors/detectors.hpp"
#include "services/calendar/federal_events.hpp"
#include "services/calendar/orchestrator.hpp"
#include "services/calendar/scheduler.hpp"
#include "services/calendar/store.hpp"
#include "shell/environment.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace cal = services::calendar;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::calendar";
// Shared by with_user and local_user here, so a failed user lookup is logged with the same target
// and message whichever command ran into it.
constexpr UserLookup kUser{kTarget, "calendar: get_or_create_user failed"};
using Form = json::ObjectReader::Form;

// ---- argument records ----

struct FederalEventsForYearArgs {
  int32_t year = 0;
};
// Record and reader are both auto: the lambda only pairs wire keys with members, and read_fields
// supplies the types when it calls it.
constexpr auto federal_events_for_year_fields = [](auto& a, auto& f) { f.required("year", a.year); };
json::Status from_json(json::Input in, FederalEventsForYearArgs& out) {
  return json::read_fields(in, out, "FederalEventsForYearArgs", federal_events_for_year_fields, Form::object_or_array);
}

// The two records of one field `today`, each under its own name in messages.
template <const char* Name>
struct TodayArgs {
  std::string today;
};
template <const char* Name>
json::Status from_json(json::Input in, TodayArgs<Name>& out) {
  constexpr auto fields = [](auto& a, auto& f) { f.required("today", a.today); };
  return json::read_fields(in, out, Name, fields, Form::object_or_array);
}
// Named arrays are needed because a string literal cannot be the argument of a const char*
// template parameter. Two arrays also mean two addresses, so the aliases below are distinct types
// although their only field is the same.
constexpr char kLoadContextArgs[] = "LoadDecisionContextArgs";
constexpr char kRefreshArgs[] = "RefreshDecisionsArgs";
using LoadDecisionContextArgs = TodayArgs<kLoadContextArgs>;
using RefreshDecisionsArgs = TodayArgs<kRefreshArgs>;

struct UpsertDecisionsArgs {
  std::vector<cal::DecisionFinding> findings;
  std::string today;
  std::optional<std::string> twin_snapshot_id;
  // Left empty when the caller names no cadence; calendar_upsert_decisions then fills in
  // kDefaultCadence.
  std::optional<std::string> default_cadence;
};
constexpr auto upsert_decisions_fields = [](auto& a, auto& f) {
  f.required("findings", a.findings);
  f.required("today", a.today);
  f.defaulted("twinSnapshotId", a.twin_snapshot_id);
  f.defaulted("defaultCadence", a.default_cadence);
};
json::Status from_json(json::Input in, UpsertDecisionsArgs& out) {
  return json::read_fields(in, out, "UpsertDecisionsArgs", upsert_decisions_fields, Form::object_or_array);
}

struct ListByStateArgs {
  // The initial value is only a starting point for the reader: the field list marks "state" as
  // required.
  cal::DecisionState state = cal::DecisionState::open;
};
constexpr auto list_by_state_fields = [](auto& a, auto& f) { f.required("state", a.state); };
json::Status from_json(json::Input in, ListByStateArgs& out) {
  return json::read_fields(in, out, "ListByStateArgs", list_by_state_fields, Form::object_or_array);
}

// The records of one field `decisionId`, each under its own name in messages.
template <const char* Name>
struct IdArgs {
  std::string decision_id;
};
template <const char* Name>
json::Status from_json(json::Input in, IdArgs<Name>& out) {
  constexpr auto fields = [](auto& a, auto& f) { f.required("decisionId", a.decision_id); };
  return json::read_fields(in, out, Name, fields, Form::object_or_array);
}
constexpr char kDecisionIdArgs[] = "DecisionIdArgs";
constexpr char kDecisionExplainArgs[] = "DecisionExplainArgs";
using DecisionIdArgs = IdArgs<kDecisionIdArgs>;
using DecisionExplainArgs = IdArgs<kDecisionExplainArgs>;

// None of the four is required, so a patch may name just the fields it is about.
constexpr auto decision_patch_fields = [](auto& p, auto& f) {
  f.defaulted("state", p.state);
  f.defaulted("dismissedReason", p.dismissed_reason);
  f.defaulted("snoozedUntil", p.snoozed_until);
  f.defaulted("reminderCadence", p.reminder_cadence);
};
// Handed to f.required by patch_decision_fields, so the nested record is read by this function and
// goes by its own name, not that of the outer arguments.
json::Status read_patch(json::Input in, cal::DecisionPatch& out) {
  return json::read_fields(in, out, "PatchDecisionInput", decision_patch_fields, Form::object_or_array);
}

struct PatchDecisionArgs {
  std::string decision_id;
  cal::DecisionPatch patch;
};
constexpr auto patch_decision_fields = [](auto& a, auto& f) {
  f.required("decisionId", a.decision_id);
  f.required("patch", a.patch, read_patch);
};
json::Status from_json(json::Input in, PatchDecisionArgs& out) {
  return json::read_fields(in, out, "PatchDecisionArgs", patch_decision_fields, Form::object_or_array);
}

struct MarkReminderDispatchedArgs {
  std::string decision_id;
  int64_t trigger_days = 0;
};
constexpr auto mark_reminder_dispatched_fields = [](auto& a, auto& f) {
  f.required("decisionId", a.decision_id);
  f.required("triggerDays", a.trigger_days);
};
json::Status from_json(json::Input in, MarkReminderDispatchedArgs& out) {
  return json::read_fields(in, out, "MarkReminderDispatchedArgs", mark_reminder_dispatched_fields,
                           Form::object_or_array);
}

// ---- error replies ----

CommandResult refuse_today() { return fail(invalid_input(cal::kTodayNotADate)); }

// ---- engine ----

CommandResult calendar_detect_decisions(cal::DecisionContext ctx, db::DbHandle&) {
  // Detection reads nothing stored: it runs whether or not a database is open.
  return ok(cal::run_decision_detectors(ctx));
}

// Needs neither a connection nor a user, so it takes no dbHandle and can answer while no database
// is open.
CommandResult calendar_federal_events_for_year(FederalEventsForYearArgs args) {
  return ok(cal::federal_events_for_year(args.year));
}

CommandResult calendar_all_known_federal_events() { return ok(cal::all_known_federal_events()); }

CommandResult calendar_load_decision_context(LoadDecisionContextArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The date is checked inside the callback, after the lock and the user lookup. With no
    // database open the caller therefore gets that error, even if the date is bad as well.
    if (!cal::is_calendar_date(args.today)) return refuse_today();
    auto ctx = cal::build_decision_context(conn, user, args.today);
    if (!ctx) return fail(to_error(ctx.error(), kTarget, "calendar_load_decision_context"));
    return ok(*ctx);
  });
}

CommandResult calendar_refresh_decisions(RefreshDecisionsArgs args, db::DbHandle& db) {
  constexpr const char* kName = "calendar_refresh_decisions";
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    if (!cal::is_calendar_date(args.today)) return refuse_today();
    auto r = cal::refresh_decisions(conn, user, args.today);
    if (!r) return fail(to_error(r.error(), kTarget, kName));
    return ok(*r);
  });
}

// Resolves the user under the database lock, carries the id out of the callback, and schedules the
// refresh once with_user has returned. A successful reply means the refresh was scheduled, not
// that it has run.
CommandResult calendar_schedule_decision_refresh(db::DbHandle& db, const shell::Environment& env) {
  std::optional<int64_t> user;
  auto looked_up = with_user(db, kUser, [&](db::Connection&, int64_t id) -> CommandResult {
    user = id;
    return ok();
  });
  // with_user succeeds only by way of the callback, which sets `user` first, so past this check
  // the optional holds an id and *user is valid.
  if (!looked_up) return looked_up;
  // The database lock is released before the map's lock is taken.
  if (!cal::schedule_decision_refresh(*user, env.services.decision_refresh_delay, env.core.start_after))
    return fail(internal());
  return ok();
}

// ---- store ----

json::Value upsert_reply(const cal::DecisionUpsertResult& r) {
  // These keys are the wire names of the reply; renaming one changes what the page receives,
  // whatever the struct's members are called.
  return json::ObjectWriter{}
      .field("inserted", r.inserted)
      .field("updated", r.updated)
      .field("expired", r.expired)
      .field("decisions", r.decisions)
      .done();
}

CommandResult calendar_upsert_decisions(UpsertDecisionsArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // Has to stay ahead of the moves below, since args.today is emptied into the request there.
    if (!cal::is_calendar_date(args.today)) return refuse_today();
    cal::DecisionUpsertRequest request;
    // args belongs to this call and with_user runs the callback at most once, so its contents can
    // be moved out instead of copied.
    request.findings = std::move(args.findings);
    request.today = std::move(args.today);
    // Only an absent cadence is replaced. An empty string that was given counts as a value and
    // goes to the service as it stands.
    request.default_cadence = args.default_cadence.value_or(cal::kDefaultCadence);
    request.user_id = user;
    request.twin_snapshot_id = std::move(args.twin_snapshot_id);
    auto r = cal::upsert_decisions(conn, request);
    if (!r) return fail(to_error(r.error(), kTarget, "calendar_upsert_decisions"));
    return upsert_reply(*r);
  });
}

CommandResult calendar_list_decisions(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto r = cal::list_decisions(conn, user);
    if (!r) return fail(to_error(r.error(), kTarget, "calendar_list_decisions"));
    return ok(*r);
  });
}

CommandResult calendar_list_decisions_by_state(ListByStateArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto r = cal::list_decisions_by_state(conn, user, args.state);
    if (!r) return fail(to_error(r.error(), kTarget, "calendar_list_decisions_by_state"));
    return ok(*r);
  });
}

// load_decision gives an optional record inside its result. It is passed to ok whole, so an
// unknown id is a successful reply without a decision here, where calendar_patch_decision answers
// not_found.
CommandResult calendar_get_decision(DecisionIdArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto r = cal::load_decision(conn, user, args.decision_id);
    if (!r) return fail(to_error(r.error(), kTarget, "calendar_get_decision"));
    return ok(*r);
  });
}

// Load, patch and reload all run under one hold of dbHandle, so no other command using the handle
// can change the decision between the steps.
CommandResult calendar_patch_decision(PatchDecisionArgs args, db::DbHandle& db) {
  constexpr const char* kName = "calendar_patch_decision";
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto before = cal::load_decision(conn, user, args.decision_id);
    if (!before) return fail(to_error(before.error(), kTarget, kName));
    // Tells an unknown id apart from a database failure before the patch is applied: the outer
    // result was checked above, this looks at the optional within it.
    if (!*before) return fail(not_found());
    if (auto p = cal::apply_decision_patch(conn, user, args.decision_id, args.patch); !p)
      return fail(to_error(p.error(), kTarget, kName));
    // Read again so that the reply is the record as stored after the patch, not `before` with the
    // patch laid over it.
    auto after = cal::load_decision(conn, user, args.decision_id);
    if (!after) return fail(to_error(after.error(), kTarget, kName));
    // The second read can be empty too, and the double dereference below needs a record.
    if (!*after) return fail(not_found());
    return ok(**after);
  });
}

// Replies without a record, unlike calendar_patch_decision; a caller that wants the updated
// decision has to fetch it.
CommandResult calendar_mark_reminder_dispatched(MarkReminderDispatchedArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    if (auto m = cal::mark_reminder_dispatched(conn, user, args.decision_id, args.trigger_days); !m)
      return fail(to_error(m.error(), kTarget, "calendar_mark_reminder_dispatched"));
    return ok();
  });
}

// ---- explanation ----

constexpr const char* kExplain = "calendar_decision_explain";

// Outcome of one explanation run, as explain_reply writes it. `text` is set for success only,
// `hits` is non-empty for fallback only, and `reason` is filled for unavailable only. The token
// counts add up the requests that were answered, so they stay 0 when unavailable.
struct Explanation {
  enum class Kind { success, fallback, unavailable };
  // Starting as unavailable lets unavailable() set nothing but the reason.
  Kind kind = Kind::unavailable;
  std::optional<std::string> text;
  std::vector<std::string> hits;
  int64_t token_input = 0;
  int64_t token_output = 0;
  std::string reason;
};

// Which keys appear depends on the kind. Success has text and model; fallback has model but no
// text; unavailable has reason but neither text nor model. The prompt version, the hits and both
// token counts are written for all three kinds.
json::Value explain_reply(const Explanation& e) {
  using K = Explanation::Kind;
  json::ObjectWriter w;
  w.field("kind", e.kind == K::success ? "success" : e.kind == K::fallback ? "fallback" : "unavailable");
  // The dereference relies on success being set together with text, as both places in
  // calendar_decision_explain do.
  if (e.kind == K::success) w.field("text", *e.text);
  w.field("promptVersion", cal::kExplanationPromptVersion);
  if (e.kind != K::unavailable) w.field("model", cal::kExplanationModel);
  w.field("bannedPhraseHits", e.hits);
  w.field("tokenInput", e.token_input);
  w.field("tokenOutput", e.token_output);
  if (e.kind == K::unavailable) w.field("reason", e.reason);
  return w.done();
}

// Answers through explain_reply, not fail: the command succeeds, and the page finds the kind and
// the reason in the body. The callers return it before the save, so such a run stores nothing.
CommandResult unavailable(std::string reason) {
  Explanation e;
  e.reason = std::move(reason);
  return explain_reply(e);
}

// Runs fn on the open connection under a fresh hold of dbHandle.
template <typename Fn>
CommandResult locked(db::DbHandle& db, Fn&& fn) {
  // Each call locks and releases again, so what one hold has read may be changed by another
  // command before the next. Calling it from inside fn would ask for the lock a second time.
  return with_connection(db, std::forward<Fn>(fn));
}

// The first hold copies the decision, the settings and the twin totals into locals; the second
// resolves the access to the model; then up to two requests run unlocked; the third hold saves the
// outcome. An unknown decision or a failed read ends the command before a request is made.
CommandResult calendar_decision_explain(DecisionExplainArgs args, db::DbHandle& db, shell::BootContext& boot,
                                        platform::framework::App&) {
  // The arguments carry no date, unlike the refresh and upsert commands, so the day is taken from
  // the clock in UTC, once for the whole run.
  const std::string today = core::dates::utc_today_text();

  // Filled by the first hold and owned here, so the later steps need neither the connection nor
  // another user lookup.
  int64_t user = 0;
  cal::DecisionRecord decision;
  std::optional<cal::ExplainSettings> settings;
  std::optional<cal::TwinSummary> twin;
  if (auto r = locked(db, [&](db::Connection& conn) -> CommandResult {
        auto u = local_user(conn, kUser);
        if (!u) return fail(u.error());
        user = *u;
        auto d = cal::load_decision(conn, user, args.decision_id);
        if (!d) return fail(to_error(d.error(), kTarget, std::string(kExplain) + ": get_decision"));
        if (!*d) return fail(not_found());
        decision = std::move(**d);
        auto s = cal::load_explain_settings(conn, user);
        // Uses logged, not to_error: whatever code the read failed with, the page gets internal or
        // one of the faults fault_of recognises.
        if (!s) return fail(logged(kTarget, std::string(kExplain) + ": read user_settings", s.error().detail));
        settings = std::move(*s);
        auto t = cal::load_twin_totals(conn, user);
        if (!t) return fail(logged(kTarget, std::string(kExplain) + ": read twin_snapshot", t.error().detail));
        twin = std::move(*t);
        return ok();
      });
      !r)
    return r;
  // Built after the lock is released, from the copies alone.
  const cal::ExplanationInput input = cal::prepare_explanation_input(decision, settings, std::move(twin), today);

  std::optional<ai::AiAuthMode> auth;
  if (auto r = locked(db, [&](db::Connection& conn) -> CommandResult {
        auto a = ai::resolve_ai_auth(conn, boot.master_key.view());
        if (!a) return fail(logged_as(a.error(), kTarget, std::string(kExplain) + ": resolve_ai_auth"));
        auth = std::move(*a);
        return ok();
      });
      !r)
    return r;
  // Having no usable access is an ordinary outcome with a reason, whereas a failure to resolve it,
  // handled above, is an error of the command.
  if (!auth->usable()) return unavailable(auth->reason);
  auto http = ai::build_ai_http_client_or_unavailable();
  if (!http) return unavailable(std::move(http.error().detail));

  // Both texts are built once; a retry sends the same system prompt and the same message behind
  // kRetryPreamble.
  const std::string system = cal::build_explanation_system_prompt(ai::kBannedPhrases);
  const std::string message = cal::build_explanation_user_message(input);
  auto first = cal::request_decision_explanation(*http, *auth, system, message);
  // Without a first answer there is nothing to check or save, so an explanation stored earlier is
  // left as it was.
  if (!first) return unavailable(std::move(first.error().detail));

  Explanation e;
  e.token_input = first->input_tokens;
  e.token_output = first->output_tokens;
  auto hits = cal::banned_phrase_hits(first->text);
  if (hits.empty()) {
    e.kind = Explanation::Kind::success;
    e.text = std::move(first->text);
  } else {
    // Set before the retry, so that a retry that fails or still has hits leaves a complete
    // fallback behind. There is one retry at most.
    e.kind = Explanation::Kind::fallback;
    e.hits = std::move(hits);
    auto second = cal::request_decision_explanation(*http, *auth, system, cal::kRetryPreamble + message);
    // A failed retry is not an error of the command: the result stays a fallback with the first
    // answer's hits and only the first answer's tokens.
    if (second) {
      // Tokens are added up even if the second text is rejected. With 900 in and 120 out for the
      // first answer and 950 and 110 for the second, the reply says 1850 and 230.
      e.token_input += second->input_tokens;
      e.token_output += second->output_tokens;
      auto again = cal::banned_phrase_hits(second->text);
      if (again.empty()) {
        e.kind = Explanation::Kind::success;
        e.text = std::move(second->text);
        // The hits belonged to the first text, which is dropped; a success is replied and saved
        // with none.
        e.hits.clear();
      } else {
        // Replaces the first list instead of extending it, so the hits describe the last text that
        // was checked.
        e.hits = std::move(again);
      }
    }
  }

  const bool success = e.kind == Explanation::Kind::success;
  // Writes by id, not by putting back the record read in the first hold, which may be out of date
  // after the requests. If the save fails the command answers an error, so the page is not shown
  // an explanation that was not stored.
  if (auto r = locked(db, [&](db::Connection& conn) -> CommandResult {
        // For a fallback the text is passed as nullopt, together with the hits. On success e.text
        // is copied, not moved, because explain_reply still reads it below.
        auto saved = cal::save_decision_explanation(conn, user, args.decision_id, success ? e.text : std::nullopt,
                                                    success ? std::vector<std::string>{} : e.hits, e.token_input,
                                                    e.token_output);
        if (!saved)
          return fail(to_error(saved.error(), kTarget, std::string(kExplain) + (success ? ": persist success" : ": persist fallback")));
        return ok();
      });
      !r)
    return r;
  return explain_reply(e);
}

}  // namespace

// In each entry the arguments and states follow the handler in the order of its parameters; the
// quoted strings are the names the page uses for the command and its arguments.
ipc_commands calendar_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("calendar_detect_decisions", RunMode::in_place, calendar_detect_decisions,
                           Arg<cal::DecisionContext>{"ctx"}, db));
  c.push_back(make_command("calendar_federal_events_for_year", RunMode::in_place, calendar_federal_events_for_year,
                           Arg<FederalEventsForYearArgs>{"args"}));
  c.push_back(make_command("calendar_all_known_federal_events", RunMode::in_place, calendar_all_known_federal_events));
  c.push_back(make_command("calendar_upsert_decisions", RunMode::in_place, calendar_upsert_decisions,
                           Arg<UpsertDecisionsArgs>{"args"}, db));
  c.push_back(make_command("calendar_list_decisions", RunMode::in_place, calendar_list_decisions, db));
  c.push_back(make_command("calendar_list_decisions_by_state", RunMode::in_place, calendar_list_decisions_by_state,
                           Arg<ListByStateArgs>{"args"}, db));
  c.push_back(make_command("calendar_get_decision", RunMode::in_place, calendar_get_decision,
                           Arg<DecisionIdArgs>{"args"}, db));
  c.push_back(make_command("calendar_patch_decision", RunMode::in_place, calendar_patch_decision,
                           Arg<PatchDecisionArgs>{"args"}, db));
  c.push_back(make_command("calendar_mark_reminder_dispatched", RunMode::in_place, calendar_mark_reminder_dispatched,
                           Arg<MarkReminderDispatchedArgs>{"args"}, db));
  c.push_back(make_command("calendar_load_decision_context", RunMode::in_place, calendar_load_decision_context,
                           Arg<LoadDecisionContextArgs>{"args"}, db));
  c.push_back(make_command("calendar_refresh_decisions", RunMode::in_place, calendar_refresh_decisions,
                           Arg<RefreshDecisionsArgs>{"args"}, db));
  c.push_back(make_command("calendar_schedule_decision_refresh", RunMode::in_place, calendar_schedule_decision_refresh,
                           db, State<shell::Environment>{"environment"}));
  // The only entry run as a task, since it waits for requests to the model; the others do their
  // work in place.
  c.push_back(make_command("calendar_decision_explain", RunMode::task, calendar_decision_explain,
                           Arg<DecisionExplainArgs>{"args"}, db, State<shell::BootContext>{"boot"}, AppHandle{}));
  return c;
}

}  // namespace tobrink::commands
