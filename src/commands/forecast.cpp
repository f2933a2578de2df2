// The cash-flow forecast: its stored records (income streams, planned events with
// their realisation by a ledger transaction and the matching that proposes one, the
// forecast settings, saved scenarios and their promotion, dismissed income payers)
// and its computations (the engine, scenario application, income detection,
// variable spending, the federal pay calendar). Every database command holds
// dbHandle for its whole run, resolves the local user and scopes its statements by
// it; service errors become the command's error string through
// forecast_command_error. The computations touch no managed state.
//
// A realisation links only the user's own transaction, since its id comes from the
// page; the settings update refuses to write over a stored row it could not read.
#include <algorithm>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "services/forecast/compute/engine.hpp"
#include "services/forecast/federal_salary.hpp"
#include "services/forecast/income.hpp"
#include "services/forecast/income_detection.hpp"
#include "services/forecast/pay_calendar.hpp"
#include "services/forecast/planned.hpp"
#include "services/forecast/planned_retirement.hpp"
#include "services/forecast/scenario_apply.hpp"
#include "services/forecast/scenario_store.hpp"
#include "services/forecast/settings.hpp"
#include "services/forecast/variable_spending.hpp"
#include "core/status.hpp"
#include "services/transactions/display.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace fc = services::forecast;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::forecast";
constexpr UserLookup kUser{kTarget, "forecast: get_or_create_user failed"};
constexpr const char* kFindRealizationsLabel = "forecast_planned_find_realizations: list events";

// "invalid_input:<message>", "not_found", or "internal_error" after logging
// "<command>: db error" / "<command>: json error" with the cause.
CommandResult forecast_command_error(std::string_view command, const core::Status& e) {
  return fail(to_error(e, kTarget, command));
}

// ---- income streams ----

// Federal salary streams are listed with the pay data of the user's GS profile, paid
// through the planned separation, and followed by the annuity: the forecast projects
// what it lists.
CommandResult forecast_income_list(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto list = fc::list_income_recurrences(conn, user);
    if (!list) return forecast_command_error("forecast_income_list", list.error());
    fc::apply_gs_profile(conn, user, *list, core::dates::format_ymd(core::dates::local_today()));
    fc::apply_planned_retirement(conn, user, *list, core::now());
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

// ---- the engine and scenarios ----

TextCommandResult forecast_compute(fc::ForecastInputs inputs) {
  auto months = fc::compute::compute_forecast(inputs);
  if (!months) return std::unexpected(forecast_command_error("forecast_compute", months.error()).error());
  return JsonText{fc::compute::forecast_months_text(*months)};
}

CommandResult forecast_scenario_apply(fc::ApplyScenarioArgs args) {
  return ok(fc::apply_scenario(std::move(args.base), args.modifications));
}

CommandResult forecast_scenarios_shutdown_template(fc::ShutdownTemplateArgs args) {
  return ok(fc::shutdown_template(args));
}

struct ScenarioIdArgs {
  std::string id;
};
constexpr auto scenario_id_fields = [](auto& a, auto& f) { f.required("id", a.id); };
json::Status from_json(json::Input in, ScenarioIdArgs& out) {
  return json::read_fields(in, out, "ScenarioIdArgs", scenario_id_fields);
}
struct CreateScenarioArgs {
  fc::CreateScenarioInput input;
};
constexpr auto create_scenario_fields = [](auto& a, auto& f) { f.required("input", a.input); };
json::Status from_json(json::Input in, CreateScenarioArgs& out) {
  return json::read_fields(in, out, "CreateScenarioArgs", create_scenario_fields);
}
struct UpdateScenarioArgs {
  std::string id;
  fc::UpdateScenarioInput patch;
};
constexpr auto update_scenario_fields = [](auto& a, auto& f) {
  f.required("id", a.id);
  f.required("patch", a.patch);
};
json::Status from_json(json::Input in, UpdateScenarioArgs& out) {
  return json::read_fields(in, out, "UpdateScenarioArgs", update_scenario_fields);
}
struct PromoteScenarioArgs {
  std::vector<fc::ScenarioModification> modifications;
};
constexpr auto promote_scenario_fields = [](auto& a, auto& f) { f.required("modifications", a.modifications); };
json::Status from_json(json::Input in, PromoteScenarioArgs& out) {
  return json::read_fields(in, out, "PromoteScenarioArgs", promote_scenario_fields);
}

CommandResult forecast_scenarios_list(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto list = fc::list_scenarios(conn, user);
    if (!list) return forecast_command_error("forecast_scenarios_list", list.error());
    return ok(*list);
  });
}

CommandResult forecast_scenarios_get(ScenarioIdArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto s = fc::get_scenario(conn, user, args.id);
    if (!s) return forecast_command_error("forecast_scenarios_get", s.error());
    return ok(*s);
  });
}

