// The cash-flow forecast's stored records: income streams, planned events (with
// their realisation by a ledger transaction and the matching that proposes one) and
// the forecast settings. Every command holds dbHandle for its whole run, resolves the
// local user and scopes its statements by it; service errors become the command's
// error string through forecast_command_error.
//
// A realisation links only the user's own transaction, since its id comes from the
// page; the settings update refuses to write over a stored row it could not read.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "services/forecast/income.hpp"
#include "services/forecast/planned.hpp"
#include "services/forecast/settings.hpp"
#include "services/service_error.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace fc = services::forecast;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::forecast";
constexpr UserLookup kUser{kTarget, "forecast: get_or_create_user failed"};
constexpr const char* kFindRealizationsLabel = "forecast_planned_find_realizations: list events";

// "invalid_input:<message>", "not_found", or "internal_error" after logging
// "<command>: db error" / "<command>: json error" with the cause.
CommandResult forecast_command_error(std::string_view command, const services::ServiceError& e) {
  return fail(to_error(e, kTarget, command));
}

// ---- income streams ----

CommandResult forecast_income_list(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto list = fc::list_income_recurrences(conn, user);
    if (!list) return forecast_command_error("forecast_income_list", list.error());
    return ok(*list);
  });
}

CommandResult forecast_income_get(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto income = fc::get_income_recurrence(conn, user, id);
    if (!income) return forecast_command_error("forecast_income_get", income.error());
    if (!*income) return fail(not_found());
    return ok(**income);
  });
}

CommandResult forecast_income_create(fc::CreateIncomeInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto income = fc::create_income_recurrence(conn, user, input);
    if (!income) return forecast_command_error("forecast_income_create", income.error());
    return ok(*income);
  });
}

CommandResult forecast_income_update(std::string id, fc::UpdateIncomeInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto income = fc::update_income_recurrence(conn, user, id, input);
    if (!income) return forecast_command_error("forecast_income_update", income.error());
    return ok(*income);
  });
}

CommandResult forecast_income_delete(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto gone = fc::delete_income_recurrence(conn, user, id);
    if (!gone) return forecast_command_error("forecast_income_delete", gone.error());
    return json::Value(*gone);
  });
}

// ---- planned events ----

CommandResult forecast_planned_list(std::optional<bool> include_realized, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto list = fc::list_planned_events(conn, user, include_realized.value_or(false));
    if (!list) return forecast_command_error("forecast_planned_list", list.error());
    return ok(*list);
  });
}

CommandResult forecast_planned_get(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto event = fc::get_planned_event(conn, user, id);
    if (!event) return forecast_command_error("forecast_planned_get", event.error());
    if (!*event) return fail(not_found());
    return ok(**event);
  });
}

CommandResult forecast_planned_create(fc::CreatePlannedEventInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto event = fc::insert_planned_event(conn, user, input);
    if (!event) return forecast_command_error("forecast_planned_create", event.error());
    return ok(*event);
  });
}

CommandResult forecast_planned_update(std::string id, fc::UpdatePlannedEventInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto event = fc::update_planned_event(conn, user, id, input);
    if (!event) return forecast_command_error("forecast_planned_update", event.error());
    return ok(*event);
  });
}

CommandResult forecast_planned_delete(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto gone = fc::delete_planned_event(conn, user, id);
    if (!gone) return forecast_command_error("forecast_planned_delete", gone.error());
    return json::Value(*gone);
  });
}

CommandResult forecast_planned_realize(std::string event_id, std::string transaction_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto done = fc::realize_planned_event(conn, user, event_id, transaction_id);
    if (!done) return forecast_command_error("forecast_planned_realize", done.error());
    return ok();
  });
}

CommandResult forecast_planned_find_realizations(fc::FindRealizationsArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto events = fc::list_planned_events(conn, user, args.include_realized);
    if (!events) return forecast_command_error(kFindRealizationsLabel, events.error());
    return json::ObjectWriter{}.field("matches", fc::find_realizations(*events, args.transactions)).done();
  });
}

// ---- settings ----

CommandResult forecast_settings_get(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    return ok(fc::load_forecast_settings(conn, user));
  });
}

CommandResult forecast_settings_update(fc::UpdateForecastSettingsInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto settings = fc::update_forecast_settings(conn, user, input);
    if (!settings) return forecast_command_error("forecast_settings_update", settings.error());
    return ok(*settings);
  });
}

}  // namespace

ipc_commands forecast_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  const Arg<std::string> id{"id"};
  ipc_commands c;
  c.push_back(make_command("forecast_income_list", RunMode::in_place, forecast_income_list, db));
  c.push_back(make_command("forecast_income_get", RunMode::in_place, forecast_income_get, id, db));
  c.push_back(make_command("forecast_income_create", RunMode::in_place, forecast_income_create,
                           Arg<fc::CreateIncomeInput>{"input"}, db));
  c.push_back(make_command("forecast_income_update", RunMode::in_place, forecast_income_update, id,
                           Arg<fc::UpdateIncomeInput>{"input"}, db));
  c.push_back(make_command("forecast_income_delete", RunMode::in_place, forecast_income_delete, id, db));
  c.push_back(make_command("forecast_planned_list", RunMode::in_place, forecast_planned_list,
                           OptArg<bool>{"includeRealized"}, db));
  c.push_back(make_command("forecast_planned_get", RunMode::in_place, forecast_planned_get, id, db));
  c.push_back(make_command("forecast_planned_create", RunMode::in_place, forecast_planned_create,
                           Arg<fc::CreatePlannedEventInput>{"input"}, db));
  c.push_back(make_command("forecast_planned_update", RunMode::in_place, forecast_planned_update, id,
                           Arg<fc::UpdatePlannedEventInput>{"input"}, db));
  c.push_back(make_command("forecast_planned_delete", RunMode::in_place, forecast_planned_delete, id, db));
  c.push_back(make_command("forecast_planned_realize", RunMode::in_place, forecast_planned_realize,
                           Arg<std::string>{"eventId"}, Arg<std::string>{"transactionId"}, db));
  c.push_back(make_command("forecast_planned_find_realizations", RunMode::in_place, forecast_planned_find_realizations,
                           Arg<fc::FindRealizationsArgs>{"args"}, db));
  c.push_back(make_command("forecast_settings_get", RunMode::in_place, forecast_settings_get, db));
  c.push_back(make_command("forecast_settings_update", RunMode::in_place, forecast_settings_update,
                           Arg<fc::UpdateForecastSettingsInput>{"input"}, db));
  return c;
}

}  // namespace tobrink::commands
