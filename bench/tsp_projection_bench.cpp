// The TSP balance projection: one projection of 10 to 120 years on flat pay growth
// (its cost should rise linearly with the years: pay is carried forward, not regrown
// from the basic pay every year), a 40-year projection alone, and 20 what-if
// scenarios over a 40-year baseline. A participant aged 40 in a lifecycle fund and
// the C fund, with catch-up and the Roth mandate in play from age 50.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "services/calculations/tsp/projection.hpp"
#include "services/calculations/tsp/scenarios.hpp"

namespace {

using namespace tobrink::services::calculations::tsp;

ProjectionInput participant(int years) {
  ProjectionInput in;
  in.as_of_date = "2026-02-01";
  in.birth_date = "1986-05-01";
  in.retirement_date = std::to_string(2026 + years) + "-06-30";
  in.current_balance_cents = 8'500'000;
  in.allocation_c = 0.3;
  in.allocation_l_funds[LFund::l2055] = 0.7;
  in.annual_basic_pay_cents = 12'000'000;
  in.annual_contribution_growth_rate = 0.025;
  in.current_years_of_service = 6;
  in.employee_contribution_fraction = 0.15;
  in.roth_fraction = 0.4;
  in.prior_year_fica_wages_cents = 16'000'000;
  return in;
}

void BM_ProjectionByYears(benchmark::State& state) {
  const ProjectionInput in = participant(static_cast<int>(state.range(0)) - 1);
  for (auto _ : state) benchmark::DoNotOptimize(compute_balance_projection(in));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ProjectionByYears)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Arg(120)->Complexity(benchmark::oN);

void BM_Projection40Years(benchmark::State& state) {
  const ProjectionInput in = participant(39);
  for (auto _ : state) benchmark::DoNotOptimize(compute_balance_projection(in));
}
BENCHMARK(BM_Projection40Years);

void BM_Scenarios20Of40Years(benchmark::State& state) {
  const ProjectionInput baseline = participant(39);
  std::vector<TspScenario> scenarios;
  for (int i = 0; i < 20; ++i)
    scenarios.push_back({"s" + std::to_string(i), 2'500 * i, 26, i % 2 ? std::optional<double>(0.05 * i) : std::nullopt});
  for (auto _ : state) benchmark::DoNotOptimize(run_scenarios(baseline, scenarios));
}
BENCHMARK(BM_Scenarios20Of40Years);

}  // namespace
