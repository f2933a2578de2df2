// load_twin_inputs gathers one user's TwinInputs for a computation at one snapshot
// time: the user settings (with their defaults: life expectancy 87, real discount rate
// 0.03), the TSP profile and balance, the projected GS salary schedule up to the
// planned retirement date, the five-year FEHB rule, and the salary history (or one
// entry synthesized from the stored FERS start date and salary). It reads only.
// Secondary lookups that fail (a profile row that does not read, the salary
// schedule) count as not known; only the primary statements and the salary-history
// loader fail the load. Runs on the caller's locked connection.
#pragma once
#include <cstdint>
#include <expected>
#include <string_view>

#include "db/connection.hpp"
#include "services/twin/error.hpp"
#include "services/twin/records.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kSynthesizedSalaryNote = "Synthesized from Financial Profile.";
inline constexpr const char* kSynthesizedSalaryCreatedAt = "1970-01-01T00:00:00Z";

core::Result<TwinInputs> load_twin_inputs(db::Connection& conn, int64_t user_id,
                                                      std::string_view snapshot_time);

}  // namespace tobrink::services::twin
