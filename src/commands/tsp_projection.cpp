// tsp_project_balance and tsp_project_scenarios: the TSP balance projection in front
// of the pages. tsp_project_balance draws the yearly pay from the stored GS profile
// when the caller sends no salary schedule, releases dbHandle before projecting, and
// serialises the projections of one user through `locks`. tsp_project_scenarios
// touches no shared state.
#include <mutex>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "services/calculations/tsp/projection.hpp"
#include "services/calculations/tsp/scenarios.hpp"
#include "services/retirement_inputs/federal_facts.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace tsp = services::calculations::tsp;
namespace fp = services::calculations::federal_pay;
using services::money::Money;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::tsp_projection";
constexpr UserLookup kUser{kTarget, "tsp_project_balance: user resolve failed"};
// Only logged, not sent to the page: a failed schedule build does not fail the projection.
constexpr const char* kScheduleFailed = "GS schedule build failed; using flat growth";
// Amounts that outgrow 128-bit arithmetic or the 64-bit cents of the reply.
constexpr const char* kOutOfRange = "projection amounts exceed the supported range";

// Money to the reply's 64-bit cents; `fits` turns false when one does not.
struct Cents {
  // Starts true and is not set back, so one Cents object shared by a whole reply remembers a
  // misfit anywhere in it.
  bool fits = true;
  int64_t operator()(Money m) {
    // The test comes before the cast because Money is wider than 64 bits and a cast would drop the
    // upper part. 9223372036854775807 still passes; one more gives 0 and clears fits. That 0 only
    // fills the field until the reply is refused.
    if (m > INT64_MAX || m < INT64_MIN) {
      fits = false;
      return 0;
    }
    return static_cast<int64_t>(m);
  }
};

// Takes the caller's Cents by reference, so a misfit in any year reaches the check in
// balance_reply. A copy would lose it.
json::Value year_json(const tsp::ProjectionYear& y, Cents& cents) {
  return json::ObjectWriter{}
      .field("year", y.year)
      .field("ageAtYearEnd", y.age_at_year_end)
      .field("yearsOfServiceAtYearStart", y.years_of_service_at_year_start)
      .field("beginBalanceCents", cents(y.begin_balance_cents))
      .field("weightedReturn", y.weighted_return)
      .field("growthCents", cents(y.growth_cents))
      .field("employeeContributionCents", cents(y.employee_contribution_cents))
      .field("employeeContributionTraditionalCents", cents(y.employee_contribution_traditional_cents))
      .field("employeeContributionRothCents", cents(y.employee_contribution_roth_cents))
      .field("agencyAutomaticCents", cents(y.agency_automatic_cents))
      .field("agencyMatchCents", cents(y.agency_match_cents))
      .field("agencyTotalCents", cents(y.agency_total_cents))
      .field("totalAnnualAdditionsCents", cents(y.total_annual_additions_cents))
      .field("endBalanceCents", cents(y.end_balance_cents))
      .done();
}

json::Value warning_json(const tsp::ProjectionWarning& w) {
  // The citation itself is optional, so its url is lifted into an optional of its own. Without a
  // citation, citationUrl is left out of the object, as year is for a warning that has none.
  std::optional<std::string> url;
  if (w.citation) url = w.citation->url;
  return json::ObjectWriter{}
      .field("code", w.code)
      .field_if_present("year", w.year)
      .field("message", w.message)
      .field_if_present("citationUrl", url)
      .done();
}

