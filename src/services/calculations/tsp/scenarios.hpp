// The argument records of the TSP projection commands, their validation into a
// ProjectionInput, and the what-if scenarios (an extra contribution per pay period,
// another Roth share) run against a baseline projection.
//
// Validation also keeps outside input within what Money arithmetic carries: dates
// need a readable year in kMinProjectionYear..kMaxProjectionYear, the horizon is at
// most kMaxProjectionHorizonYears, and override rates lie in [-1, 1].
//
// Every error is invalid_input with the reason. Pure functions; safe on any thread.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/status.hpp"
#include "services/calculations/tsp/projection.hpp"

namespace tobrink::services::calculations::tsp {

inline constexpr int32_t kMinProjectionYear = 1900;
inline constexpr int32_t kMaxProjectionYear = 2200;
inline constexpr int32_t kMaxProjectionHorizonYears = 120;

// Lifecycle-fund and core-fund names to numbers, in ascending name order.
using NamedFractions = std::map<std::string, double>;

struct TspAllocationSpec {
  double g = 0, f = 0, c = 0, s = 0, i = 0;
  std::optional<NamedFractions> l_funds;
};
json::Status from_json(json::Input in, TspAllocationSpec& out);

struct ForwardReturnOverridesSpec {
  std::optional<NamedFractions> core;
  std::optional<NamedFractions> l_funds;
};
json::Status from_json(json::Input in, ForwardReturnOverridesSpec& out);

struct TspProjectBalanceArgs {
  std::string as_of_date;
  std::string birth_date;
  std::string retirement_date;
  std::optional<std::string> separation_date;
  int64_t current_balance_cents = 0;
  TspAllocationSpec current_allocation;
  std::string system;
  double current_years_of_service = 0;
  double employee_contribution_fraction = 0;
  int64_t annual_basic_pay_cents = 0;
  double roth_fraction = 0;
  std::optional<int64_t> prior_year_fica_wages_cents;
  std::optional<double> annual_contribution_growth_rate;
  std::optional<std::vector<int64_t>> salary_schedule_cents;
  std::optional<std::string> mode;
  std::optional<ForwardReturnOverridesSpec> user_specified_returns;
};
json::Status from_json(json::Input in, TspProjectBalanceArgs& out);

struct TspScenarioInput {
  std::string name;
  std::optional<double> extra_contribution_per_pay_period_dollars;
  std::optional<uint32_t> pay_periods_per_year;  // none: 26
  std::optional<double> roth_fraction_override;
};
json::Status from_json(json::Input in, TspScenarioInput& out);

struct TspProjectScenariosArgs {
  TspProjectBalanceArgs baseline;
  std::vector<TspScenarioInput> scenarios;
};
json::Status from_json(json::Input in, TspProjectScenariosArgs& out);

// Validates and converts, the first failure ending the call: the three dates present,
// the allocation fractions, the lifecycle funds, the mode, the system, the return
// overrides, then the years of the dates and the horizon.
core::Result<ProjectionInput> build_projection_input(TspProjectBalanceArgs args);

// The error of the date checks alone (years and horizon), for callers that want to
// know before doing work for a projection that will be refused.
std::optional<core::Status> projection_dates_error(const TspProjectBalanceArgs& args);

// "LIncome", "L Income", "L_INCOME"; "L2050", "L 2050", "L_2050" and the like for the
// target years 2030 to 2075. Exact and case-sensitive.
core::Result<LFund> parse_l_fund_target(std::string_view name);

// Finite and within [0, 1], else the error naming `label`.
core::Result<void> check_unit_fraction(std::string_view label, double value);

std::vector<Money> widen_cents_list(const std::vector<int64_t>& cents);

struct TspScenario {
  std::string name;
  int64_t extra_cents_per_pay_period = 0;
  uint32_t pay_periods_per_year = 26;
  std::optional<double> roth_fraction_override;
};

// In input order, stopping at the first invalid scenario.
core::Result<std::vector<TspScenario>> convert_tsp_scenarios(const std::vector<TspScenarioInput>& inputs);

// The baseline's input changed as the scenario says.
ProjectionInput scenario_input(const ProjectionInput& baseline, const TspScenario& scenario);

struct ScenarioOutcome {
  std::string name;
  ProjectionResult result;
  Money delta_from_baseline_cents = 0;
  double delta_percent = 0;  // a fraction of the baseline balance; 0 below 1 cent
  std::optional<std::string> contribution_limit_warning;  // first 402(g) or 415(c) warning
  std::optional<std::string> roth_mandate_note;
};

struct ScenariosOutcome {
  ProjectionResult baseline;
  std::vector<ScenarioOutcome> scenarios;
};

// Projects the baseline and then each scenario in turn.
ScenariosOutcome run_scenarios(const ProjectionInput& baseline, const std::vector<TspScenario>& scenarios);

}  // namespace tobrink::services::calculations::tsp
