// IRS limits on what a TSP participant may defer in a tax year: the IRC 402(g)
// elective-deferral limit plus the IRC 414(v) catch-up that the age at the end of the
// year allows (standard from 50, the SECURE 2.0 band for ages 60-63 from 2025). Built-in tables
// cover the tax years 2024-2026; adding a row is how a further year becomes available.
// Pure functions; safe on any thread.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"

namespace tobrink::services::calculations::tsp {

enum class CatchupClass { none, standard, super };
inline constexpr json::EnumText<CatchupClass> kCatchupClassTexts[] = {
    {CatchupClass::none, "none"}, {CatchupClass::standard, "standard"}, {CatchupClass::super, "super"}};
constexpr std::span<const json::EnumText<CatchupClass>> json_enum_texts(CatchupClass) { return kCatchupClassTexts; }

// "none" under 50, "super" at 60..63, "standard" otherwise (by age alone; a tax year
// before 2025 has no super band).
CatchupClass catchup_class(uint32_t age_at_end_of_year);

// IRC 414(v)(7): from this tax year, the catch-up of a participant whose FICA wages of
// the year before exceeded the threshold must be Roth.
inline constexpr int32_t kRothCatchupFirstYear = 2026;
inline constexpr int64_t kRothCatchupWageThresholdCents = 15'000'000;

struct ContributionLimits {
  int64_t elective_deferral_cents = 0;
  int64_t catchup_cents = 0;
  int64_t total_allowed_cents = 0;
  CatchupClass catchup_type = CatchupClass::none;
  uint32_t age_at_end_of_year = 0;
  std::string catchup_classification;
};

// The limits of a tax year for an age, or the refusal, whose wire texts are
// "invalid_input:year <y> is out of range" (outside 1900..2100),
// "invalid_input:ageAtEndOfYear <a> is out of range" (131 or more),
// "pending_irs_notice:<y>" (a year without a table row). Checked in that order.
core::Result<ContributionLimits> contribution_limits(int32_t year, uint32_t age_at_end_of_year);

json::Value to_json(const ContributionLimits& limits);

}  // namespace tobrink::services::calculations::tsp
