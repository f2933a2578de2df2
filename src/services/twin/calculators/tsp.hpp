// The twin's TSP component: the balance projected to the planned retirement date, brought
// to today's dollars as the Retirement page shows it (so it adds up with the other
// components' present values), by the same balance
// projection the Retirement page runs: with a TSP profile, under its agency system and
// return assumption; without one, at defaults (100 % G Fund, 5 % contribution, FERS,
// historical returns) and marked as reduced fidelity. describe_tsp_allocation names a
// profile's allocation. Pure; safe on any thread.
#pragma once
#include <string>

#include "services/twin/component.hpp"
#include "services/twin/records.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kTspMethodology = "tsp_projection@1.1";
// The inflation the Retirement page takes out of amounts at retirement.
inline constexpr double kInflationAnnual = 0.03;
inline constexpr const char* kTspProjectionOverflow = "tsp.currentBalanceCents:overflow";

struct TspAllocationSummary {
  std::string text;
  double g_pct = 0, f_pct = 0, c_pct = 0, s_pct = 0, i_pct = 0;
  double stock_pct = 0;  // C + S + I
};

TspAllocationSummary describe_tsp_allocation(const TspProfileDto& profile);

ComponentResult compute_tsp_component(const TwinInputs& inputs);

}  // namespace tobrink::services::twin
