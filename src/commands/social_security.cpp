// The user's Social Security estimates from their statement (at 62, and at full
// retirement age when entered): read them, and save them with their mirror in the
// settings row (both kept by the social security store). The save refuses a figure
// that is not finite, negative or above the cap.
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/json/read.hpp"
#include "services/social_security/estimates.hpp"

namespace tobrink::commands {

using namespace shell::ipc;

namespace {

using Form = json::ObjectReader::Form;

// Reads and saves one user's pair of estimates, each figure optional. A save first runs both
// figures through figure_problem and only then enters with_user, so refused input never reaches
// the database. Database failures in either direction go through failed, which logs the cause and
// answers with an error.
constexpr const char* kTarget = "tobrink_lib::commands::social_security_estimates";
constexpr UserLookup kGetUser{kTarget, "social_security_estimates_get: user resolve failed"};
constexpr const char* kGetQueryFailed = "social_security_estimates_get: query failed";
constexpr UserLookup kSaveUser{kTarget, "social_security_estimates_save: user resolve failed"};
constexpr const char* kSaveUpsertFailed = "social_security_estimates_save: upsert failed";
// The cap itself is allowed: 200000 passes, 200000.01 is refused.
constexpr double kPiaCap = 200000.0;
using services::social_security::SocialSecurityEstimatesDto;

// The figures sit one level down, under the key estimates, and not at the top of the arguments.
struct SocialSecurityEstimatesSaveArgs {
  SocialSecurityEstimatesDto estimates;
};
constexpr auto social_security_estimates_save_fields = [](auto& a, auto& f) { f.required("estimates", a.estimates); };
json::Status from_json(json::Input in, SocialSecurityEstimatesSaveArgs& out) {
  return json::read_fields(in, out, "SocialSecurityEstimatesSaveArgs", social_security_estimates_save_fields,
                           Form::object_or_array);
}

CommandResult failed(const char* message, const std::string& cause) { return fail(logged(kTarget, message, cause)); }

CommandResult social_security_estimates_get(db::DbHandle& db) {
  return with_user(db, kGetUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto row = services::social_security::read_estimates(conn, user);
    if (!row) return failed(kGetQueryFailed, row.error().detail);
    // A user with no saved row gets a default-built record and not an error, so the caller handles
    // one shape in both cases.
    return to_json(row->value_or(SocialSecurityEstimatesDto{}));
  });
}

// The refusal of a figure, or none when it may be stored.
std::optional<Error> figure_problem(const char* name, const std::optional<double>& figure) {
  // An absent figure is accepted, because either estimate may be left out.
  if (!figure) return std::nullopt;
  // Must come before the comparisons: NaN is neither below 0 nor above the cap, so it would pass
  // both of them.
  if (!std::isfinite(*figure)) return invalid_input(fmt::format("{}=not_finite", name));
  // The message carries the name and the value, so -1.5 at 62 gives "pia_at_62_dollars=-1.5". Zero
  // is accepted.
  if (*figure < 0) return invalid_input(fmt::format("{}={}", name, *figure));
  if (*figure > kPiaCap) return invalid_input(fmt::format("{}={}_above_cap", name, *figure));
  return std::nullopt;
}

CommandResult social_security_estimates_save(SocialSecurityEstimatesSaveArgs args, db::DbHandle& db) {
  // The figures are checked in turn and the first bad one ends the call, so only one problem is
  // reported at a time.
  if (auto bad = figure_problem("pia_at_62_dollars", args.estimates.pia_at_62_dollars)) return fail(*bad);
  if (auto bad = figure_problem("pia_at_fra_dollars", args.estimates.pia_at_fra_dollars)) return fail(*bad);
  return with_user(db, kSaveUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto saved = services::social_security::save_estimates(conn, user, args.estimates);
    if (!saved) return failed(kSaveUpsertFailed, saved.error().detail);
    return ok();
  });
}

}  // namespace

ipc_commands social_security_estimates_commands() {
  ipc_commands c;
  c.push_back(make_command("social_security_estimates_get", RunMode::in_place, social_security_estimates_get,
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("social_security_estimates_save", RunMode::in_place, social_security_estimates_save,
                           Arg<SocialSecurityEstimatesSaveArgs>{"args"}, State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
