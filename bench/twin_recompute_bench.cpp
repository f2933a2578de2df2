// recompute_twin for a user with every input in place (settings, a 40-year horizon to
// retirement with a GS salary schedule, salary history, TSP profile, FEHB, Social
// Security) on an opened SQLCipher database. The recompute holds dbHandle on the
// dispatch thread, so its median must stay under 20 ms. Two cases: the same day with
// unchanged data (the stored snapshot is reused) and a new day each time (a snapshot
// is inserted and the history pruned to ten).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "commands/db_session.hpp"
#include "core/clock.hpp"
#include "db/local_user.hpp"
#include "services/twin/orchestrator.hpp"
#include "program_fixture.hpp"

namespace {

using namespace tobrink;

using bench::must;

struct Fixture : bench::ProgramFixture {
  int64_t user = 0;

  Fixture() {
    must(h.call("db_open").ok, "open");
    auto guard = db::lock_db_handle(*db);
    must(guard && **guard, "lock");
    db::Connection& c = ***guard;
    auto id = db::get_or_create_user(c);
    must(id.has_value(), "user");
    user = *id;
    auto exec = [&](std::string_view sql) { must(c.execute(sql, {user}).has_value(), "seed"); };
    exec("INSERT OR IGNORE INTO user_settings (user_id) VALUES (?1)");
    exec("UPDATE user_settings SET birth_date = '2004-03-15', planned_retirement_age = 62, life_expectancy_age = 90, "
         "discount_rate_real_annual = 0.025, ss_pia_fra_monthly = 2450, ss_pia_as_of = '2026-01-10', "
         "fehb_enrollment_start = '2026-01-01', fehb_biweekly_premium_cents = 18500, fers_start_date = '2024-06-02', "
         "annual_salary = 68000, sick_leave_hours = 240, military_service_years = 2, msb_completed = 1, "
         "fers_category = 'regular', gs_grade = 'GS-9', gs_step = 2, locality_pay = 'DCB', "
         "gs_step_anchor_date = '2025-06-01' WHERE user_id = ?1");
    exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES "
         "(?1, '2024-06-02', '2025-05-31', 6200000), (?1, '2025-06-01', 'current', 6800000)");
    exec("INSERT INTO user_tsp_profile (user_id, balance_c_cents, allocation_l_funds_json, roth_fraction, "
         "user_specified_return_json) VALUES (?1, 2150000, '{\"L2065\":1.0}', 0.3, "
         "'{\"system\":\"FERS\",\"currentYos\":1.8,\"empPct\":7,\"salarySource\":\"gs_derived\"}')");
  }
  ~Fixture() { h.call("db_close"); }
};

void run(benchmark::State& state, bool new_day) {
  Fixture f;
  using namespace std::chrono;
  const sys_days first{year(2026) / 3 / 1};
  int day = 0;
  for (auto _ : state) {
    if (new_day) core::set_fixed_now(first + days(day++) + hours(9));
    else core::set_fixed_now(first + hours(9) + seconds(day++ % 3600));
    auto guard = db::lock_db_handle(*f.db);
    auto snapshot = services::twin::recompute_twin(***guard, f.user, {});
    if (!snapshot) state.SkipWithError(snapshot.error().message().c_str());
    else if (snapshot->partial) state.SkipWithError(services::twin::write_twin_outputs_json(snapshot->outputs).c_str());
    benchmark::DoNotOptimize(snapshot);
  }
  core::set_fixed_now(std::nullopt);
}

void BM_RecomputeTwinSameDay(benchmark::State& state) { run(state, false); }
void BM_RecomputeTwinNewDay(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_RecomputeTwinSameDay)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecomputeTwinNewDay)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
