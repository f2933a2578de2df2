/*
 * Computes the FERS annuity of an employee in a special-provision category by building a rule set
 * that shared::finish_annuity turns into the result. compute_fers_special looks up the category,
 * takes service totals, High-3 and age from shared::prepare_annuity, and tests the special paths
 * with eligibility_of. When they are met, or for a controller at 62, covered_tiers or atc_tiers
 * append the accrual steps whose sum becomes the gross; otherwise fers::fers_rules supplies the
 * whole rule set. Both routes then meet to receive the covered months and the mandatory-separation
 * warnings.
 */
#include "services/calculations/retirement_systems/fers_special/fers_special_annuity.hpp"

#include <algorithm>
#include <string>

#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/fers/fers_annuity.hpp"
#include "services/calculations/retirement_systems/shared/annuity_pipeline.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"

namespace tobrink::services::calculations::retirement_systems::fers_special {

namespace {

using shared::accrue_months;
using shared::AnnuityBasis;
using shared::cents_text;

// One row of kRules. The separation age feeds both the computed date and the warning text, the
// authority and statute go into that warning and its citation, and the name appears in step
// labels. The views point at string literals, so a row owns no text.
struct CategoryRules {
  SpecialCategory category;
  std::string_view name;
  uint32_t separation_age;
  std::string_view authority;
  std::string_view statute;
};

constexpr std::string_view kAgencyHead = "Agency head to age 60; President beyond 60";
constexpr std::string_view k8425b = "5 U.S.C. § 8425(b)";

// A category counts as special when it has a row here; without one, compute_fers_special refuses
// the input. The search stops at the first match, so a second row for the same category would have
// no effect.
constexpr CategoryRules kRules[] = {
    {SpecialCategory::leo, "LEO", 57, kAgencyHead, k8425b},
    {SpecialCategory::firefighter, "Firefighter", 57, kAgencyHead, k8425b},
    {SpecialCategory::atc, "ATC", 56, "Secretary of Transportation to age 61", "5 U.S.C. § 8425(a)"},
    {SpecialCategory::nmc, "NMC", 57, kAgencyHead, k8425b},
    {SpecialCategory::cbpo, "CBPO", 57, kAgencyHead, k8425b},
    {SpecialCategory::capitol_police, "Capitol Police", 57,
     "Capitol Police Board to age 60 (presidential exemption excluded per § 8425(c))", "5 U.S.C. § 8425(c)"},
    {SpecialCategory::scpd, "SCPD", 57,
     "Marshal of the Supreme Court to age 60 (presidential exemption excluded per § 8425(d))", "5 U.S.C. § 8425(d)"},
    {SpecialCategory::fers_special_other, "FERS Special", 57, kAgencyHead, k8425b},
};

// Rates are in millionths: 17'000 / 1'000'000 = 0.017, the 1.7 % of the step labels.
constexpr money::Rate kRate1_7 = 17'000;
constexpr money::Rate kRate1_0 = 10'000;

// The result points into the constant table, so it outlives the call and the caller does not own
// it. Null means no row and must be checked before use.
const CategoryRules* rules_for(SpecialCategory c) {
  for (const auto& r : kRules)
    if (r.category == c) return &r;
  return nullptr;
}

Citation special_formula_citation() {
  return with_handbook(statute_citation("5 U.S.C. § 8415(e)", urls::k5Usc8415), "CSRS/FERS Handbook Chapter 46",
                       urls::kHandbookChapter46);
}

// The braces fill CalcStep by position, so the arguments must keep the order of its fields. A tier
// reaches the gross only through the amount in its step, which compute_fers_special sums later.
CalcStep tier_step(std::string label, std::map<std::string, std::string> inputs, std::string formula, Money amount,
                   Citation citation, std::optional<std::string> notes = std::nullopt) {
  return {StepKind::formula_tier, std::move(label), std::move(inputs), std::move(formula), amount,
          std::move(citation), std::move(notes)};
}

// Takes age in whole years and covered service in months. The 50/20 test runs first, so age 55
// with 310 months is reported under 50/20, while age 48 with 310 months falls through to the path
// without an age.
EligibilityResult eligibility_of(uint32_t age_years, uint32_t covered) {
  // Whole years serve the messages only. The tests compare months, so 239 months read as 19 years
  // and miss the 240-month line.
  const uint32_t covered_years = covered / 12;
  EligibilityResult eligibility;
  if (age_years >= 50 && covered >= 240) {
    eligibility.eligible = true;
    eligibility.used_combination = UsedCombination{50, 20};
  } else if (covered >= 300) {
    eligibility.eligible = true;
    eligibility.used_combination = UsedCombination{std::nullopt, 25};
  } else if (covered < 240) {
    eligibility.reason_if_ineligible = "Insufficient covered service: need 20 years (with age ≥ 50) or 25 years (any "
                                       "age); have " +
                                       std::to_string(covered_years) + " years covered at age " +
                                       std::to_string(age_years) + ".";
  } else {
    // What is left here is an age under 50 with 240 to 299 months; age 49 with 299 months is
    // reported as 24 years.
    eligibility.reason_if_ineligible = "Age below 50 with less than 25 years of covered service: have age " +
                                       std::to_string(age_years) + " and " + std::to_string(covered_years) +
                                       " years covered.";
  }
  return eligibility;
}

// The § 8415(e) tiers on covered service: 1.7 % for the first 20 years, 1.0 % after.
void covered_tiers(Money h3, uint32_t covered, const std::string& name, std::vector<CalcStep>& formula) {
  // With 300 covered months, tier 1 takes 240 and tier 2 takes 60, so a High-3 of $100,000 gives
  // $34,000 + $5,000 a year. Zero covered months add no step.
  const uint32_t tier1 = std::min<uint32_t>(covered, 240);
  if (covered > 0)
    formula.push_back(tier_step("Covered service at 1.7% × High-3 × first 20 years (" + name + ")",
                                {{"tier1Months", std::to_string(tier1)},
                                 {"coveredMonths", std::to_string(covered)},
                                 {"category", name}},
                                "0.017 × high3 × min(coveredMonths, 240) / 12", accrue_months(h3, kRate1_7, tier1),
                                special_formula_citation()));
  if (covered > 240) {
    // The test above keeps this unsigned difference from wrapping; exactly 240 months give no
    // second step.
    const uint32_t tier2 = covered - 240;
    formula.push_back(tier_step("Covered service at 1.0% × High-3 × each year over 20 (" + name + ")",
                                {{"tier2Months", std::to_string(tier2)}},
                                "0.010 × high3 × max(coveredMonths − 240, 0) / 12", accrue_months(h3, kRate1_0, tier2),
                                special_formula_citation()));
  }
}

// Frontline controller service at 1.7 % without the cap, the rest filling the 20 years at 1.7 %.
void atc_tiers(Money h3, uint32_t covered, std::optional<uint32_t> atc_frontline_months,
               std::vector<CalcStep>& formula) {
  // An absent count treats all covered months as frontline, while an explicit 0 treats none as
  // such. The cap at covered keeps covered − frontline below from wrapping.
  const uint32_t frontline = atc_frontline_months ? std::min(*atc_frontline_months, covered) : covered;
  if (frontline > 0) {
    Citation c = with_handbook(
        statute_citation("5 U.S.C. § 8415(f) (ATC: no 20-year cap on 1.7% rate for frontline service)",
                         urls::k5Usc8415),
        "CSRS/FERS Handbook Chapter 46", urls::kHandbookChapter46);
    formula.push_back(tier_step("ATC frontline service at 1.7% (no 20-year cap per § 8415(f))",
                                {{"frontlineMonths", std::to_string(frontline)}, {"high3Cents", cents_text(h3)}},
                                "0.017 × high3 × frontlineMonths / 12", accrue_months(h3, kRate1_7, frontline),
                                std::move(c),
                                "Per § 8415(f), the 20-year cap on the 1.7% rate does NOT apply to frontline ATC "
                                "service."));
  }
  // Frontline months use up the 20 years first, and the floor at 0 avoids an unsigned wrap. With
  // 300 covered and 180 frontline months, slots is 60 and non_frontline 120, so 60 go at 1.7 % and
  // 60 at 1.0 %. With 260 frontline months no slots remain and the other 40 all go at 1.0 %.
  const uint32_t slots = frontline > 240 ? 0 : 240 - frontline;
  const uint32_t non_frontline = covered - frontline;
  const uint32_t n1 = std::min(slots, non_frontline);
  if (n1 > 0)
    formula.push_back(tier_step("ATC non-frontline service at 1.7% (filling toward combined 20-year cap)",
                                {{"nonFrontlineTier1Months", std::to_string(n1)},
                                 {"tier1SlotsUsedByFrontline", std::to_string(frontline)}},
                                "0.017 × high3 × nonFrontlineTier1Months / 12", accrue_months(h3, kRate1_7, n1),
                                special_formula_citation()));
  if (non_frontline > slots) {
    const uint32_t n2 = non_frontline - n1;
    formula.push_back(tier_step("ATC non-frontline service at 1.0% (beyond combined 20-year cap)",
                                {{"nonFrontlineTier2Months", std::to_string(n2)}},
                                "0.010 × high3 × nonFrontlineTier2Months / 12", accrue_months(h3, kRate1_0, n2),
                                special_formula_citation()));
  }
}

}  // namespace

CalcResult<AnnuityResult> compute_fers_special(const RetirementInput& input,
                                               std::optional<uint32_t> covered_service_months,
                                               std::optional<uint32_t> atc_frontline_months) {
  const auto& employee = input.employee;
  // Checked before any calculation, so a category without a row fails here whatever the state of
  // the other input.
  const CategoryRules* category = rules_for(employee.category);
  if (!category)
    return std::unexpected(core::Status::invalid_input("FERS Special engine called with non-special category " +
                                                       std::string(display_name(employee.category))));
  auto basis = shared::prepare_annuity(input);
  if (!basis) return std::unexpected(std::move(basis.error()));

  // Without a caller's count the civilian months stand in, and months of the total beyond them are
  // paid as non-covered. This value stays uncapped; only covered below is limited to the total.
  const uint32_t covered_basis = covered_service_months.value_or(basis->totals.civilian_months);
  const uint32_t age_years = basis->age_years();
  const uint32_t total = basis->totals.total_months;
  // A total of 320 with 250 given leaves 250 covered and 70 non-covered; 400 given is cut to 320
  // and leaves none.
  const uint32_t covered = std::min(total, covered_basis);
  const Money h3 = basis->high3.high3;

  // The special formula is for a retirement under § 8412(d) or (e), at 50 with 20 covered
  // years or at any age with 25 (§ 8415(e)); a controller's at 62 keeps its own (§ 8415(f)).
  // Short of them the general rules decide: an immediate annuity under § 8412(a)–(c) or
  // MRA+10 under § 8412(g), or a deferred one (§ 8413), with the general formula.
  shared::AnnuityRules rules;
  // Kept even when the general rules take over, because its reason is used again in that branch.
  const EligibilityResult special = eligibility_of(age_years, covered);
  // Lets a controller at 62 into the special branch without meeting either special path, so
  // special.eligible may be false inside it.
  const bool atc_at_62 = employee.category == SpecialCategory::atc && age_years >= 62;
  if (special.eligible || atc_at_62) {
    rules.system = RetirementSystem::fers;
    rules.high3_citation = statute_citation("5 U.S.C. § 8401(3)", urls::k5Usc8401);
    rules.service_step = shared::service_totals_step(
        basis->totals,
        "Total creditable months + covered split (sick leave NOT counted toward covered eligibility per § 8412(d))",
        "covered_months = min(creditable_civilian, total); non_covered = total − covered",
        statute_citation("5 U.S.C. § 8332 / § 8415(e)", urls::k5Usc8332));
    auto& accrual = rules.accrual;
    // The special result stands unless the 62-with-5 rule below replaces it. A controller at 62
    // with 250 covered months therefore still reports 50/20, and one with under 60 months
    // excluding sick leave stays ineligible with the special reason.
    accrual.eligibility = special;
    // Short of the special paths a controller at 62 retires under § 8412(a), at 62 with 5 years.
    if (!special.eligible && basis->totals.months_without_sick_leave >= 60)
      accrual.eligibility = {.eligible = true, .used_combination = UsedCombination{62, 5}};
    // The uncapped 1.7% for controller service (§ 8415(f)) is for retirements under § 8412(a), at 62;
    // a controller retiring under the special provisions before 62 gets the § 8415(e) tiers.
    if (!atc_at_62)
      covered_tiers(h3, covered, std::string(category->name), accrual.steps);
    else
      atc_tiers(h3, covered, atc_frontline_months, accrual.steps);
    // True exactly when total exceeds covered, so the difference below is at least one month.
    if (covered_basis < total) {
      const uint32_t non_covered = total - covered;
      Citation c = with_handbook(statute_citation("5 U.S.C. § 8415(a) (1.0% rate for non-covered service; § "
                                                  "8415(i)(2)(B) excludes special categories from 1.1% enhanced)",
                                                  urls::k5Usc8415),
                                 "CSRS/FERS Handbook Chapter 50B", std::nullopt);
      accrual.steps.push_back(tier_step("Non-covered service at 1.0% × High-3 (regular FERS rate; § 8415(i)(2)(B) "
                                        "excludes special categories from 1.1% enhanced)",
                                        {{"nonCoveredMonths", std::to_string(non_covered)}},
                                        "0.010 × high3 × nonCoveredMonths / 12",
                                        accrue_months(h3, kRate1_0, non_covered), std::move(c)));
    }
    // Has to follow the last push above, or a tier would appear in the breakdown and be absent
    // from the gross. Summing the step amounts makes the gross agree with the listed lines.
    for (const auto& s : accrual.steps) accrual.gross += s.result_annual;
    rules.survivor_family = shared::SurvivorRuleFamily::fers;
    rules.net_citation = statute_citation("5 U.S.C. § 8415", urls::k5Usc8415);
    rules.monthly_citation = statute_citation("5 U.S.C. § 8345", urls::k5Usc8345);
  } else {
    // Derived in this branch only, so a failure to find the minimum retirement age does not stop
    // an annuity on the special route.
    auto mra = shared::minimum_retirement_age(employee);
    if (!mra) return std::unexpected(std::move(mra.error()));
    auto general = fers::fers_rules(input, *basis, *mra, RetirementSystem::fers);
    if (!general) return std::unexpected(std::move(general.error()));
    // Replaces the whole rule set, so the edits to eligibility, warnings and service step must
    // come after it.
    rules = std::move(*general);
    // This branch is entered only when the special test failed, so special carries a reason to put
    // in place of the general one.
    if (!rules.accrual.eligibility.eligible) rules.accrual.eligibility.reason_if_ineligible = special.reason_if_ineligible;
    // The general note names the special-provisions exemption, which does not reach a
    // member who retires short of those provisions.
    for (auto& w : rules.closing_warnings)
      if (w.code == WarningCode::fers_cola_suspended_until62)
        w.message += " Retiring short of the special provisions (50 with 20 covered years, or 25 at any age), you "
                     "are not exempt.";
  }
  // Placed after the branches so that both routes show the covered months.
  rules.service_step.inputs.emplace("coveredMonths", std::to_string(covered));

  auto& warnings = rules.accrual.warnings;
  const auto mandatory = shared::special_mandatory_separation(employee.birth_date, category->separation_age,
                                                             employee.separation_date, covered);
  // Without a derived date the text still gives the age, with a dash where the date would be.
  std::string mandatory_text = (mandatory ? mandatory->text(category->separation_age)
                                          : "Mandatory separation at age " + std::to_string(category->separation_age) +
                                                " (—)") +
                               ". Extension authority: " + std::string(category->authority) + ".";
  Citation mandatory_citation = with_handbook(statute_citation(category->statute, urls::k5Usc8425),
                                              "CSRS/FERS Handbook Chapter 46", std::nullopt);
  // Goes to the front, ahead of warnings the general rules may have brought. The returned iterator
  // marks the new entry, so the past-date warning can be inserted right behind it. The citation is
  // copied here because that second warning may still need it.
  auto at = warnings.insert(warnings.begin(),
                            {WarningCode::mandatory_separation, std::move(mandatory_text), mandatory_citation});
  // The age binds once 20 years are served; a plan past it counts service that needs the
  // extension.
  if (mandatory && mandatory->passed(employee.separation_date, covered))
    warnings.insert(at + 1, shared::past_mandatory_warning(mandatory->date(), "your mandatory separation date",
                                                           "the service past it counts only with an extension.",
                                                           std::move(mandatory_citation)));

  // Gives up the rule set, and with it the warnings edited above through a reference, so nothing
  // may touch them after this.
  return shared::finish_annuity(input, *basis, std::move(rules));
}

}  // namespace tobrink::services::calculations::retirement_systems::fers_special
