// The milestones area: reads the birth and FERS start dates, the TSP profile and the
// PSLF payment count under dbHandle, and answers the milestones as of today's UTC
// date. Writes nothing.
#include <chrono>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "services/milestones/milestones.hpp"
#include "services/pslf/store.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/tsp_profile/profile.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace ms = services::milestones;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::milestones";
constexpr UserLookup kUser{kTarget, "milestones: get_or_create_user failed"};
constexpr const char* kDbError = "milestones_compute: db error";

CommandResult milestones_compute(db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    const auto today = std::chrono::floor<std::chrono::days>(core::now());
    auto settings = services::settings::read_service_dates(conn, user);
    if (!settings) return fail(logged(kTarget, kDbError, settings.error().detail));
    // The profile reader never fails: a missing or unreadable row gives the defaults.
    const auto profile = services::tsp_profile::load_tsp_profile_row(conn, user);
    auto payments = services::pslf::read_qualifying_payments(conn, user);
    if (!payments) return fail(logged(kTarget, kDbError, payments.error().detail));

    ms::MilestoneFacts facts;
    facts.birth_date = settings->birth_date ? settings->birth_date : profile.birth_date;
    facts.fers_start_date = settings->fers_start_date;
    facts.tsp_balance_dollars = profile.current_balance_dollars;
    facts.prior_year_fica_dollars = profile.prior_year_fica_dollars;
    if (*payments && **payments >= 0) facts.pslf_payments = **payments;
    return ok(ms::compute_milestones(facts, today));
  });
}

}  // namespace

ipc_commands milestones_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("milestones_compute", RunMode::in_place, milestones_compute, db));
  return c;
}

}  // namespace tobrink::commands
