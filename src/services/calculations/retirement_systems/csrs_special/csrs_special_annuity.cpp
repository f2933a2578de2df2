/*
 * Computes the CSRS annuity for the categories in kRules, choosing between the special formula and
 * the general CSRS rules. compute_csrs_special looks up the category, takes High-3, service totals
 * and age from csrs::prepare_csrs_annuity, and fills one shared::AnnuityRules value on either
 * branch. The separation warnings and, for an offset member, the offset are then worked into that
 * value before shared::finish_annuity turns it into the result. accrue writes both the gross
 * amount and the steps that explain it, so whatever reads the gross has to come after it.
 */
#include "services/calculations/retirement_systems/csrs_special/csrs_special_annuity.hpp"

#include <algorithm>
#include <string>

#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/csrs/csrs_annuity.hpp"
#include "services/calculations/retirement_systems/csrs_offset/csrs_offset_annuity.hpp"
#include "services/calculations/retirement_systems/shared/annuity_pipeline.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"

namespace tobrink::services::calculations::retirement_systems::csrs_special {

namespace {

using shared::accrue_months;
using shared::cents_text;

constexpr std::string_view k8335b = "5 U.S.C. § 8335(b)(1) (as amended by P.L. 107-27, August 20, 2001)";

struct CategoryRules {
  SpecialCategory category;
  std::string_view label;
  uint32_t separation_age;
  std::string_view statute;
};

// A category without a row is refused by compute_csrs_special, so a new one needs a row here as
// well as its routing in compute_for_system. The ATC row differs from the others in both age, 56
// against 57, and statute.
constexpr CategoryRules kRules[] = {
    {SpecialCategory::leo, "LEO", 57, k8335b},
    {SpecialCategory::firefighter, "Firefighter", 57, k8335b},
    {SpecialCategory::atc, "ATC", 56, "5 U.S.C. § 8335(a)"},
    {SpecialCategory::nmc, "NMC", 57, k8335b},
    {SpecialCategory::cbpo, "CBPO", 57, k8335b},
};

// Rates are in millionths: 25'000 / 1'000'000 = 2.5 %. A basis-point figure must be multiplied by
// 100 to match, as accrue does for the sick-leave credit (250 × 100 = 25'000).
constexpr money::Rate kRate2_5 = 25'000;
constexpr money::Rate kRate2_0 = 20'000;

// The pointer leads into the static table, so it stays valid after the call. A category without a
// row gives null, which the caller must test before use.
const CategoryRules* rules_for(SpecialCategory c) {
  for (const auto& r : kRules)
    if (r.category == c) return &r;
  return nullptr;
}

Citation cap_citation() {
  return with_handbook(statute_citation("5 U.S.C. § 8339(f) (80% cap); sick-leave overrun per § 8339(m)", urls::k5Usc8339),
                       "CSRS/FERS Handbook Chapter 50, Section 50A3.1-2");
}

Citation formula_citation() {
  return with_handbook(statute_citation("5 U.S.C. § 8339(d)(1), (e)", urls::k5Usc8339), "CSRS/FERS Handbook Chapter 46",
                       urls::kHandbookChapter46);
}

// 2.5 % for the first 20 years and 2.0 % after, capped at 80 % before unused sick leave
// is credited at a single rate. The tiers run over all service, sick leave apart
// (§ 8339(d)(1): "so much of his total service"); covered months only decide eligibility.
void accrue(Money h3, uint32_t service, uint32_t sick, const std::string& label, shared::Accrual& accrual) {
  auto& formula = accrual.steps;
  Money base = 0;
  if (service > 0) {
    // The first tier stops at 240 months. With a High-3 of $100,000 and 300 months of service it
    // gives 20 × 2.5 % = $50,000 and the second tier 5 × 2.0 % = $10,000, so base ends at $60,000.
    const uint32_t tier1 = std::min<uint32_t>(service, 240);
    const Money amount = accrue_months(h3, kRate2_5, tier1);
    base += amount;
    formula.push_back({StepKind::formula_tier, "CSRS " + label + " at 2.5% × High-3 × first 20 years",
                       {{"tier1Months", std::to_string(tier1)}, {"category", label}},
                       "0.025 × high3 × min(coveredMonths, 240) / 12", amount, formula_citation(), std::nullopt});
  }
  if (service > 240) {
    const uint32_t tier2 = service - 240;
    const Money amount = accrue_months(h3, kRate2_0, tier2);
    base += amount;
    formula.push_back({StepKind::formula_tier, "CSRS " + label + " at 2.0% × High-3 × each year over 20",
                       {{"tier2Months", std::to_string(tier2)}}, "0.020 × high3 × max(coveredMonths − 240, 0) / 12",
                       amount, formula_citation(), std::nullopt});
  }
  // The first tier reaches at most 50 % of the High-3, so the cap bites past 35 years of service:
  // 50 % + 15 × 2.0 % = 80 %. A base equal to the cap passes without a step.
  const Money cap = money::money_mul_rate(h3, csrs::kCsrsCap);
  if (cap < base) {
    formula.push_back({StepKind::eighty_pct_cap_check, "CSRS 80% cap applied (before sick leave)",
                       {{"uncappedCents", cents_text(base)}, {"capCents", cents_text(cap)}}, "min(base, 0.80 × high3)",
                       cap, cap_citation(), std::nullopt});
    base = cap;
  }
  // Set before the sick-leave test, so that the gross holds the capped base when there is no sick
  // leave.
  accrual.gross = base;
  if (sick > 0) {
    // One rate covers the whole credit, and service without sick leave picks it. Exactly 240
    // months already gives 200, although the second tier is still empty there. Sick leave can't
    // carry itself over the line: 236 months of service with 12 of sick leave keeps 250 for all
    // 12.
    const uint32_t rate_bps = service >= 240 ? 200 : 250;
    const Money credit = accrue_months(h3, static_cast<money::Rate>(rate_bps) * 100, sick);
    // The cap is not tested again. On a High-3 of $100,000, a base capped at $80,000 plus 6 months
    // at 2.0 % ($1,000) gives $81,000.
    accrual.gross = base + credit;
    formula.push_back({StepKind::sick_leave_conversion, "Sick leave credit (added after 80% cap per § 8339(m))",
                       {{"sickLeaveMonths", std::to_string(sick)}, {"rateAppliedBps", std::to_string(rate_bps)}},
                       "rateApplied × high3 × sickLeaveMonths / 12", credit, cap_citation(),
                       "Per § 8339(m), sick leave credit may push total annuity above the 80% cap."});
  }
}

// The wording is chosen by the category in the input, the age and statute by the table row, so
// both arguments must describe the same employee.
CalcWarning separation_warning(const RetirementInput& input, const CategoryRules& category, const std::string& name,
                               const shared::MandatorySeparation& date) {
  const std::string age = std::to_string(category.separation_age);
  const std::string why =
      input.employee.category == SpecialCategory::firefighter
          ? "CSRS firefighters separate at age " + age +
                " per P.L. 107-27 (2001) harmonization. Pre-2001 statute mandated separation at 55; that sentence "
                "was struck."
          : "CSRS " + name + " separate at age " + age + " per § 8335.";
  return CalcWarning{WarningCode::mandatory_separation,
                     date.text(category.separation_age) + ". " + why,
                     statute_citation(category.statute, urls::k5Usc8335)};
}

}  // namespace

CalcResult<AnnuityResult> compute_csrs_special(const RetirementInput& input,
                                               std::optional<uint32_t> covered_service_months, bool offset) {
  const auto& employee = input.employee;
  // Looked up before prepare_csrs_annuity runs, so that an unsupported category is reported ahead
  // of any error from it.
  const CategoryRules* category = rules_for(employee.category);
  if (!category)
    return std::unexpected(core::Status::invalid_input("CSRS Special engine called with non-special category " +
                                                       std::string(display_name(employee.category)) +
                                                       " (Capitol Police / SCPD are FERS-only — no CSRS analog)"));
  auto basis = csrs::prepare_csrs_annuity(input);
  if (!basis) return std::unexpected(std::move(basis.error()));

  const uint32_t civilian = basis->totals.civilian_months;
  // The caller's figure can lower the covered months but not raise them above civilian service:
  // 260 given against 250 creditable counts as 250. Without a figure all civilian months count as
  // covered.
  const uint32_t covered = covered_service_months ? std::min(*covered_service_months, civilian) : civilian;
  const uint32_t age_years = basis->age_years();
  const std::string name(display_name(employee.category));
  // The special formula is for a retirement under § 8336(c), at 50 with 20 covered years
  // (§ 8339(d)). Short of it the general rules decide: an immediate annuity under § 8336(a),
  // (b) or (d) with the general formula and its pre-55 cut, or a deferred one (§ 8338)
  // with the general formula and no sick leave.
  const bool special_eligible = age_years >= 50 && covered >= 240;

  shared::AnnuityRules rules;
  if (special_eligible) {
    rules.system = RetirementSystem::csrs;
    rules.high3_citation = statute_citation("5 U.S.C. § 8331(4)", urls::k5Usc8331);
    rules.service_step = shared::service_totals_step(
        basis->totals, "Total creditable months + covered split",
        "covered_months = min(input, creditable_civilian); sick leave counts toward computation only",
        statute_citation("5 U.S.C. § 8332", urls::k5Usc8332));
    rules.accrual.eligibility.eligible = true;
    rules.accrual.eligibility.used_combination = UsedCombination{50, 20};
    // Has to run before the unpaid-deposit reduction, which takes the gross written here. Service
    // goes in without sick leave because accrue credits that separately; the full total would
    // count it twice.
    accrue(basis->high3.high3, basis->totals.months_without_sick_leave, basis->totals.sick_leave_months,
           std::string(category->label), rules.accrual);
    rules.unpaid_deposit = csrs::unpaid_deposit_reduction(*basis, rules.accrual.gross);
    rules.survivor_family = shared::SurvivorRuleFamily::csrs;
    rules.net_citation = statute_citation("5 U.S.C. § 8339", urls::k5Usc8339);
    rules.monthly_citation = statute_citation("5 U.S.C. § 8345", urls::k5Usc8345);
  } else {
    // Replaces the whole of rules, eligibility included, so a member short of 50 and 20 can still
    // come out eligible under a general path. The reason below is written only when none applied.
    rules = csrs::csrs_rules_leaving_out_deferred_sick_leave(*basis, RetirementSystem::csrs);
    if (!rules.accrual.eligibility.eligible)
      rules.accrual.eligibility.reason_if_ineligible =
          "CSRS " + name + " retirement requires age ≥ 50 and 20+ years of covered service; have age " +
          std::to_string(age_years) + " and " + std::to_string(covered / 12) + " years covered.";
  }
  // Added after the branch because each side sets its own service step.
  rules.service_step.inputs.emplace("coveredMonths", std::to_string(covered));

  if (const auto mandatory = shared::special_mandatory_separation(employee.birth_date, category->separation_age,
                                                                  employee.separation_date, covered)) {
    auto warning = separation_warning(input, *category, name, *mandatory);
    // Copied before the warning is moved into the list, since the second warning cites the same
    // statute.
    auto citation = warning.citation;
    rules.accrual.warnings.push_back(std::move(warning));
    // As under FERS, the age binds once 20 years are served (§ 8335(b)).
    if (mandatory->passed(employee.separation_date, covered))
      rules.accrual.warnings.push_back(shared::past_mandatory_warning(
          mandatory->date(), "your mandatory separation date", "the service past it counts only with an extension.",
          std::move(citation)));
  }

  // Needs the filled rules, and must come before they are moved into finish_annuity. A failure
  // ends the computation, so no annuity is returned without its offset.
  if (offset)
    if (auto applied = csrs_offset::apply_csrs_offset(input, rules); !applied)
      return std::unexpected(std::move(applied.error()));
  return shared::finish_annuity(input, *basis, std::move(rules));
}

}  // namespace tobrink::services::calculations::retirement_systems::csrs_special
