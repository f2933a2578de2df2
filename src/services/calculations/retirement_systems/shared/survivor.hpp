// Survivor annuity reductions: turns a survivor election into the annual reduction of
// the retiree's annuity, the annuity after it, and (when the reduction is not zero) a
// ReductionEntry, with the two explanation steps and the warnings that go with it.
// Each engine passes its rule family:
//   FERS (FERS, FERS special provisions, FSPS): full 10 % / survivor 50 %, partial
//     5 % / 25 % of the self-only annuity.
//   CSRS (CSRS, CSRS special provisions): 2.5 % of the first $3,600 plus 10 % of the
//     rest of the base (full: the self-only annuity; partial: the chosen base, half by
//     default); survivor 55 % of the base.
//   Insurable interest, both families: 10 % plus 5 % for each full 5 years the
//     beneficiary is younger, at most 40 %; the beneficiary receives 55 % of the
//     reduced annuity (5 U.S.C. § 8339(k) for CSRS, § 8420 for FERS).
// Percentages go through money_mul_rate (half to even to the cent).
// Pure; never fails (problems become warnings); safe on any thread.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "services/calculations/citation.hpp"
#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {

enum class SurvivorRuleFamily { csrs, fers };

struct SurvivorReductionResult {
  Money survivor_reduction = 0;  // 0 when nothing is elected
  Money reduced_annual = 0;      // self-only annual − survivor reduction
  std::optional<ReductionEntry> reduction;  // only when the reduction is not 0
  std::vector<CalcStep> steps;              // none, or the reduction step and the reduced-annuity step
  std::vector<CalcWarning> warnings;        // none, or one
};

SurvivorReductionResult compute_survivor_reduction(const std::optional<SurvivorElection>& election,
                                                   Money self_only_annual, std::string_view retiree_birth_date,
                                                   SurvivorRuleFamily family);

// 0 for a base of 0 or less; 2.5 % up to 360,000 cents; else 9,000 cents + 10 % of the rest.
Money csrs_tiered_reduction(Money base);

// The FERS full/partial branch on its own.
SurvivorReductionResult fers_survivor_reduction(Money self_only_annual, bool full);

Citation csrs_survivor_citation();
Citation fers_survivor_citation();
// The insurable-interest citation of a family (§ 8339(k) or § 8420).
Citation insurable_interest_citation(SurvivorRuleFamily family);

// Whole years by which the beneficiary is younger (negative when older); 0 when either
// date does not read.
int64_t insurable_interest_age_delta(std::string_view retiree_birth_date, std::string_view beneficiary_birth_date);
// 1,000 + 500 × floor(max(0, delta) / 5) basis points, at most 4,000.
int64_t insurable_interest_rate_bps(int64_t age_delta);

inline constexpr std::string_view kInsurableInterestNeedsBirthDate =
    "Insurable-interest survivor election requires beneficiaryBirthDate. Defaulting to no reduction.";

}  // namespace tobrink::services::calculations::retirement_systems::shared
