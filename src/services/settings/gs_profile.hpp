// The GS profile settings: the wire form of GsProfile, its validation and save (with
// the refresh of the stored salary when the TSP profile derives it from the GS
// position), the salary lookup for a later year, and the locality picker's list.
// The database routines run on the caller's connection (the caller holds dbHandle);
// the rest is pure apart from reading the local date. Safe on any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "core/status.hpp"

namespace tobrink::services::settings {

using calculations::federal_pay::GsProfile;

// {"gsGrade","gsStep","localityPay","gsStepAnchorDate"}, null for an absent field; also
// read from an array of the four in that order. Texts are kept exactly as sent.
json::Value gs_profile_to_json(const GsProfile& profile);
json::Status read_gs_profile(json::Input in, GsProfile& out);

// The first invalid present field, in the order grade, step, anchor date; the
// locality is not checked.
core::Result<void> validate_gs_profile(const GsProfile& profile);

// Validates, upserts all four columns (absent ones as NULL) and, with grade, step
// and locality present, refreshes annual_salary and annual_salary_cents from the pay
// table when the TSP profile says the salary is GS-derived. The refresh is best
// effort: its failures are ignored.
core::Result<void> save_gs_profile(db::Connection& conn, int64_t user_id, const GsProfile& profile);

// Whether the user's TSP profile takes the salary from the GS position.
bool salary_is_gs_derived(db::Connection& conn, int64_t user_id);

// The 2026 table salary of grade, step and locality (0 when unpriced), grown by 2.2 %
// a year for years after 2026, rounded half away from zero into 0..4294967295. No
// year: the current local calendar year.
uint32_t gs_salary_lookup(std::string_view grade, uint32_t step, std::string_view locality, std::optional<int32_t> year);

struct LocalityEntry {
  std::string code;
  std::string label;  // "" when the pay table has no area of the code
};

// The 58 locality-pay areas of the picker, by code.
std::vector<LocalityEntry> list_localities();
json::Value to_json(const LocalityEntry& entry);

}  // namespace tobrink::services::settings
