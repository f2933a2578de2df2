#include "services/calculations/retirement_systems/shared/survivor.hpp"

#include <algorithm>
#include <string>

#include "core/dates/ymd.hpp"
#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {

using core::dates::leading_ten;
using core::dates::parse_ymd_shape;

namespace {

using money::money_mul_rate;

constexpr money::Rate kRate2_5 = 25'000;
constexpr money::Rate kRate10 = 100'000;
constexpr money::Rate kRate55 = 550'000;

std::string cents(Money m) { return cents_text(m); }
std::string dollars(Money m) { return dollars_text(m); }

SurvivorReductionResult no_reduction(Money self_only) {
  SurvivorReductionResult r;
  r.reduced_annual = self_only;
  return r;
}

std::string_view family_name(SurvivorRuleFamily f) { return f == SurvivorRuleFamily::csrs ? "CSRS" : "FERS"; }

CalcStep reduced_step(std::string label, Money reduced, std::string formula, const Citation& citation) {
  CalcStep s;
  s.kind = StepKind::survivor_reduction;
  s.label = std::move(label);
  s.inputs = {{"reducedAnnualCents", cents(reduced)}};
  s.formula = std::move(formula);
  s.result_annual = reduced;
  s.citation = clone_citation(citation);
  return s;
}

SurvivorReductionResult csrs_branch(const SurvivorElection& e, Money self_only, bool full) {
  const Citation citation = csrs_survivor_citation();
  Money base = self_only;
  if (!full) {
    base = e.partial_base ? *e.partial_base : money::bankers_divide(self_only, 2);
    if (base < 0) base = 0;
    if (base > self_only) base = self_only;
  }
  SurvivorReductionResult r;
  r.survivor_reduction = csrs_tiered_reduction(base);
  r.reduced_annual = self_only - r.survivor_reduction;
  const Money survivor = money_mul_rate(base, kRate55);

  CalcStep first;
  first.kind = StepKind::survivor_reduction;
  first.label = full ? "CSRS survivor election (full) — retiree reduction" : "CSRS survivor election (partial) — retiree reduction";
  first.inputs = {{"selfOnlyCents", cents(self_only)}, {"partialBaseCents", cents(base)}};
  first.formula = full ? "0.025 × min(self_only, 3,600) + 0.10 × max(0, self_only − 3,600)"
                       : "0.025 × min(partial_base, 3,600) + 0.10 × max(0, partial_base − 3,600)";
  first.result_annual = r.survivor_reduction;
  first.citation = clone_citation(citation);
  first.notes = (full ? "Survivor annuity = 55% × self-only = $" : "Survivor annuity = 55% × partial_base = $") +
                dollars(survivor) + "/yr";
  r.steps.push_back(std::move(first));
  r.steps.push_back(reduced_step(full ? "CSRS self-only after survivor reduction"
                                      : "CSRS self-only after partial-survivor reduction",
                                 r.reduced_annual, "self_only − survivor_reduction", citation));
  if (r.survivor_reduction != 0) {
    std::string description =
        full ? "CSRS full survivor election: 2.5% × first $3,600 + 10% × remainder of self-only annuity. Survivor "
               "receives 55% × self-only."
             : "CSRS partial survivor election (base $" + dollars(base) +
                   "): tiered formula on partial base. Survivor receives 55% × partial_base.";
    r.reduction = ReductionEntry{ReductionKind::survivor_csrs, r.survivor_reduction, clone_citation(citation),
                                 std::move(description)};
  }
  return r;
}

SurvivorReductionResult insurable_interest_branch(const SurvivorElection& e, Money self_only,
                                                  std::string_view retiree_birth_date, SurvivorRuleFamily family) {
  const Citation citation = insurable_interest_citation(family);
  if (!e.beneficiary_birth_date) {
    SurvivorReductionResult r = no_reduction(self_only);
    r.warnings.push_back(
        {WarningCode::deposit_recommended, std::string(kInsurableInterestNeedsBirthDate), clone_citation(citation)});
    return r;
  }
  const int64_t delta = insurable_interest_age_delta(retiree_birth_date, *e.beneficiary_birth_date);
  const int64_t bps = insurable_interest_rate_bps(delta);
  SurvivorReductionResult r;
  r.survivor_reduction = money_mul_rate(self_only, static_cast<money::Rate>(bps) * 100);
  r.reduced_annual = self_only - r.survivor_reduction;
  const Money survivor = money_mul_rate(r.reduced_annual, kRate55);
  const std::string name(family_name(family));
  const std::string_view section = family == SurvivorRuleFamily::csrs ? "8339(k)(2)" : "8420";

  CalcStep first;
  first.kind = StepKind::survivor_reduction;
  first.label = name + " insurable-interest survivor election — age-banded reduction";
  first.inputs = {{"ageDeltaYears", std::to_string(delta)}, {"reductionRateBps", std::to_string(bps)}};
  first.formula = "min(10% + 5% × floor(max(0, ageDelta) / 5), 40%) — 5 USC § " + std::string(section);
  first.result_annual = r.survivor_reduction;
  first.citation = clone_citation(citation);
  first.notes = "Beneficiary receives 55% × reduced retiree annuity = $" + dollars(survivor) + "/yr";
  r.steps.push_back(std::move(first));
  r.steps.push_back(reduced_step(name + " self-only after insurable-interest reduction", r.reduced_annual,
                                 "self_only − insurable_interest_reduction", citation));
  if (r.survivor_reduction != 0)
    r.reduction = ReductionEntry{ReductionKind::insurable_interest, r.survivor_reduction, clone_citation(citation),
                                 "Insurable-interest election: age delta " + std::to_string(delta) + " years → " +
                                     std::to_string(bps / 100) + "% retiree reduction."};
  return r;
}

}  // namespace

