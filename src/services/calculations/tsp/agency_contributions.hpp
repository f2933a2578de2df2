// The agency's TSP contributions for one year of service: the automatic 1 % of basic
// pay, the match on the employee's own deferral (dollar for dollar on the first 3 %,
// fifty cents on the next 2 %), what of it is vested, the explanatory texts and the
// statute citation. FERS and BRS differ in when the 1 % vests (3 and 2 years of
// service) and in when BRS matching starts (month 25 of service).
// Pure functions; safe on any thread.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "services/calculations/citation.hpp"
#include "services/money/money.hpp"

namespace tobrink::services::calculations::tsp {

using money::Money;

// The participant's agency-contribution system (wire texts "FERS", "BRS").
enum class TspSystem { fers, brs };
inline constexpr json::EnumText<TspSystem> kTspSystemTexts[] = {{TspSystem::fers, "FERS"}, {TspSystem::brs, "BRS"}};
constexpr std::span<const json::EnumText<TspSystem>> json_enum_texts(TspSystem) { return kTspSystemTexts; }

// Whether a retirement system's text ("CSRS", "CSRS_OFFSET", "CSRS Offset", "FSRDS",
// "FSRDS_OFFSET") names one whose members receive no agency TSP contributions: only FERS
// (and FSPS) and BRS members do (5 U.S.C. § 8432(c); 22 U.S.C. § 4071).
bool no_agency_contributions(std::string_view retirement_system);

struct AgencyContributionInput {
  Money annual_basic_pay = 0;                   // cents
  double employee_contribution_fraction = 0;  // 0.05 is 5 %; not validated by callers
  double years_of_service = 0;                // at the point in time being evaluated
  TspSystem system = TspSystem::fers;
};

struct AgencyContributions {
  Money missed_match_cents = 0;  // 4 % of pay minus the match paid, never below 0
  double match_fraction_of_max = 0;
  double max_match_rate = 0;  // always 0.04
  double additional_employee_fraction_for_full_match = 0;
  bool below_full_match = false;
  Money automatic_cents = 0;
  Money match_cents = 0;
  Money total_cents = 0;
  Money vested_cents = 0;
  Money unvested_cents = 0;  // only ever the automatic 1 %
  Citation citation;
  std::optional<std::string> vesting_note;       // while the automatic 1 % is unvested
  std::optional<std::string> brs_match_warning;  // while BRS matching has not begun
  bool is_brs = false;
};

// Never fails; only a Money x Rate overflow (beyond any real pay) stops the process.
AgencyContributions compute_agency_contributions(AgencyContributionInput input);

// amount x fraction: the fraction becomes a Rate (x 1,000,000, half away from zero,
// saturating; a non-finite fraction gives 0), then money_mul_rate.
Money money_times_fraction(Money amount, double fraction);

}  // namespace tobrink::services::calculations::tsp
