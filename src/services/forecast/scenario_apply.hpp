// Applying what-if modifications to a copy of the forecast inputs, in list order,
// each to the result of the ones before it, and the ready-made shutdown list. Ids and
// categories match byte for byte and every matching entry changes; a modification
// that matches nothing changes nothing. Pure apart from the random ids of added
// events; safe on any thread.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "services/forecast/inputs.hpp"
#include "services/forecast/scenario.hpp"

namespace tobrink::services::forecast {

ForecastInputs apply_scenario(ForecastInputs base, std::span<const ScenarioModification> modifications);

// The net federal pay that falls due in a shutdown of `days` days from `start_date`
// (its first ten characters): biweekly paydays on each income's 14-day grid,
// semi-monthly and monthly ones by the shutdown's length. 0 when a date does not
// read or the last day leaves the years 0001..9999.
int64_t shutdown_lost_pay(std::span<const IncomeRecurrence> incomes, std::string_view start_date, int64_t days);

// One "shutdown" modification with the start date as given and `days`.
std::vector<ScenarioModification> shutdown_template(const ShutdownTemplateArgs& args);

struct ApplyScenarioArgs {
  ForecastInputs base;
  std::vector<ScenarioModification> modifications;
};
// An object {base, modifications} or the array [base, modifications].
json::Status from_json(json::Input in, ApplyScenarioArgs& out);

}  // namespace tobrink::services::forecast
