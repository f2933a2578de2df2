// The TSP Monte-Carlo simulator on one core: 10,000 paths of 40 years in five funds
// (5,000,000 deviates at most), which runs on the dispatch thread and must keep its
// median under 150 ms, and the largest run the command allows, 10,000 × 100 years.
#include <benchmark/benchmark.h>

#include "services/twin/monte_carlo/simulator.hpp"

namespace {

using namespace tobrink::services::twin::monte_carlo;

void BM_MonteCarlo(benchmark::State& state) {
  MonteCarloInput in;
  in.current_balance_cents = 12'000'000;
  in.years_to_retirement = state.range(0);
  in.fund_allocation = {0.2, 0.2, 0.2, 0.2, 0.2};
  in.contribution_annual_cents = 1'500'000;
  uint64_t seed = 1;
  for (auto _ : state) benchmark::DoNotOptimize(run_tsp_monte_carlo(in, 10'000, seed++));
}
BENCHMARK(BM_MonteCarlo)->Arg(40)->Arg(100)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
