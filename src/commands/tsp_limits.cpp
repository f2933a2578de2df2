// tsp_get_contribution_limits: the IRS deferral and catch-up limits of a tax year for an
// age at the end of that year. Pure computation; no database.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "services/calculations/tsp/contribution_limits.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

CommandResult tsp_get_contribution_limits(int32_t year, uint32_t age_at_end_of_year) {
  auto limits = services::calculations::tsp::contribution_limits(year, age_at_end_of_year);
  if (!limits) return fail(limits.error());
  return ok(*limits);
}

}  // namespace

ipc_commands tsp_limits_commands() {
  ipc_commands c;
  // The integer readers refuse non-integers and values outside i32 / u32 with the
  // framework's argument error, so a negative age never reaches the handler.
  c.push_back(make_command("tsp_get_contribution_limits", RunMode::in_place, tsp_get_contribution_limits,
                           Arg<int32_t>{"year"}, Arg<uint32_t>{"ageAtEndOfYear"}));
  return c;
}

}  // namespace tobrink::commands
