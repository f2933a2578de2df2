// Commands of the TSP profile and the salary history. Each locks dbHandle, gets the
// local user and runs one routine of services/tsp_profile; service errors become
// "invalid_input:<message>", "not_found" or (logged) "internal_error".
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/status.hpp"
#include "services/tsp_profile/profile.hpp"
#include "services/tsp_profile/salary_history.hpp"
#include "shell/environment.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace sp = services::tsp_profile;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::tsp_profile";
constexpr UserLookup kUser{kTarget, "tsp_profile: get_or_create_user failed"};

// Locks dbHandle, gets the user and answers fn(conn, user)'s Result as JSON.
template <typename Fn>
CommandResult with_service(db::DbHandle& db, std::string_view label, Fn&& fn) {
  // The lambda turns a service Result into a reply while the lock is held, so ok(*result) has
  // built its answer before dbHandle is released.
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto result = fn(conn, user);
    // label appears only in the error path, as the command's name for the log; it should match the
    // registered name so that a log line can be traced to its command.
    if (!result) return fail(to_error(result.error(), kTarget, label));
    // A Result<void> has no value to convert. The branch is chosen at compile time, so ok(*result)
    // is not compiled for such a service, which an ordinary if would require.
    if constexpr (std::is_void_v<typename decltype(result)::value_type>) return ok();
    else return ok(*result);
  });
}

CommandResult tsp_profile_get(db::DbHandle& db) {
  // The return type is spelled out so that with_service sees a Result of the DTO, whatever
  // convertible form the loader returns.
  return with_service(db, "tsp_profile_get", [](db::Connection& conn, int64_t user) -> core::Result<sp::TspProfileDto> {
    return sp::load_tsp_profile_row(conn, user);
  });
}

// A changed profile changes the twin: a recompute is asked for once dbHandle is released.
CommandResult tsp_profile_upsert(sp::TspProfileDto dto, db::DbHandle& db, const shell::Environment& env) {
  // Carries the user id out of the lambda. It stays empty when the lock or the user lookup fails,
  // because the lambda is then not run.
  std::optional<int64_t> user_id;
  CommandResult reply = with_service(db, "tsp_profile_upsert", [&](db::Connection& conn, int64_t user) {
    // Set before the service call, so it is filled even when the upsert fails. That is why the
    // recompute below tests the reply as well as the id.
    user_id = user;
    return sp::upsert_tsp_profile(conn, user, dto);
  });
  // dbHandle is released by now.
  if (reply && user_id) env.services.request_twin_recompute(*user_id, "tsp_profile_upsert");
  // The reply is that of the upsert alone; the recompute request does not alter it.
  return reply;
}

// The page sends a single date wrapped in an object, so the call looks like {"args": {"hireDate":
// "..."}}.
struct SetHireDateArgs {
  std::string hire_date;
};
// required makes a call without hireDate fail while the arguments are read, before the handler
// takes any lock.
constexpr auto set_hire_date_fields = [](auto& a, auto& f) { f.required("hireDate", a.hire_date); };
json::Status from_json(json::Input in, SetHireDateArgs& out) {
  return json::read_fields(in, out, "SetHireDateArgs", set_hire_date_fields);
}

// The retirement page's hire date, kept as the service start every figure counts from.
CommandResult tsp_profile_set_hire_date(SetHireDateArgs args, db::DbHandle& db, const shell::Environment& env) {
  std::optional<int64_t> user_id;
  // Same pattern as tsp_profile_upsert: the id is copied out under the lock and used after it.
  CommandResult reply = with_service(db, "tsp_profile_set_hire_date", [&](db::Connection& conn, int64_t user) {
    user_id = user;
    // The date is passed as text; whether it is a usable date is for the service to say.
    return sp::set_hire_date(conn, user, args.hire_date);
  });
  // Must stay outside the lambda, since inside it dbHandle would still be held. A refused date
  // leaves the stored profile as it was, so nothing is requested then. The string names the
  // command as the reason for the request.
  if (reply && user_id) env.services.request_twin_recompute(*user_id, "tsp_profile_set_hire_date");
  return reply;
}

// The salary handlers have shorter names than their commands. The label carries the full
// registered name, so logs show tsp_profile_salary_list, not salary_list.
CommandResult salary_list(db::DbHandle& db) {
  return with_service(db, "tsp_profile_salary_list", [](db::Connection& conn, int64_t user) {
    return sp::load_salary_history(conn, user);
  });
}

CommandResult salary_insert(sp::InsertSalaryInput input, db::DbHandle& db) {
  return with_service(db, "tsp_profile_salary_insert", [&](db::Connection& conn, int64_t user) {
    // The lambda has no declared return type, so whatever Result the service gives decides how
    // with_service answers: with a value or with an empty success.
    return sp::insert_salary_row(conn, user, input);
  });
}

