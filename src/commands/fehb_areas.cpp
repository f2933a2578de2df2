// Commands of the FEHB enrollment areas: resolve the user's area, list the selectable
// areas, the plans of one area, and whether a plan is offered anywhere. The last two
// need an open database as a precondition only; they run no statement.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "db/db_handle.hpp"
#include "services/fehb_areas/enrollment_areas.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace areas = services::fehb_areas;

namespace {

using Form = json::ObjectReader::Form;

// Either value may be missing, or both; which one wins is left to the service.
struct ResolveEnrollmentAreaArgs {
  std::optional<std::string> duty_station_state;
  std::optional<std::string> user_override;
};

// Ties the JSON names to the members. The names are the contract with the caller, so a member can
// be renamed freely but its string cannot.
constexpr auto resolve_enrollment_area_fields = [](auto& a, auto& f) {
  f.optional("dutyStationState", a.duty_station_state);
  f.optional("userOverride", a.user_override);
};
// Accepts an object or an array. An array carries no names to match, so the order of the field
// list matters as well.
json::Status from_json(json::Input in, ResolveEnrollmentAreaArgs& out) {
  return json::read_fields(in, out, "ResolveEnrollmentAreaArgs", resolve_enrollment_area_fields, Form::object_or_array);
}

struct FindPlansByStateArgs {
  std::string state_code;
};

// The field is required: arguments without stateCode fail while being read, before the command
// runs.
constexpr auto find_plans_by_state_fields = [](auto& a, auto& f) { f.required("stateCode", a.state_code); };
json::Status from_json(json::Input in, FindPlansByStateArgs& out) {
  return json::read_fields(in, out, "FindPlansByStateArgs", find_plans_by_state_fields, Form::object_or_array);
}

struct PlanCodeArgs {
  std::string plan_code;
};

constexpr auto plan_code_fields = [](auto& a, auto& f) { f.required("planCode", a.plan_code); };
json::Status from_json(json::Input in, PlanCodeArgs& out) {
  return json::read_fields(in, out, "PlanCodeArgs", plan_code_fields, Form::object_or_array);
}

// Takes no DbHandle, so it also answers while the database is closed, as does
// list_selectable_areas.
CommandResult resolve_enrollment_area(ResolveEnrollmentAreaArgs args) {
  return ok(areas::resolve_enrollment_area(args.duty_station_state, args.user_override));
}

CommandResult list_selectable_areas() { return ok(areas::list_selectable_enrollment_areas()); }

CommandResult find_plans_by_state(FindPlansByStateArgs args, db::DbHandle& db) {
  // The connection parameter is unnamed because it is not used; with_connection is here for its
  // check that a database is open. Without it, the lookup would answer in a closed state too.
  return with_connection(db, [&](db::Connection&) -> CommandResult { return ok(areas::find_plans_by_state(args.state_code)); });
}

CommandResult is_plan_available_somewhere(PlanCodeArgs args, db::DbHandle& db) {
  return with_connection(db, [&](db::Connection&) -> CommandResult {
    // The bool becomes a JSON value directly, where the other commands wrap their result with
    // ok().
    return json::Value(areas::is_plan_available_somewhere(args.plan_code));
  });
}

}  // namespace

// The registered names carry a calendar_fehb_ prefix that the functions lack. Arguments come
// before state, as in the handlers' parameter lists.
ipc_commands fehb_areas_commands() {
  ipc_commands c;
  c.push_back(make_command("calendar_fehb_resolve_enrollment_area", RunMode::in_place, resolve_enrollment_area,
                           Arg<ResolveEnrollmentAreaArgs>{"args"}));
  c.push_back(make_command("calendar_fehb_list_selectable_areas", RunMode::in_place, list_selectable_areas));
  c.push_back(make_command("calendar_fehb_find_plans_by_state", RunMode::in_place, find_plans_by_state,
                           Arg<FindPlansByStateArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("calendar_fehb_is_plan_available_somewhere", RunMode::in_place, is_plan_available_somewhere,
                           Arg<PlanCodeArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
