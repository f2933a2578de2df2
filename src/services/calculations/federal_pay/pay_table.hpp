// The 2026 General Schedule pay table: the base schedule "GS" (15 grades by 10 steps)
// and one schedule per locality-pay area, with the areas' codes and labels.
//
// The table text is generated at build time (tools/gs_table/) and compiled in; the
// first lookup parses it once into an in-memory table that stays until exit. Any
// thread may call the lookups: the first call builds under a once-only guard, later
// calls read the shared table without locking. Lookups never fail; a damaged table
// text stops the process (ProgrammingError) on the first call.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::services::calculations::federal_pay {

// The whole table as compiled in: one line of compact JSON.
std::string_view gs_2026_table_text();

struct LocalityArea {
  std::string code;
  std::string label;
};

// Row g - 1 holds grade GS-g, column s - 1 holds step s; whole dollars a year.
using GsGrid = std::array<std::array<uint32_t, 10>, 15>;

struct GsPayTable {
  std::map<std::string, LocalityArea, std::less<>> locality_areas;  // by code
  std::map<std::string, GsGrid, std::less<>> table;                 // by schedule code ("GS" and every area)
};

// The built table (built on first use).
const GsPayTable& gs_pay_table();

// Builds a table from table text; damaged text throws ProgrammingError with the texts
// below. gs_pay_table() calls it once with the compiled-in text.
GsPayTable build_gs_pay_table(std::string_view text);

// The 2026 annual salary in whole dollars. None for a step outside 1..10 or a grade
// label parse_gs_grade_label rejects; the locality is canonicalised first, so an
// unknown code gives the "Rest of U.S." salary.
std::optional<uint32_t> gs_annual_salary(std::string_view grade_label, uint32_t step, std::string_view locality_code);

// A table area code as given (exact, case-sensitive); otherwise "NYC" -> "NY",
// "DC" -> "DCB", and anything else (also "GS" and "REST") -> "RUS". The text lives
// until the program exits.
std::string_view canonical_locality_code(std::string_view code);

// The label of the canonical area of code ("Rest of U.S." for unknown codes).
std::optional<std::string_view> locality_label(std::string_view code);

// "GS-" + optional "+" + decimal digits (leading zeros allowed) of 1..15 -> row 0..14.
std::optional<uint32_t> parse_gs_grade_label(std::string_view label);

// Stop texts of the one-time build.
inline constexpr std::string_view kTableParseFailure =
    "Tobrink: gs_2026_table.json failed to parse \xE2\x80\x94 corrupt build artifact";

}  // namespace tobrink::services::calculations::federal_pay
