// Commands of the user settings: the display name, the FEHB enrollment-area override,
// the current FEHB plan, the retirement assumptions, the FERS supplement switch, the
// decision calendar's alerts, the GS profile with its salary refresh, the locality
// list, the salary lookup and the salary projection of the stored profile.

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "services/settings/gs_profile.hpp"
#include "services/health_plans/current_plan.hpp"
#include "services/settings/profile_settings.hpp"
#include "services/settings/retirement_settings.hpp"
#include "shell/environment.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace st = services::settings;
namespace fp = services::calculations::federal_pay;
namespace hp = services::health_plans;

namespace {

using Form = json::ObjectReader::Form;

// Binds page-callable names to functions that read, check and store settings. Arguments arrive
// through the from_json overloads, so a command starts from parsed values and adds only the checks
// of meaning. Reads run inside with_command_user, which supplies the connection and the local
// user; saves run inside save_then_recompute, which wraps the same step and may then ask for a
// recompute. The value checks and the storage itself sit in the services, and their failures come
// back through small helpers that turn them into replies. The locality list and the salary lookup
// need neither database nor user.
constexpr const char* kTarget = "tobrink_lib::commands::settings";
constexpr const char* kSettingsFailed = "settings command failed";

// A refused input as it stands; a failed statement logged once.
Error settings_failed(const core::Status& e) { return logged_as(e, kTarget, kSettingsFailed); }

constexpr const char* kProjectionFailed = "gs_project_salary_schedule failed";

// Shared shape of the two setters that take one optional text. An absent value stays nullopt here;
// the normalize function of each setting decides what that means.
struct SetValueArgs {
  std::optional<std::string> value;
};

// Generic over the target, so one field list can fill any struct with a value member. The string
// is the JSON key, and the member beside it receives the result.
constexpr auto value_fields = [](auto& a, auto& f) { f.optional("value", a.value); };
// The derived structs bind to the base reference, while the record name is passed separately so
// that each command keeps its own name in the read.
json::Status read_value_args(json::Input in, SetValueArgs& out, std::string_view record) {
  return json::read_fields(in, out, record, value_fields);
}

// A type of its own and not an alias: two aliases of SetValueArgs would give two from_json
// definitions with the same signature, and neither could carry its own record name.
struct SetDisplayNameArgs : SetValueArgs {};
json::Status from_json(json::Input in, SetDisplayNameArgs& out) { return read_value_args(in, out, "SetDisplayNameArgs"); }

struct SetFehbAreaOverrideArgs : SetValueArgs {};
json::Status from_json(json::Input in, SetFehbAreaOverrideArgs& out) {
  return read_value_args(in, out, "SetFehbAreaOverrideArgs");
}

struct SetFehbCurrentPlanArgs {
  std::optional<hp::FehbCurrentPlan> plan;  // none clears it
};
constexpr auto set_fehb_current_plan_fields = [](auto& a, auto& f) { f.optional("plan", a.plan); };
json::Status from_json(json::Input in, SetFehbCurrentPlanArgs& out) {
  return json::read_fields(in, out, "SetFehbCurrentPlanArgs", set_fehb_current_plan_fields);
}

// The false is only the initial value; drawing is read as a required field, so leaving it out is
// not a way of switching it off.
struct SetFersSupplementArgs {
  bool drawing = false;
};
constexpr auto set_fers_supplement_fields = [](auto& a, auto& f) { f.required("drawing", a.drawing); };
json::Status from_json(json::Input in, SetFersSupplementArgs& out) {
  return json::read_fields(in, out, "SetFersSupplementArgs", set_fers_supplement_fields);
}

struct SetGsProfileArgs {
  fp::GsProfile profile;
};
// The third argument names the reader for the nested profile, so its JSON rules live with the
// settings service and not in this list.
constexpr auto set_gs_profile_fields = [](auto& a, auto& f) { f.required("profile", a.profile, st::read_gs_profile); };
json::Status from_json(json::Input in, SetGsProfileArgs& out) {
  // object_or_array lets this record be read from an array as well as from an object; the
  // value-only setters above keep the default form.
  return json::read_fields(in, out, "SetGsProfileArgs", set_gs_profile_fields, Form::object_or_array);
}

// Nothing here checks that the grade, step or locality exist; the values go to the lookup as they
// were read, with a missing year passed on as nullopt.
struct GsSalaryLookupArgs {
  std::string grade;
  uint32_t step = 0;
  std::string locality;
  std::optional<int32_t> year;
};
constexpr auto gs_salary_lookup_fields = [](auto& a, auto& f) {
  f.required("grade", a.grade);
  f.required("step", a.step);
  f.required("locality", a.locality);
  f.optional("year", a.year);
};
json::Status from_json(json::Input in, GsSalaryLookupArgs& out) {
  return json::read_fields(in, out, "GsSalaryLookupArgs", gs_salary_lookup_fields, Form::object_or_array);
}

// Both dates stay text at this stage. The projection loaders interpret them, so a malformed date
// passes from_json and is refused later, in project_salary.
struct GsProjectSalaryScheduleArgs {
  std::string as_of_date;
  std::string target_date;
};
// The JSON keys are camelCase while the members are not; a renamed member leaves the wire format
// alone, a renamed key changes it for the caller.
constexpr auto gs_project_salary_schedule_fields = [](auto& a, auto& f) {
  f.required("asOfDate", a.as_of_date);
  f.required("targetDate", a.target_date);
};
json::Status from_json(json::Input in, GsProjectSalaryScheduleArgs& out) {
  return json::read_fields(in, out, "GsProjectSalaryScheduleArgs", gs_project_salary_schedule_fields,
                           Form::object_or_array);
}

// Locks dbHandle, gets the local user (logging "<command>: user resolve failed") and
// answers fn(conn, user). The lock is released when this returns.
template <typename Fn>
CommandResult with_command_user(db::DbHandle& db, std::string_view command, Fn&& fn) {
  // Held in a named local so that the text outlives the with_user call that may log it. For
  // settings_get_gs_profile it reads "settings_get_gs_profile: user resolve failed".
  const std::string failure = std::string(command) + ": user resolve failed";
  return with_user(db, UserLookup{kTarget, failure}, std::forward<Fn>(fn));
}

// Runs a save under the lock; after a successful save (lock released) asks the twin,
// through the environment given (none: a save the twin does not read), to recompute
// with the command's name as the reason.
template <typename Fn>
CommandResult save_then_recompute(db::DbHandle& db, std::string_view command, const shell::Environment* recompute,
                                  Fn&& fn) {
  // The user id exists only inside the callback, so it is carried out through this variable. It
  // stays empty when the user cannot be resolved or when fn fails.
  std::optional<int64_t> saved_for;
  CommandResult reply = with_command_user(db, command, [&](db::Connection& conn, int64_t user) -> CommandResult {
    CommandResult r = fn(conn, user);
    // Set only on a successful reply: a refused or failed save must not start a recompute of
    // unchanged data.
    if (r) saved_for = user;
    return r;
  });
  // Placed after with_command_user has returned, so the request is not made while this command
  // still holds dbHandle. The reply is already settled here, and nothing from the request is added
  // to it.
  if (reply && saved_for && recompute) recompute->services.request_twin_recompute(*saved_for, command);
  return reply;
}

CommandResult settings_get_display_name(db::DbHandle& db) {
  return with_command_user(db, "settings_get_display_name",
                   [](db::Connection& conn, int64_t user) -> CommandResult { return ok(st::load_display_name(conn, user)); });
}

CommandResult settings_set_display_name(SetDisplayNameArgs args, db::DbHandle& db) {
  // The nullptr means that a changed name starts no recompute.
  return save_then_recompute(db, "settings_set_display_name", nullptr, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // Normalizing comes before the store, so a refused name leaves the stored one as it was, and
    // what is written is the normalized text, not the raw input.
    auto name = st::normalize_display_name(args.value);
    if (!name) return fail(settings_failed(name.error()));
    if (auto done = st::store_display_name(conn, user, *name); !done)
      return fail(settings_failed(done.error()));
    return ok();
  });
}