CommandResult forecast_scenarios_create(CreateScenarioArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto s = fc::create_scenario(conn, user, args.input);
    if (!s) return forecast_command_error("forecast_scenarios_create", s.error());
    return ok(*s);
  });
}

CommandResult forecast_scenarios_update(UpdateScenarioArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto s = fc::update_scenario(conn, user, args.id, args.patch);
    if (!s) return forecast_command_error("forecast_scenarios_update", s.error());
    return ok(*s);
  });
}

CommandResult forecast_scenarios_delete(ScenarioIdArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto gone = fc::delete_scenario(conn, user, args.id);
    if (!gone) return forecast_command_error("forecast_scenarios_delete", gone.error());
    return json::Value(*gone);
  });
}

CommandResult forecast_scenarios_promote(PromoteScenarioArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    return ok(fc::promote_modifications(conn, user, args.modifications));
  });
}

// ---- income detection ----

CommandResult forecast_detect_income_streams(fc::DetectIncomeStreamsArgs args) {
  return ok(fc::detect_income_streams(args.transactions, args.options));
}

constexpr const char* kSuggestions = "forecast_detect_income_suggestions";

CommandResult forecast_detect_income_suggestions(std::optional<fc::DetectIncomeSuggestionsArgs> given, db::DbHandle& db) {
  const fc::DetectIncomeSuggestionsArgs args = given.value_or(fc::DetectIncomeSuggestionsArgs{});
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    const int64_t back = std::clamp<int64_t>(args.look_back_days.value_or(fc::kIncomeLookBackDays), 1,
                                             fc::kMaxLookBackDays);
    const auto today = core::dates::parse_ymd_calendar(core::dates::utc_today_text());
    const auto start = today ? core::dates::add_days(*today, -back) : std::nullopt;
    services::transactions::ListTransactionsFilter filter;
    filter.limit = services::transactions::kMaxPageLimit;
    if (start) filter.start_date = core::dates::format_ymd(*start);
    filter.respect_account_inclusion = true;
    auto rows = services::transactions::query_transaction_display(conn, user, filter);
    if (!rows) return fail(logged(kTarget, "forecast_detect_income_suggestions: list txns", rows.error().detail));
    std::vector<services::recurrence::InflowTransactionLike> inflows;
    // A card payment or a transfer coming in moves money the household already had.
    for (auto& r : *rows)
      if (r.amount_cents < 0 && !r.is_transfer && !r.excluded)
        inflows.push_back({std::move(r.id), std::move(r.date), r.amount_cents, std::move(r.merchant_name),
                           std::move(r.raw_description), std::move(r.account_id)});
    auto dismissed_rows = fc::load_dismissed_signatures(conn, user);
    if (!dismissed_rows)
      return fail(logged(kTarget, "forecast_detect_income_suggestions: list dismissed", dismissed_rows.error().detail));
    std::set<std::string> dismissed;
    for (auto& d : *dismissed_rows) dismissed.insert(std::move(d.normalized_merchant));
    auto incomes = fc::list_income_recurrences(conn, user);
    if (!incomes) return forecast_command_error(kSuggestions, incomes.error());
    fc::DetectIncomeOptions options{std::nullopt, args.look_back_days, args.min_occurrences};
    return ok(fc::filter_income_suggestions(fc::detect_income_streams(inflows, options), dismissed,
                                            fc::income_payee_keys(*incomes),
                                            args.min_confidence.value_or(fc::kIncomeMinConfidence), *incomes));
  });
}

CommandResult forecast_dismiss_income_signature(std::string key, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    if (auto w = fc::dismiss_income_signature(conn, user, key); !w)
      return fail(logged(kTarget, "forecast_dismiss_income_signature: write failed", w.error().detail));
    return ok();
  });
}

CommandResult forecast_undismiss_income_signature(std::string key, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto gone = fc::undismiss_income_signature(conn, user, key);
    if (!gone) return fail(logged(kTarget, "forecast_undismiss_income_signature: delete failed", gone.error().detail));
    return json::Value(*gone);
  });
}

CommandResult forecast_list_dismissed_income_signatures(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto list = fc::load_dismissed_signatures(conn, user);
    if (!list)
      return fail(logged(kTarget, "forecast_list_dismissed_income_signatures: query failed", list.error().detail));
    return ok(*list);
  });
}

// ---- variable spending ----

CommandResult forecast_variable_spending(fc::ComputeVariableSpendingArgs args) {
  return ok(fc::variable_spending_distribution(args.transactions, args.options));
}

CommandResult forecast_variable_spending_for_window(fc::VariableSpendingForWindowArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    services::transactions::ListTransactionsFilter filter;
    filter.limit = services::transactions::kMaxPageLimit;
    filter.start_date = args.start_date;
    filter.end_date = args.end_date;
    filter.include_excluded = true;
    filter.include_transfers = true;
    filter.respect_account_inclusion = true;
    auto rows = services::transactions::query_transaction_display(conn, user, filter);
    if (!rows) return fail(logged(kTarget, "forecast_variable_spending_for_window: query failed", rows.error().detail));
    std::vector<fc::VariableTxnLike> txns;
    txns.reserve(rows->size());
    for (const auto& r : *rows) txns.push_back(fc::variable_txn_of(r));
    return ok(fc::variable_spending_distribution(txns, args.options));
  });
}

