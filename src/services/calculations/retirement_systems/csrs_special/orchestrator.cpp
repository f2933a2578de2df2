/*
 * Works out the CSRS annuity of the kRules categories from start to finish in one function and
 * assembles the AnnuityResult field by field. Category, pay history, service credit and dates are
 * read first, and a failure in one returns at once. The gross is built from the tiers, the 80 %
 * cap and the sick-leave credit, then passes through the age cut and the survivor reduction, each
 * taking the amount left before it. Amounts are computed for an ineligible member as well; the
 * eligibility field tells the two apart.
 */
#include "services/calculations/retirement_systems/csrs_special/orchestrator.hpp"

#include <algorithm>
#include <string>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/csrs/age_reduction.hpp"
#include "services/calculations/retirement_systems/fers_special/orchestrator.hpp"
#include "services/calculations/retirement_systems/fers_special/urls.hpp"
#include "services/calculations/retirement_systems/shared/high3.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"
#include "services/calculations/retirement_systems/shared/survivor.hpp"
#include "services/calculations/service_credit.hpp"

namespace tobrink::services::calculations::retirement_systems::csrs_special {

using core::dates::Ymd;
using core::dates::days_in_month;
using core::dates::format_ymd_text;
using core::dates::leading_ten;
using core::dates::parse_ymd_shape;

namespace {

using fers_special::accrue_months;
using shared::cents_text;

constexpr std::string_view k8335b = "5 U.S.C. § 8335(b)(1) (as amended by P.L. 107-27, August 20, 2001)";

struct CategoryRules {
  SpecialCategory category;
  std::string_view label;
  uint32_t separation_age;
  std::string_view statute;
};

// The separation age feeds the date and text of the warning; the annuity does not depend on it. A
// category without a row ends in an input error.
constexpr CategoryRules kRules[] = {
    {SpecialCategory::leo, "LEO", 57, k8335b},
    {SpecialCategory::firefighter, "Firefighter", 57, k8335b},
    {SpecialCategory::atc, "ATC", 56, "5 U.S.C. § 8335(a)"},
    {SpecialCategory::nmc, "NMC", 57, k8335b},
    {SpecialCategory::cbpo, "CBPO", 57, k8335b},
};

// Null stands for a category without a row; compute_csrs_special tests for it before reading the
// label or age.
const CategoryRules* rules_for(SpecialCategory c) {
  for (const auto& r : kRules)
    if (r.category == c) return &r;
  return nullptr;
}

// Serves both the cap step and the sick-leave step, so it names the limit and its exception
// together.
Citation cap_citation() {
  Citation c = statute_citation("5 U.S.C. § 8339(f) (80% cap); sick-leave overrun per § 8339(m)", urls::k5Usc8339);
  c.opm_handbook = "CSRS/FERS Handbook Chapter 50, Section 50A3.1-2";
  return c;
}

Citation formula_citation() {
  Citation c = statute_citation("5 U.S.C. § 8339(d)(1), (e)", urls::k5Usc8339);
  c.opm_handbook = "CSRS/FERS Handbook Chapter 46";
  c.opm_handbook_url = std::string(urls::kHandbookChapter46);
  return c;
}

}  // namespace

CalcResult<AnnuityResult> compute_csrs_special(const RetirementInput& input,
                                               std::optional<uint32_t> covered_service_months) {
  const auto& employee = input.employee;
  const CategoryRules* rules = rules_for(employee.category);
  if (!rules)
    return std::unexpected(CalcError::invalid_input("CSRS Special engine called with non-special category " +
                                                        std::string(display_name(employee.category)) +
                                                        " (Capitol Police / SCPD are FERS-only — no CSRS analog)",
                                                    "employee.category"));
  // High-3, service totals and age are derived in this order, so when several inputs are bad the
  // caller gets the error of the first.
  auto high3 = shared::compute_high3(input.pay_history, employee.separation_date);
  if (!high3) return std::unexpected(shared::to_calc_error(high3.error()));
  auto totals = compute_service_totals(input.service_credit);
  if (!totals) return std::unexpected(std::move(totals.error()));
  auto age_months = whole_months_between(employee.birth_date, employee.separation_date);
  // The message quotes both dates, as the age depends on each of them, while the field reported is
  // the birth date.
  if (!age_months)
    return std::unexpected(CalcError::invalid_input("could not derive age from birth_date=" + employee.birth_date +
                                                        " / separation_date=" + employee.separation_date,
                                                    "employee.birthDate"));
  const uint32_t sick = totals->sick_leave_months;
  const uint32_t civilian = totals->civilian_months;
  // Covered months are held to civilian service: 300 given against 280 creditable counts as 280.
  // Without a figure from the caller all civilian months are taken as covered.
  const uint32_t covered = covered_service_months ? std::min(*covered_service_months, civilian) : civilian;
  const uint32_t covered_years = covered / 12;
  // Covered months decide eligibility; the formula runs over all service, sick leave apart
  // (§ 8339(d)(1): "so much of his total service").
  const uint32_t service = totals->months_without_sick_leave;
  // Rounded down to whole years: 599 months are 49 years and miss the age test, 600 make 50.
  const uint32_t age_years = *age_months / 12;
  const std::string name(display_name(employee.category));
  const std::string label(rules->label);

  EligibilityResult eligibility;
  // Both limits are inclusive, and service is compared in months, not in rounded years. With 239
  // covered months the test fails and the message shows 19 years.
  if (age_years >= 50 && covered >= 240) {
    eligibility.eligible = true;
    eligibility.used_combination = UsedCombination{50, 20};
  } else {
    eligibility.reason_if_ineligible = "CSRS " + name +
                                       " retirement requires age ≥ 50 and 20+ years of covered service; have age " +
                                       std::to_string(age_years) + " and " + std::to_string(covered_years) +
                                       " years covered.";
  }

  const Money h3 = high3->high3;
  std::vector<CalcStep> formula;
  Money base = 0;
  if (service > 0) {
    // accrue_months takes basis points here, 250 for 2.5 %, unlike money_mul_rate below. With a
    // High-3 of $90,000 and 264 months of service, this tier gives 20 × $2,250 = $45,000 and the
    // next 2 × $1,800 = $3,600.
    const uint32_t tier1 = std::min<uint32_t>(service, 240);
    const Money amount = accrue_months(h3, 250, tier1);
    base += amount;
    formula.push_back({StepKind::formula_tier, "CSRS " + label + " at 2.5% × High-3 × first 20 years",
                       {{"tier1Months", std::to_string(tier1)}, {"category", label}},
                       "0.025 × high3 × min(coveredMonths, 240) / 12", amount, formula_citation(), std::nullopt});
  }
  if (service > 240) {
    const uint32_t tier2 = service - 240;
    const Money amount = accrue_months(h3, 200, tier2);
    base += amount;
    formula.push_back({StepKind::formula_tier, "CSRS " + label + " at 2.0% × High-3 × each year over 20",
                       {{"tier2Months", std::to_string(tier2)}}, "0.020 × high3 × max(coveredMonths − 240, 0) / 12",
                       amount, formula_citation(), std::nullopt});
  }
  // The rate is in millionths, so 800'000 is 80 %. With a High-3 of $90,000 the cap is $72,000; 36
  // years of service give $45,000 + 16 × $1,800 = $73,800 and are cut back to it.
  const Money cap = money::money_mul_rate(h3, 800'000);
  if (cap < base) {
    formula.push_back({StepKind::eighty_pct_cap_check, "CSRS 80% cap applied (before sick leave)",
                       {{"uncappedCents", cents_text(base)}, {"capCents", cents_text(cap)}}, "min(base, 0.80 × high3)",
                       cap, cap_citation(), std::nullopt});
    // Overwritten only now, because the step above reports the amount before the cap.
    base = cap;
  }
  Money gross = base;
  if (sick > 0) {
    // Service without sick leave picks one rate for the whole credit. 240 months are enough for
    // the lower rate here, while the second tier needs 241.
    const uint32_t rate = service >= 240 ? 200 : 250;
    const Money credit = accrue_months(h3, rate, sick);
    // Added to the capped base with no second cap: $72,000 plus 6 months at 2.0 % of $90,000
    // ($900) gives $72,900.
    gross = base + credit;
    formula.push_back({StepKind::sick_leave_conversion, "Sick leave credit (added after 80% cap per § 8339(m))",
                       {{"sickLeaveMonths", std::to_string(sick)}, {"rateAppliedBps", std::to_string(rate)}},
                       "rateApplied × high3 × sickLeaveMonths / 12", credit, cap_citation(),
                       "Per § 8339(m), sick leave credit may push total annuity above the 80% cap."});
  }

  // A missing retirement type counts as voluntary immediate, both in the age test below and in the
  // result.
  const SeparationType type = input.retirement_type.value_or(SeparationType::voluntary_immediate);
  csrs::AgeReduction age_cut;
  // Preset to the gross because the survivor reduction reads this field whether or not a cut is
  // made. The limit of 659 months in the test below is 54 years and 11 months, the last whole
  // month before 55.
  age_cut.reduced_annual = gross;
  // Meeting 50 with 20 covered years entitles to the unreduced special annuity (§ 8336(c)) whatever
  // the reason for the separation; the pre-55 cut is for early-out retirements under § 8336(d).
  if (csrs::takes_age_reduction(type) && *age_months <= 659 && !eligibility.eligible)
    age_cut = csrs::csrs_age_reduction(gross, *age_months);
  // Has to follow the age cut, since the survivor reduction is worked out on the annuity that the
  // cut leaves, not on the gross.
  auto survivor = shared::compute_survivor_reduction(input.survivor_election, age_cut.reduced_annual,
                                                     employee.birth_date, shared::SurvivorRuleFamily::csrs);
  const Money net_annual = survivor.reduced_annual;
  // Derived from the annual net already in whole cents, so twelve payments can differ from it
  // slightly: 1'000'001 cents give 83'333 a month, or 999'996 a year.
  const Money net_monthly = money::bankers_divide(net_annual, 12);

  AnnuityResult result;
  result.system = RetirementSystem::csrs;
  result.retirement_type = type;
  // Moved only here, after the age cut has read the eligible flag.
  result.eligibility = std::move(eligibility);
  result.high3 = h3;
  result.creditable_service_months = civilian;
  result.sick_leave_service_months = sick;
  result.total_service_months = totals->total_months;
  result.gross_annual_annuity = gross;
  // An empty entry means that no cut was made. The age cut is listed ahead of the survivor
  // reduction, as they were applied.
  if (age_cut.entry) result.reductions.push_back(std::move(*age_cut.entry));
  if (survivor.reduction) result.reductions.push_back(std::move(*survivor.reduction));
  result.net_annual_annuity = net_annual;
  result.net_monthly_annuity = net_monthly;

  auto& steps = result.breakdown;
  steps.push_back(shared::high3_step(*high3, statute_citation("5 U.S.C. § 8331(4)", urls::k5Usc8331)));
  // The amount is 0 because this step counts months, not money.
  steps.push_back({StepKind::creditable_service_sum,
                   "Total creditable months + covered split",
                   {{"creditableCivilianMonths", std::to_string(civilian)},
                    {"sickLeaveWholeMonths", std::to_string(sick)},
                    {"totalMonths", std::to_string(totals->total_months)},
                    {"coveredMonths", std::to_string(covered)}},
                   "covered_months = min(input, creditable_civilian); sick leave counts toward computation only",
                   0,
                   statute_citation("5 U.S.C. § 8332", urls::k5Usc8332),
                   std::nullopt});
  // Appended in the order the amounts were worked out, so the breakdown can be followed from the
  // High-3 down to the net.
  for (auto& s : formula) steps.push_back(std::move(s));
  for (auto& s : age_cut.steps) steps.push_back(std::move(s));
  for (auto& s : survivor.steps) steps.push_back(std::move(s));
  steps.push_back({StepKind::net_annuity, "Net annual annuity", {{"netAnnualCents", cents_text(net_annual)}},
                   "gross − sum(reductions)", net_annual, statute_citation("5 U.S.C. § 8339", urls::k5Usc8339),
                   std::nullopt});
  steps.push_back({StepKind::monthly_annuity, "Net monthly annuity", {{"netMonthlyCents", cents_text(net_monthly)}},
                   "annual / 12", net_monthly, statute_citation("5 U.S.C. § 8345", urls::k5Usc8345), std::nullopt});

  auto& warnings = result.warnings;
  // The age step read the birth date, so its first ten bytes parse.
  const Ymd birth = *parse_ymd_shape(*leading_ten(employee.birth_date));
  // A month outside 1 to 12 has no last day to name, so the separation warning is left out for it.
  if (birth.month >= 1 && birth.month <= 12) {
    // The date is the last day of the birth month in the year the age is reached: a birth on
    // 1970-03-15 with age 57 gives 2027-03-31. The month length is taken for that later year, so
    // February 1967 gives 2024-02-29. The sum is made in 64 bits so that a large year can't
    // overflow.
    const int64_t year = static_cast<int64_t>(birth.year) + rules->separation_age;
    const std::string date = format_ymd_text(year, birth.month, days_in_month(year, birth.month));
    const std::string age = std::to_string(rules->separation_age);
    const std::string why =
        employee.category == SpecialCategory::firefighter
            ? "CSRS firefighters separate at age " + age +
                  " per P.L. 107-27 (2001) harmonization. Pre-2001 statute mandated separation at 55; that sentence "
                  "was struck."
            : "CSRS " + name + " separate at age " + age + " per § 8335.";
    warnings.push_back({WarningCode::mandatory_separation, "Mandatory separation at age " + age + " (" + date + "). " + why,
                        statute_citation(rules->statute, urls::k5Usc8335)});
  }
  // Survivor warnings follow the separation notice, and the one on short pay history comes last.
  for (auto& w : survivor.warnings) warnings.push_back(std::move(w));
  if (high3->insufficient_history) warnings.push_back(shared::high3_insufficient_history_warning(*high3));
  return result;
}

}  // namespace tobrink::services::calculations::retirement_systems::csrs_special