CommandResult settings_get_fehb_area_override(db::DbHandle& db) {
  return with_command_user(db, "settings_get_fehb_area_override",
                   [](db::Connection& conn, int64_t user) -> CommandResult { return ok(st::load_area_override(conn, user)); });
}

CommandResult settings_set_fehb_area_override(SetFehbAreaOverrideArgs args, db::DbHandle& db,
                                              const shell::Environment& env) {
  // Passing &env is what turns the recompute on. The pointer is used only before this call
  // returns, so the caller's reference is enough.
  return save_then_recompute(db, "settings_set_fehb_area_override", &env,
                             [&](db::Connection& conn, int64_t user) -> CommandResult {
                               // Same order as for the display name: the code is normalized first,
                               // and only the normalized form reaches the store.
                               auto code = st::normalize_area_override(args.value);
                               if (!code) return fail(settings_failed(code.error()));
                               if (auto done = st::store_area_override(conn, user, *code); !done)
                                 return fail(settings_failed(done.error()));
                               return ok();
                             });
}

// A stored value, or the failed read logged and answered as an internal error.
template <typename T>
CommandResult loaded(core::Result<T> value) {
  // The check must precede the dereference below, since a failed Result holds no value to read.
  if (!value) return fail(settings_failed(value.error()));
  return ok(*value);
}