CommandResult salary_update(int64_t id, sp::UpdateSalaryInput input, db::DbHandle& db) {
  return with_service(db, "tsp_profile_salary_update", [&](db::Connection& conn, int64_t user) {
    // The user is passed beside the row id, since the id comes from the page and does not prove
    // whose row it is.
    return sp::update_salary_row(conn, user, id, input);
  });
}

CommandResult salary_delete(int64_t id, db::DbHandle& db) {
  return with_service(db, "tsp_profile_salary_delete", [&](db::Connection& conn, int64_t user) {
    // Takes the user for the same reason as the update.
    return sp::delete_salary_row(conn, user, id);
  });
}

CommandResult salary_upsert_current(sp::UpsertCurrentSalaryInput input, db::DbHandle& db) {
  return with_service(db, "tsp_profile_salary_upsert_current", [&](db::Connection& conn, int64_t user) {
    // Unlike the update, this takes no row id from the page; finding the current row is left to
    // the service.
    return sp::upsert_current_salary(conn, user, input);
  });
}

CommandResult salary_for_date(std::string iso_date, db::DbHandle& db) {
  return with_service(db, "tsp_profile_salary_for_date", [&](db::Connection& conn, int64_t user) {
    return sp::salary_in_force_on(conn, user, iso_date);
  });
}

CommandResult salary_project(std::string target_date, std::optional<double> growth_rate, db::DbHandle& db) {
  return with_service(db, "tsp_profile_salary_project", [&](db::Connection& conn, int64_t user) {
    // growth_rate stays nullopt when the page leaves it out. No rate is filled in here, so the
    // service can tell "not given" from an explicit 0.
    return sp::project_salary_to(conn, user, target_date, growth_rate);
  });
}

CommandResult salary_detect_gaps(db::DbHandle& db) {
  return with_service(db, "tsp_profile_salary_detect_gaps", [](db::Connection& conn, int64_t user) {
    return sp::detect_salary_gaps(conn, user);
  });
}

CommandResult estimate_prior_year_fica(int32_t reference_year, db::DbHandle& db) {
  return with_service(db, "tsp_profile_estimate_prior_year_fica", [&](db::Connection& conn, int64_t user) {
    return sp::estimate_prior_year_fica(conn, user, reference_year);
  });
}

}  // namespace

// Only the two commands that request a recompute take env; the others need nothing but dbHandle.
// Descriptors must follow the order of the handler's parameters.
ipc_commands tsp_profile_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  const State<shell::Environment> env{"environment"};
  ipc_commands c;
  c.push_back(make_command("tsp_profile_get", RunMode::in_place, tsp_profile_get, db));
  c.push_back(make_command("tsp_profile_upsert", RunMode::in_place, tsp_profile_upsert, Arg<sp::TspProfileDto>{"dto"}, db, env));
  c.push_back(make_command("tsp_profile_set_hire_date", RunMode::in_place, tsp_profile_set_hire_date,
                           Arg<SetHireDateArgs>{"args"}, db, env));
  c.push_back(make_command("tsp_profile_salary_list", RunMode::in_place, salary_list, db));
  c.push_back(make_command("tsp_profile_salary_insert", RunMode::in_place, salary_insert,
                           Arg<sp::InsertSalaryInput>{"input"}, db));
  // id and input are two top-level arguments of the call; the row id is not a field of the input
  // object.
  c.push_back(make_command("tsp_profile_salary_update", RunMode::in_place, salary_update, Arg<int64_t>{"id"},
                           Arg<sp::UpdateSalaryInput>{"input"}, db));
  c.push_back(make_command("tsp_profile_salary_delete", RunMode::in_place, salary_delete, Arg<int64_t>{"id"}, db));
  c.push_back(make_command("tsp_profile_salary_upsert_current", RunMode::in_place, salary_upsert_current,
                           Arg<sp::UpsertCurrentSalaryInput>{"input"}, db));
  c.push_back(make_command("tsp_profile_salary_for_date", RunMode::in_place, salary_for_date,
                           Arg<std::string>{"isoDate"}, db));
  // growthRate is the only optional argument in this group; a call without targetDate is refused
  // before the handler runs.
  c.push_back(make_command("tsp_profile_salary_project", RunMode::in_place, salary_project,
                           Arg<std::string>{"targetDate"}, OptArg<double>{"growthRate"}, db));
  c.push_back(make_command("tsp_profile_salary_detect_gaps", RunMode::in_place, salary_detect_gaps, db));
  c.push_back(make_command("tsp_profile_estimate_prior_year_fica", RunMode::in_place, estimate_prior_year_fica,
                           Arg<int32_t>{"referenceYear"}, db));
  return c;
}

}  // namespace tobrink::commands
