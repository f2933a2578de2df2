// Commands of the FEHB enrollment areas: resolve the user's area, list the selectable
// areas, the plans of one area, and whether a plan is offered anywhere. The last two
// need an open database as a precondition only; they run no statement.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "db/db_handle.hpp"
#include "services/fehb_areas/enrollment_areas.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace areas = services::fehb_areas;

namespace {

struct ResolveEnrollmentAreaArgs {
  std::optional<std::string> duty_station_state;
  std::optional<std::string> user_override;
};

json::Status from_json(json::Input in, ResolveEnrollmentAreaArgs& out) {
  json::ObjectReader r(in, "ResolveEnrollmentAreaArgs", json::ObjectReader::Form::object_or_array);
  r.optional("dutyStationState", out.duty_station_state);
  r.optional("userOverride", out.user_override);
  return r.finish();
}

struct FindPlansByStateArgs {
  std::string state_code;
};

json::Status from_json(json::Input in, FindPlansByStateArgs& out) {
  json::ObjectReader r(in, "FindPlansByStateArgs", json::ObjectReader::Form::object_or_array);
  r.required("stateCode", out.state_code);
  return r.finish();
}

struct PlanCodeArgs {
  std::string plan_code;
};

json::Status from_json(json::Input in, PlanCodeArgs& out) {
  json::ObjectReader r(in, "PlanCodeArgs", json::ObjectReader::Form::object_or_array);
  r.required("planCode", out.plan_code);
  return r.finish();
}

CommandResult resolve_enrollment_area(ResolveEnrollmentAreaArgs args) {
  return ok(areas::resolve_enrollment_area(args.duty_station_state, args.user_override));
}

CommandResult list_selectable_areas() { return ok(areas::list_selectable_enrollment_areas()); }

CommandResult find_plans_by_state(FindPlansByStateArgs args, db::DbHandle& db) {
  return with_connection(db, [&](db::Connection&) -> CommandResult { return ok(areas::find_plans_by_state(args.state_code)); });
}

CommandResult is_plan_available_somewhere(PlanCodeArgs args, db::DbHandle& db) {
  return with_connection(db, [&](db::Connection&) -> CommandResult {
    return json::Value(areas::is_plan_available_somewhere(args.plan_code));
  });
}

}  // namespace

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