// The counterpart of loaded for writes: success carries no value, so the caller learns only that
// the save went through.
CommandResult stored(core::Result<void> done) {
  if (!done) return fail(settings_failed(done.error()));
  return ok();
}

CommandResult settings_get_fehb_current_plan(db::DbHandle& db) {
  return with_command_user(db, "settings_get_fehb_current_plan", [](db::Connection& conn, int64_t user) -> CommandResult {
    // Two layers come back: the outer one says whether the read worked, the inner one whether a
    // plan is stored.
    auto plan = hp::load_current_plan(conn, user);
    if (!plan) return fail(settings_failed(plan.error()));
    // No stored plan is a normal answer, sent as JSON null and not as an error. The double
    // dereference below relies on both checks having passed.
    if (!*plan) return json::Value(nullptr);
    return hp::current_plan_to_json(**plan);
  });
}

CommandResult settings_set_fehb_current_plan(SetFehbCurrentPlanArgs args, db::DbHandle& db,
                                             const shell::Environment& env) {
  return save_then_recompute(db, "settings_set_fehb_current_plan", &env,
                             [&](db::Connection& conn, int64_t user) -> CommandResult {
                               // Only a plan that was given is checked. None skips the refusal and
                               // goes to the store as it is, which is how the setting gets
                               // cleared.
                               if (args.plan)
                                 if (auto refused = hp::refuse_current_plan(*args.plan))
                                   return fail(invalid_input(*refused));
                               return stored(hp::store_current_plan(conn, user, args.plan));
                             });
}

CommandResult settings_get_retirement_assumptions(db::DbHandle& db) {
  return with_command_user(db, "settings_get_retirement_assumptions", [](db::Connection& conn, int64_t user) {
    return loaded(st::load_retirement_assumptions(conn, user));
  });
}

CommandResult settings_set_retirement_assumptions(st::RetirementAssumptions args, db::DbHandle& db,
                                                  const shell::Environment& env) {
  return save_then_recompute(db, "settings_set_retirement_assumptions", &env,
                             [&](db::Connection& conn, int64_t user) -> CommandResult {
                               // The refusal returns before the store, so assumptions are saved as
                               // a whole or not at all. It is answered as invalid input without
                               // passing through settings_failed.
                               if (auto refused = st::refuse_retirement_assumptions(args))
                                 return fail(invalid_input(*refused));
                               return stored(st::store_retirement_assumptions(conn, user, args));
                             });
}