CommandResult balance_reply(const tsp::ProjectionResult& r) {
  // One converter serves the yearly rows and the totals, so a single test at the end covers every
  // amount.
  Cents cents;
  json::Value warnings = json::Value::array();
  for (const auto& w : r.warnings) warnings.push_back(warning_json(w));
  json::Value years = json::Value::array();
  for (const auto& y : r.years) years.push_back(year_json(y, cents));
  json::Value reply = json::ObjectWriter{}
                          .field("projectedBalanceCents", cents(r.projected_balance_cents))
                          .field("projectedBalanceVestedCents", cents(r.vested_cents))
                          .field("projectedBalanceUnvestedCents", cents(r.unvested_cents))
                          .field("averageWeightedReturn", r.average_weighted_return)
                          .field("mode", r.return_mode)
                          .field("projectionWarningLanguage", r.warning_language)
                          .field("warnings", warnings)
                          .field("yearlyBreakdown", years)
                          .done();
  // Has to come after the last conversion. A reply with a misfit holds a 0 in place of a real
  // amount, so the whole reply is dropped for an error.
  if (!cents.fits) return fail(invalid_input(kOutOfRange));
  return reply;
}

CommandResult scenarios_reply(const tsp::ScenariosOutcome& o) {
  Cents cents;
  // The two texts are written with field, not field_if_present, so their keys are part of every
  // scenario; hitContributionLimit and rothMandateTriggered are derived from whether the text
  // exists and cannot disagree with it.
  json::Value list = json::Value::array();
  for (const auto& s : o.scenarios)
    list.push_back(json::ObjectWriter{}
                       .field("name", s.name)
                       .field("projectedBalanceCents", cents(s.result.projected_balance_cents))
                       .field("deltaFromBaselineCents", cents(s.delta_from_baseline_cents))
                       .field("deltaPercent", s.delta_percent)
                       .field("hitContributionLimit", s.contribution_limit_warning.has_value())
                       .field("contributionLimitWarning", s.contribution_limit_warning)
                       .field("rothMandateTriggered", s.roth_mandate_note.has_value())
                       .field("rothMandateNote", s.roth_mandate_note)
                       .done());
  json::Value reply = json::ObjectWriter{}
                          .field("baselineProjectedBalanceCents", cents(o.baseline.projected_balance_cents))
                          .field("baselineAverageReturn", o.baseline.average_weighted_return)
                          .field("scenarios", list)
                          .done();
  // Covers the baseline balance as well as each scenario's balance and delta.
  if (!cents.fits) return fail(invalid_input(kOutOfRange));
  return reply;
}

// The engine stops on Money overflow; inputs that reach it from a page are answered
// with an error instead. Any other stop is a real fault and goes on.
template <typename Fn>
auto guarded_projection(Fn&& fn) -> std::expected<decltype(fn()), Error> {
  // fn runs inside the try and its value is returned as the expected's success, so callers get
  // either a finished result or an Error.
  try {
    return fn();
  } catch (const ProgrammingError& e) {
    // The two overflow stops are told apart by their text, compared by content. The engine must
    // therefore throw with exactly these shared constants; other wording would pass through as a
    // fault.
    const std::string_view what = e.what();
    // The bare throw passes on the same exception, with its type and message intact.
    if (what != services::money::kMulRateOverflow && what != services::money::kRemainderOverflow) throw;
    return std::unexpected(invalid_input(kOutOfRange));
  }
}