// ---- federal pay calendar ----

CommandResult forecast_federal_next_step_after(fc::NextStepAfterArgs args) {
  return ok(fc::next_step_after(args.current_step, args.current_step_start_date));
}

CommandResult forecast_federal_advance_step_increase(fc::AdvanceStepIncreaseArgs args) {
  return ok(fc::advance_step_increase(args.meta));
}

CommandResult forecast_federal_count_biweekly_in_month(fc::CountBiweeklyArgs args) {
  return json::Value(fc::count_biweekly_in_month(args.pay_dates, args.month_key));
}

CommandResult forecast_federal_check_biweekly_drift(fc::CheckBiweeklyDriftArgs args) {
  return ok(fc::check_biweekly_drift(args));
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
  c.push_back(make_command("forecast_compute", RunMode::in_place, forecast_compute, Arg<fc::ForecastInputs>{"inputs"}));
  c.push_back(make_command("forecast_variable_spending", RunMode::in_place, forecast_variable_spending,
                           Arg<fc::ComputeVariableSpendingArgs>{"args"}));
  c.push_back(make_command("forecast_variable_spending_for_window", RunMode::in_place,
                           forecast_variable_spending_for_window, Arg<fc::VariableSpendingForWindowArgs>{"args"}, db));
  c.push_back(make_command("forecast_federal_next_step_after", RunMode::in_place, forecast_federal_next_step_after,
                           Arg<fc::NextStepAfterArgs>{"args"}));
  c.push_back(make_command("forecast_federal_advance_step_increase", RunMode::in_place,
                           forecast_federal_advance_step_increase, Arg<fc::AdvanceStepIncreaseArgs>{"args"}));
  c.push_back(make_command("forecast_federal_count_biweekly_in_month", RunMode::in_place,
                           forecast_federal_count_biweekly_in_month, Arg<fc::CountBiweeklyArgs>{"args"}));
  c.push_back(make_command("forecast_federal_check_biweekly_drift", RunMode::in_place,
                           forecast_federal_check_biweekly_drift, Arg<fc::CheckBiweeklyDriftArgs>{"args"}));
  c.push_back(make_command("forecast_detect_income_streams", RunMode::in_place, forecast_detect_income_streams,
                           Arg<fc::DetectIncomeStreamsArgs>{"args"}));
  c.push_back(make_command("forecast_detect_income_suggestions", RunMode::in_place, forecast_detect_income_suggestions,
                           OptArg<fc::DetectIncomeSuggestionsArgs>{"args"}, db));
  c.push_back(make_command("forecast_dismiss_income_signature", RunMode::in_place, forecast_dismiss_income_signature,
                           Arg<std::string>{"normalizedMerchant"}, db));
  c.push_back(make_command("forecast_undismiss_income_signature", RunMode::in_place,
                           forecast_undismiss_income_signature, Arg<std::string>{"normalizedMerchant"}, db));
  c.push_back(make_command("forecast_list_dismissed_income_signatures", RunMode::in_place,
                           forecast_list_dismissed_income_signatures, db));
  c.push_back(make_command("forecast_scenario_apply", RunMode::in_place, forecast_scenario_apply,
                           Arg<fc::ApplyScenarioArgs>{"args"}));
  c.push_back(make_command("forecast_scenarios_list", RunMode::in_place, forecast_scenarios_list, db));
  c.push_back(make_command("forecast_scenarios_get", RunMode::in_place, forecast_scenarios_get,
                           Arg<ScenarioIdArgs>{"args"}, db));
  c.push_back(make_command("forecast_scenarios_create", RunMode::in_place, forecast_scenarios_create,
                           Arg<CreateScenarioArgs>{"args"}, db));
  c.push_back(make_command("forecast_scenarios_update", RunMode::in_place, forecast_scenarios_update,
                           Arg<UpdateScenarioArgs>{"args"}, db));
  c.push_back(make_command("forecast_scenarios_delete", RunMode::in_place, forecast_scenarios_delete,
                           Arg<ScenarioIdArgs>{"args"}, db));
  c.push_back(make_command("forecast_scenarios_promote", RunMode::in_place, forecast_scenarios_promote,
                           Arg<PromoteScenarioArgs>{"args"}, db));
  c.push_back(make_command("forecast_scenarios_shutdown_template", RunMode::in_place,
                           forecast_scenarios_shutdown_template, Arg<fc::ShutdownTemplateArgs>{"args"}));
  return c;
}

}  // namespace tobrink::commands