CommandResult settings_get_fers_supplement(db::DbHandle& db) {
  return with_command_user(db, "settings_get_fers_supplement", [](db::Connection& conn, int64_t user) {
    return loaded(st::load_drawing_fers_supplement(conn, user));
  });
}

CommandResult settings_set_fers_supplement(SetFersSupplementArgs args, db::DbHandle& db) {
  // Saved without a recompute, as the nullptr shows, unlike the retirement assumptions above.
  return save_then_recompute(db, "settings_set_fers_supplement", nullptr, [&](db::Connection& conn, int64_t user) {
    return stored(st::store_drawing_fers_supplement(conn, user, args.drawing));
  });
}

CommandResult settings_get_decision_alerts(db::DbHandle& db) {
  return with_command_user(db, "settings_get_decision_alerts", [](db::Connection& conn, int64_t user) {
    return loaded(st::load_decision_alert_settings(conn, user));
  });
}

CommandResult settings_set_decision_alerts(st::DecisionAlertSettings args, db::DbHandle& db) {
  return save_then_recompute(db, "settings_set_decision_alerts", nullptr,
                             [&](db::Connection& conn, int64_t user) -> CommandResult {
                               auto cadence = st::normalize_reminder_cadence(args.default_cadence);
                               // This error is returned directly and not through settings_failed,
                               // so a refused cadence is not logged here; a failed store on the
                               // last line still goes through it.
                               if (!cadence) return fail(cadence.error());
                               // The normalized cadence replaces the one received, so the store
                               // gets one consistent form. args is this command's own copy,
                               // captured by reference, so the change goes no further than this
                               // call.
                               args.default_cadence = std::move(*cadence);
                               return stored(st::store_decision_alert_settings(conn, user, args));
                             });
}

CommandResult settings_get_gs_profile(db::DbHandle& db) {
  return with_command_user(db, "settings_get_gs_profile", [](db::Connection& conn, int64_t user) -> CommandResult {
    // The row goes straight to the JSON conversion; this command has no error branch of its own,
    // so what a missing profile looks like is decided by those two functions.
    return st::gs_profile_to_json(fp::get_gs_profile_row(conn, user));
  });
}

CommandResult settings_set_gs_profile(SetGsProfileArgs args, db::DbHandle& db, const shell::Environment& env) {
  return save_then_recompute(db, "settings_set_gs_profile", &env, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // On success the saved result is dropped and the reply is empty; a caller that wants the
    // stored profile has to read it with settings_get_gs_profile.
    if (auto saved = st::save_gs_profile(conn, user, args.profile); !saved) return fail(settings_failed(saved.error()));
    return ok();
  });
}

CommandResult settings_list_localities() { return ok(st::list_localities()); }

// Works on its arguments alone and not on the stored profile, so it takes no lock and can be asked
// about a grade the user does not hold.
CommandResult settings_gs_salary_lookup(GsSalaryLookupArgs args) {
  return json::Value(st::gs_salary_lookup(args.grade, args.step, args.locality, args.year));
}

// The projection of the stored profile by one of its loaders: yearly or dated.
template <typename Load>
CommandResult project_salary(const char* command, const GsProjectSalaryScheduleArgs& args, db::DbHandle& db, Load load) {
  // Any loader passed in must accept the connection, the user and the two date texts, and report
  // errors with a code and a detail. That shared shape lets both projection commands use this one
  // body.
  return with_command_user(db, command, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto projected = load(conn, user, args.as_of_date, args.target_date);
    if (projected) return ok(*projected);
    // A bad date is the caller's mistake, so it is answered with the offending text and not
    // logged: a detail of 2025-13-01 gives "bad date '2025-13-01'". Other errors are logged with
    // their debug text.
    if (projected.error().code == ErrorKind::invalid_input)
      return fail(invalid_input("bad date '" + projected.error().detail + "'"));
    return fail(logged(kTarget, kProjectionFailed, fp::debug_text(projected.error())));
  });
}