// Works in two stages: the database is read under dbHandle and the findings are left in locals,
// then the projection runs under the user's own lock.
CommandResult tsp_project_balance(tsp::TspProjectBalanceArgs args, db::DbHandle& db, shell::ProjectionLocks& locks) {
  // Filled in by the lambda. The 0 is not used as an id, because a failed with_user returns before
  // the lock lookup.
  int64_t user_id = 0;
  // Stays empty when the caller sent a schedule, when the dates would be refused, or when the load
  // failed. In the last two cases no schedule is added to the input.
  std::optional<std::vector<int64_t>> gs_schedule;
  // Stays true when the facts cannot be loaded or name no retirement system, so missing data
  // leaves the page's setting in force.
  bool agency = true;
  CommandResult read = with_user(db, kUser, [&](db::Connection& conn, int64_t id) -> CommandResult {
    user_id = id;
    // The member's own system decides the agency money, whatever the page sends.
    if (auto facts = services::retirement_inputs::load_federal_facts(conn, user_id); facts && facts->retirement_system)
      agency = !tsp::no_agency_contributions(*facts->retirement_system);
    // Dates that will be refused anyway are not worth a schedule.
    if (!args.salary_schedule_cents && !tsp::projection_dates_error(args)) {
      // Needs conn, so it has to happen here while the lock is held.
      auto schedule = fp::load_gs_salary_schedule(conn, user_id, args.as_of_date, args.retirement_date);
      // A failure is a warning, not an error reply: gs_schedule stays empty and the projection
      // goes on without a stored schedule.
      if (!schedule) log::warn(kTarget, kScheduleFailed, {{"error", fp::debug_text(schedule.error())}});
      else gs_schedule = std::move(*schedule);
    }
    // The empty success only says that the reading is done; the results left through the captured
    // locals.
    return ok();
  });
  // Covers a failed lock or user lookup; user_id is still 0 then.
  if (!read) return read;
  // dbHandle is released: the projection runs without it.

  std::shared_ptr<std::mutex> user_lock = locks.for_user(user_id);
  // Held until the reply is built. user_lock is declared first and so destroyed last, which keeps
  // the mutex alive until it has been unlocked. A second projection of the same user waits here
  // without holding dbHandle.
  std::lock_guard<std::mutex> serialised(*user_lock);

  // Must be read before args is moved into the next call; afterwards the member's state cannot be
  // relied on.
  const bool had_schedule = args.salary_schedule_cents.has_value();
  auto input = tsp::build_projection_input(std::move(args));
  if (!input) return fail(input.error());
  // The caller's own schedule wins. A stored one holds 64-bit cents and is widened to the engine's
  // type first.
  if (!had_schedule && gs_schedule) input->salary_schedule_cents = tsp::widen_cents_list(*gs_schedule);
  // Works in one direction: it can switch agency money off but not on, so a false sent by the page
  // survives a true here.
  if (!agency) input->agency_contributions = false;

  // An amount too large for the engine comes back as an invalid-input error; one that fits the
  // engine but not 64-bit cents is caught later, in balance_reply.
  auto result = guarded_projection([&] { return tsp::compute_balance_projection(*input); });
  if (!result) return fail(result.error());
  return balance_reply(*result);
}

CommandResult tsp_project_scenarios(tsp::TspProjectScenariosArgs args) {
  // Only the baseline member is moved from, so args.scenarios below is still whole.
  auto baseline = tsp::build_projection_input(std::move(args.baseline));
  if (!baseline) return fail(baseline.error());
  // All scenarios are converted before anything is projected, so one bad scenario refuses the call
  // without a partial result.
  auto scenarios = tsp::convert_tsp_scenarios(args.scenarios);
  if (!scenarios) return fail(scenarios.error());
  // One guard spans the baseline and all scenarios: an overflow in any of them fails the whole
  // command.
  auto outcome = guarded_projection([&] { return tsp::run_scenarios(*baseline, *scenarios); });
  if (!outcome) return fail(outcome.error());
  return scenarios_reply(*outcome);
}

}  // namespace

ipc_commands tsp_projection_commands() {
  ipc_commands c;
  // The third descriptor supplies the lock table that tsp_project_balance uses to queue one user's
  // projections; the scenarios command has no State descriptor at all.
  c.push_back(make_command("tsp_project_balance", RunMode::in_place, tsp_project_balance,
                           Arg<tsp::TspProjectBalanceArgs>{"args"}, State<db::DbHandle>{"dbHandle"},
                           State<shell::ProjectionLocks>{"locks"}));
  c.push_back(make_command("tsp_project_scenarios", RunMode::in_place, tsp_project_scenarios,
                           Arg<tsp::TspProjectScenariosArgs>{"args"}));
  return c;
}

}  // namespace tobrink::commands