Money csrs_tiered_reduction(Money base) {
  if (base <= 0) return 0;
  if (base <= 360'000) return money_mul_rate(base, kRate2_5);
  return 9'000 + money_mul_rate(base - 360'000, kRate10);
}

SurvivorReductionResult fers_survivor_reduction(Money self_only, bool full) {
  const Citation citation = fers_survivor_citation();
  const money::Rate rate = full ? 100'000 : 50'000;
  const money::Rate survivor_rate = full ? 500'000 : 250'000;
  const std::string election = full ? "full (50%)" : "partial (25%)";
  const std::string rate_text = full ? "10" : "5";
  const std::string survivor_text = full ? "50" : "25";

  SurvivorReductionResult r;
  r.survivor_reduction = money_mul_rate(self_only, rate);
  r.reduced_annual = self_only - r.survivor_reduction;
  const Money survivor = money_mul_rate(self_only, survivor_rate);

  CalcStep first;
  first.kind = StepKind::survivor_reduction;
  first.label = "FERS survivor election (" + election + ") — retiree reduction";
  first.inputs = {{"selfOnlyCents", cents(self_only)}, {"reductionRateBps", full ? "1000" : "500"}};
  first.formula = rate_text + "% × self_only";
  first.result_annual = r.survivor_reduction;
  first.citation = clone_citation(citation);
  first.notes = "Survivor annuity = " + survivor_text + "% × self_only = $" + dollars(survivor) + "/yr";
  r.steps.push_back(std::move(first));
  r.steps.push_back(reduced_step("FERS self-only after " + election + " survivor reduction", r.reduced_annual,
                                 "self_only − survivor_reduction", citation));
  if (r.survivor_reduction != 0)
    r.reduction = ReductionEntry{ReductionKind::survivor_fers, r.survivor_reduction, clone_citation(citation),
                                 "FERS " + election + " survivor election: " + rate_text +
                                     "% reduction to retiree's self-only annuity. Survivor receives " + survivor_text +
                                     "%."};
  return r;
}

SurvivorReductionResult compute_survivor_reduction(const std::optional<SurvivorElection>& election, Money self_only,
                                                   std::string_view retiree_birth_date, SurvivorRuleFamily family) {
  if (!election || election->id == SurvivorElectionType::none) return no_reduction(self_only);
  switch (election->id) {
    case SurvivorElectionType::partial:
    case SurvivorElectionType::full: {
      const bool full = election->id == SurvivorElectionType::full;
      if (family == SurvivorRuleFamily::fers) return fers_survivor_reduction(self_only, full);
      return csrs_branch(*election, self_only, full);
    }
    case SurvivorElectionType::insurable_interest:
      return insurable_interest_branch(*election, self_only, retiree_birth_date, family);
    case SurvivorElectionType::none: break;
  }
  return no_reduction(self_only);
}

int64_t insurable_interest_age_delta(std::string_view retiree, std::string_view beneficiary) {
  auto rt = leading_ten(retiree);
  auto bt = leading_ten(beneficiary);
  if (!rt || !bt) return 0;
  auto r = parse_ymd_shape(*rt);
  auto b = parse_ymd_shape(*bt);
  if (!r || !b) return 0;
  int64_t delta = static_cast<int64_t>(b->year) - r->year;
  if (std::pair(b->month, b->day) < std::pair(r->month, r->day)) delta -= 1;
  return delta;
}

int64_t insurable_interest_rate_bps(int64_t age_delta) {
  const int64_t bands = std::max<int64_t>(0, age_delta) / 5;
  return std::min<int64_t>(1'000 + 500 * std::min<int64_t>(bands, 6), 4'000);
}

Citation csrs_survivor_citation() {
  return with_handbook(statute_citation("5 U.S.C. §§ 8339(j), 8341", urls::k5Usc8339), "Chapter 52A",
                       urls::kHandbookChapter52A);
}

Citation fers_survivor_citation() {
  return with_handbook(statute_citation("5 U.S.C. §§ 8419, 8442", urls::k5Usc8419), "Chapter 52B",
                       urls::kHandbookChapter52B);
}

Citation insurable_interest_citation(SurvivorRuleFamily family) {
  return family == SurvivorRuleFamily::csrs
             ? with_handbook(statute_citation("5 U.S.C. § 8339(k)", urls::k5Usc8339), "Chapter 52A")
             : with_handbook(statute_citation("5 U.S.C. § 8420", urls::k5Usc8420), "Chapter 52B");
}

}  // namespace tobrink::services::calculations::retirement_systems::shared
