// The cash-flow forecast as the page runs it: 40 incomes (biweekly, semi-monthly and
// monthly streams, two of them paid daily on a 1-day custom cadence), 300 bills,
// 1,000 planned events and 40 spending categories, 25 scenario modifications applied,
// then the projection with its JSON reply. Targets: 12 months under 10 ms (median),
// 600 months under 500 ms; the cost should grow linearly with the horizon.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "services/forecast/compute/engine.hpp"
#include "services/forecast/scenario_apply.hpp"

namespace {

namespace fc = tobrink::services::forecast;

fc::ForecastInputs household(int32_t months) {
  fc::ForecastInputs in;
  in.as_of = "2026-01-15";
  in.horizon_months = months;
  in.starting_balance_cents = 2'500'000;
  in.cola_percent = 2.0;
  for (int i = 0; i < 40; ++i) {
    fc::IncomeRecurrence r;
    r.id = fmt::format("inc_{}", i);
    r.name = fmt::format("Income {}", i);
    r.source_type = i % 4 == 0 ? fc::IncomeSourceType::federal_salary : fc::IncomeSourceType::other_salary;
    r.cadence = i < 2 ? fc::IncomeCadence::custom
                      : (i % 3 == 0 ? fc::IncomeCadence::biweekly
                                    : i % 3 == 1 ? fc::IncomeCadence::semi_monthly : fc::IncomeCadence::monthly);
    if (i < 2) r.cadence_custom_days = 1;
    r.expected_net_cents = 50'000 + i * 1'000;
    r.next_expected_date = fmt::format("2026-01-{:02}", 1 + i % 28);
    if (r.cadence == fc::IncomeCadence::biweekly)
      r.federal_metadata = fc::FederalMetadata{.next_step_increase_date = "2026-06-01",
                                               .next_step_increase_delta_cents = 1'500,
                                               .cola_expected_january = true};
    in.incomes.push_back(std::move(r));
  }
  for (int i = 0; i < 300; ++i)
    in.bills.push_back({fmt::format("bill_{}", i), fmt::format("Bill {}", i), i % 2 ? 30 : 7 + i % 20,
                        1'000 + i * 10, fmt::format("2025-12-{:02}", 1 + i % 28), true});
  for (int i = 0; i < 1'000; ++i) {
    fc::PlannedEvent e;
    e.id = fmt::format("pe_{}", i);
    e.name = fmt::format("Event {}", i);
    e.kind = i % 3 ? fc::PlannedEventKind::outflow : fc::PlannedEventKind::inflow;
    e.amount_cents = 10'000 + i;
    e.expected_date = fmt::format("{}-{:02}-{:02}", 2026 + i % 40, 1 + i % 12, 1 + i % 28);
    in.planned_events.push_back(std::move(e));
  }
  for (int i = 0; i < 40; ++i)
    in.variable_spending.push_back({fmt::format("Category {}", i), 10'000, 20'000 + i, 35'000, 6, i % 5 == 0});
  in.goal_contributions = {{"g1", "Emergency", 25'000}};
  return in;
}

std::vector<fc::ScenarioModification> what_if() {
  std::vector<fc::ScenarioModification> m;
  for (int i = 0; i < 5; ++i) m.push_back({fc::DisableRecurringBill{fmt::format("bill_{}", i * 7)}});
  for (int i = 0; i < 5; ++i) m.push_back({fc::AdjustRecurringBill{fmt::format("bill_{}", i * 11), 9'999}});
  for (int i = 0; i < 4; ++i) m.push_back({fc::AdjustIncome{fmt::format("inc_{}", i * 3), 61'000, "2026-02-01"}});
  for (int i = 0; i < 4; ++i)
    m.push_back({fc::AddPlannedEvent{fc::PlannedEventKind::outflow, 40'000, "2026-07-01", "Trip", std::nullopt}});
  for (int i = 0; i < 4; ++i) m.push_back({fc::OverrideVariableSpend{fmt::format("Category {}", i), 30'000}});
  m.push_back({fc::RemovePlannedEvent{"pe_10"}});
  m.push_back({fc::DisableIncome{"inc_39"}});
  m.push_back({fc::Shutdown{"2026-10-01", 30}});
  return m;
}

void BM_ForecastCompute(benchmark::State& state) {
  const auto modifications = what_if();
  const fc::ForecastInputs base = household(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    const fc::ForecastInputs in = fc::apply_scenario(base, modifications);
    auto months = fc::compute::compute_forecast(in);
    std::string reply = fc::compute::forecast_months_text(*months);
    benchmark::DoNotOptimize(reply);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ForecastCompute)
    ->Arg(12)
    ->Arg(120)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