CommandResult gs_project_salary_schedule(GsProjectSalaryScheduleArgs args, db::DbHandle& db) {
  return project_salary("gs_project_salary_schedule", args, db, fp::load_gs_salary_schedule);
}

CommandResult gs_project_salary_periods(GsProjectSalaryScheduleArgs args, db::DbHandle& db) {
  return project_salary("gs_project_salary_periods", args, db, fp::load_gs_salary_periods);
}

}  // namespace

// Each entry lists its sources in the order of the function's parameters: parsed arguments first,
// then the database, then the environment. The name given here is repeated inside most commands as
// log text or recompute reason, so a rename has to touch both places.
ipc_commands settings_commands() {
  ipc_commands c;
  const State<db::DbHandle> db{"dbHandle"};
  // Only the setters that request a recompute take this state; adding a recompute to another
  // setter means adding env both here and to its signature.
  const State<shell::Environment> env{"environment"};
  c.push_back(make_command("settings_get_display_name", RunMode::in_place, settings_get_display_name, db));
  c.push_back(make_command("settings_set_display_name", RunMode::in_place, settings_set_display_name,
                           Arg<SetDisplayNameArgs>{"args"}, db));
  c.push_back(make_command("settings_get_fehb_area_override", RunMode::in_place, settings_get_fehb_area_override, db));
  c.push_back(make_command("settings_set_fehb_area_override", RunMode::in_place, settings_set_fehb_area_override,
                           Arg<SetFehbAreaOverrideArgs>{"args"}, db, env));
  c.push_back(make_command("settings_get_fehb_current_plan", RunMode::in_place, settings_get_fehb_current_plan, db));
  c.push_back(make_command("settings_set_fehb_current_plan", RunMode::in_place, settings_set_fehb_current_plan,
                           Arg<SetFehbCurrentPlanArgs>{"args"}, db, env));
  c.push_back(make_command("settings_get_retirement_assumptions", RunMode::in_place,
                           settings_get_retirement_assumptions, db));
  // The assumptions and the alert settings are read straight into the service's own types, so no
  // wrapper struct or from_json for them appears above.
  c.push_back(make_command("settings_set_retirement_assumptions", RunMode::in_place,
                           settings_set_retirement_assumptions, Arg<st::RetirementAssumptions>{"args"}, db, env));
  c.push_back(make_command("settings_get_fers_supplement", RunMode::in_place, settings_get_fers_supplement, db));
  c.push_back(make_command("settings_set_fers_supplement", RunMode::in_place, settings_set_fers_supplement,
                           Arg<SetFersSupplementArgs>{"args"}, db));
  c.push_back(make_command("settings_get_decision_alerts", RunMode::in_place, settings_get_decision_alerts, db));
  c.push_back(make_command("settings_set_decision_alerts", RunMode::in_place, settings_set_decision_alerts,
                           Arg<st::DecisionAlertSettings>{"args"}, db));
  c.push_back(make_command("settings_get_gs_profile", RunMode::in_place, settings_get_gs_profile, db));
  c.push_back(make_command("settings_set_gs_profile", RunMode::in_place, settings_set_gs_profile,
                           Arg<SetGsProfileArgs>{"args"}, db, env));
  c.push_back(make_command("settings_list_localities", RunMode::in_place, settings_list_localities));
  c.push_back(make_command("settings_gs_salary_lookup", RunMode::in_place, settings_gs_salary_lookup,
                           Arg<GsSalaryLookupArgs>{"args"}));
  // This command and the next share one argument struct, so a change to its fields alters both.
  c.push_back(make_command("gs_project_salary_schedule", RunMode::in_place, gs_project_salary_schedule,
                           Arg<GsProjectSalaryScheduleArgs>{"args"}, db));
  c.push_back(make_command("gs_project_salary_periods", RunMode::in_place, gs_project_salary_periods,
                           Arg<GsProjectSalaryScheduleArgs>{"args"}, db));
  return c;
}

}  // namespace tobrink::commands
