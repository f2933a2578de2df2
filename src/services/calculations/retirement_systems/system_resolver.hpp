// The civilian retirement system resolver: suggests the system that covers an
// employee from the hire date, the breaks in service, counts of earlier creditable
// service and a Foreign Service flag; an explicit override wins. It also checks the
// special category against the family of the suggested base system and falls back to
// "regular", with a warning, where that family has no engine for the category. A note
// tells the user how far to trust the suggestion.
//
// Hire dates are compared with fixed dates as text, byte by byte, after a shape test.
// Employees first hired in 1984–1986 resolve to FERS (they were moved there unless
// they had five years of creditable service before 1987); CSRS Offset only when
// `years_before_1987` says five or more.
//
// Pure; never fails; safe on any thread.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/calculations/citation.hpp"
#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/retirement_types.hpp"

namespace tobrink::services::calculations::retirement_systems {

struct ResolverInput {
  std::string_view hire_date;
  SpecialCategory category = SpecialCategory::regular;
  std::span<const BreakInServiceArg> breaks;
  std::optional<double> years_before_2013;  // creditable service before 2013
  std::optional<double> years_before_2014;  // creditable service before 2014
  std::optional<double> years_before_1987;  // creditable service before 1987 (1984–1986 hires)
  bool foreign_service = false;
  std::optional<RetirementSystem> system_override;
};

struct ResolverWarning {
  std::string message;
  std::optional<Citation> citation;
};

struct ResolvedSystem {
  RetirementSystem system = RetirementSystem::fers_frae;
  SpecialCategory category = SpecialCategory::regular;  // the input's, or "regular" after a fallback
  std::optional<std::string> note;
  std::vector<ResolverWarning> warnings;  // at most one: the category fallback
};

ResolvedSystem resolve_retirement_system(const ResolverInput& input);

// Whether any break ending on or after 1984-01-01 lasts more than 365 days (end day
// number minus start day number). Unreadable or reversed breaks never qualify.
bool has_qualifying_break(std::span<const BreakInServiceArg> breaks);

// The notes, word for word.
inline constexpr std::string_view kMalformedHireNote =
    "Hire date is missing or malformed — defaulting to FERS_FRAE. Verify against HR records.";
inline constexpr std::string_view kCsrsNote =
    "CSRS suggestion based on hire date alone; verify break-in-service history with HR.";
inline constexpr std::string_view kCsrsOffsetNote =
    "CSRS Offset suggestion is low-confidence — verify against HR Coverage Code records (CSRS Interim history is "
    "hard to infer).";
inline constexpr std::string_view kNoRuleNote =
    "No coverage rule matched; defaulting to FERS_FRAE. Verify against HR records.";
inline constexpr std::string_view kRaeByPriorServiceNote =
    "FERS-RAE: hired in 2014 or later with 5 or more years of creditable service by 2013-12-31 but fewer than 5 "
    "by 2012-12-31 (5 U.S.C. § 8401(36), (38)).";
inline constexpr std::string_view kFsrdsNote =
    "Foreign Service pre-1984 hire — FSRDS (legacy). FSRDS Offset coverage requires explicit declaration.";
inline constexpr std::string_view kFspsNote =
    "Foreign Service post-1983 hire — FSPS tier derived from hire date. Confirm against State GTM records.";
// A 1984–1986 hire without a count of service before 1987.
inline constexpr std::string_view kInterimToFersNote =
    "Hired 1984–1986: employees with fewer than 5 years of creditable service before 1987 were moved to FERS. "
    "If you had 5 or more years before 1987, your coverage is CSRS Offset — verify against HR records.";

inline constexpr std::string_view kCsrsCategoryStatute = "5 U.S.C. § 8412(d); 2 U.S.C. § 1946 (Capitol Police)";
inline constexpr std::string_view kFersSpecialOtherNoCsrsMessage =
    "FERS Special is a FERS-only coverage with no CSRS analog. Pick a specific CSRS Special role (LEO/FF/ATC/CBPO/NMC) "
    "if applicable, or proceed under regular CSRS.";

}  // namespace tobrink::services::calculations::retirement_systems
