/*
 * Computes a special-category FERS annuity from start to finish and assembles the full result
 * itself. compute_fers_special checks the category, derives High-3, service totals and age, and
 * decides eligibility. It then collects accrual steps in a local list, sums them to the gross,
 * applies the survivor reduction and derives the monthly amount. Only after that are the steps and
 * warnings moved into the result, in display order. The helpers supply the category table, the
 * separation date, the citations and the month-based accrual.
 */
#include "services/calculations/retirement_systems/fers_special/orchestrator.hpp"

#include <algorithm>
#include <string>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/fers_special/urls.hpp"
#include "services/calculations/retirement_systems/shared/high3.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"
#include "services/calculations/retirement_systems/shared/survivor.hpp"
#include "services/calculations/service_credit.hpp"

namespace tobrink::services::calculations::retirement_systems::fers_special {

using core::dates::days_in_month;
using core::dates::format_ymd_text;
using core::dates::leading_ten;
using core::dates::parse_ymd_shape;

namespace {

using shared::cents_text;

// A row of kRules. Everything but the category ends up as text in the result: the name in step
// labels, the age, authority and statute in the mandatory-separation warning.
struct CategoryRules {
  SpecialCategory category;
  std::string_view name;
  uint32_t separation_age;
  std::string_view authority;
  std::string_view statute;
};

constexpr std::string_view kAgencyHead = "Agency head to age 60; President beyond 60";
constexpr std::string_view k8425b = "5 U.S.C. § 8425(b)";

// The same rows stand in fers_special_annuity.cpp, so a changed age, authority or statute has to
// be edited in both to keep them equal. A category with no row is rejected by
// compute_fers_special.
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

// Returns a pointer into the constant table, or null when the category has no row; the caller does
// not own it.
const CategoryRules* rules_for(SpecialCategory c) {
  for (const auto& r : kRules)
    if (r.category == c) return &r;
  return nullptr;
}

// The category's separation date — the last day of the month in which the age is reached
// (§ 8425) — or "—" when the birth date cannot give one.
std::string separation_date_text(std::string_view birth_date, uint32_t age) {
  // The length test must come first, since it keeps the reads at positions 4 and 7 inside the
  // text.
  if (birth_date.size() < 10 || birth_date[4] != '-' || birth_date[7] != '-') return "—";
  auto head = leading_ten(birth_date);
  if (!head) return "—";
  auto birth = parse_ymd_shape(*head);
  // The month is checked here because it is passed on to days_in_month below.
  if (!birth || birth->month < 1 || birth->month > 12) return "—";
  // Month length is taken for the target year, not the birth year: a birth on 1967-02-10 with age
  // 57 gives 2024-02-29, while 1970-02-10 gives 2027-02-28. The day of birth plays no part.
  const int64_t year = static_cast<int64_t>(birth->year) + age;
  return format_ymd_text(year, birth->month, days_in_month(year, birth->month));
}

// Works on its own copy of the citation and returns it. With no url the link field is left as it
// came, so a handbook chapter can be cited by name alone.
Citation with_handbook(Citation c, std::string_view handbook, std::optional<std::string_view> url) {
  c.opm_handbook = std::string(handbook);
  if (url) c.opm_handbook_url = std::string(*url);
  return c;
}

// Fills CalcStep by position, so the argument order has to follow its fields. The amount is what
// the gross is later summed from.
CalcStep tier_step(std::string label, std::map<std::string, std::string> inputs, std::string formula, Money amount,
                   Citation citation, std::optional<std::string> notes = std::nullopt) {
  return {StepKind::formula_tier, std::move(label), std::move(inputs), std::move(formula), amount,
          std::move(citation), std::move(notes)};
}

}  // namespace

// One tier's yearly amount, with the rate in basis points: 170 is 1.7 %. A High-3 of 10,000,000
// cents at 170 gives 170,000 cents per year of service; times 240 months and divided by 12 that is
// 3,400,000 cents, or $34,000.
Money accrue_months(Money high3, uint32_t rate_bps, uint32_t months) {
  if (months == 0) return 0;
  // Basis points times 100 give the millionths that Rate holds, 170 becoming 17,000. The cast
  // comes first so that the product is formed in Rate's own type.
  const Money annual_rate = money::money_mul_rate(high3, static_cast<money::Rate>(rate_bps) * 100);
  // Multiplying by the months before dividing by 12 leaves one division to round; a monthly amount
  // rounded first would repeat its error for each month.
  return money::bankers_divide(shared::mul_whole(annual_rate, months), 12);
}

Citation special_formula_citation() {
  return with_handbook(statute_citation("5 U.S.C. § 8415(e)", urls::k5Usc8415), "CSRS/FERS Handbook Chapter 46",
                       urls::kHandbookChapter46);
}

// Bad input comes back as an error, but missing the age or service conditions does not: the result
// then has eligible false with a reason, and the amounts are still worked out.
CalcResult<AnnuityResult> compute_fers_special(const RetirementInput& input,
                                               std::optional<uint32_t> covered_service_months,
                                               std::optional<uint32_t> atc_frontline_months) {
  const auto& employee = input.employee;
  // Null is turned into an error just below, so the later uses of rules can rely on a row.
  const CategoryRules* rules = rules_for(employee.category);
  if (!rules)
    return std::unexpected(CalcError::invalid_input(
        "FERS Special engine called with non-special category " + std::string(display_name(employee.category)),
        "employee.category"));

  auto high3 = shared::compute_high3(input.pay_history, employee.separation_date);
  if (!high3) return std::unexpected(shared::to_calc_error(high3.error()));
  auto totals = compute_service_totals(input.service_credit);
  if (!totals) return std::unexpected(std::move(totals.error()));

  const uint32_t total = totals->total_months;
  // The caller's count wins; without it the civilian months are used. It is kept uncapped beside
  // covered, which is limited to the total so that no month is paid twice.
  const uint32_t covered_basis = covered_service_months.value_or(totals->civilian_months);
  const uint32_t covered = std::min(total, covered_basis);

  // Needs both dates; if no age can be derived, the message quotes the two texts and the error
  // names the birth date field.
  auto age_months = whole_months_between(employee.birth_date, employee.separation_date);
  if (!age_months)
    return std::unexpected(CalcError::invalid_input("could not derive age from birth_date=" + employee.birth_date +
                                                        " / separation_date=" + employee.separation_date,
                                                    "employee.birthDate"));
  // Drops the incomplete year: 743 months are 61 years and keep a controller on the ordinary
  // tiers, 744 are 62 and switch to the frontline rule.
  const uint32_t age_years = *age_months / 12;
  const uint32_t covered_years = covered / 12;

  EligibilityResult eligibility;
  // The order of the tests sets which path is reported: age 50 with 300 months meets both and is
  // shown as 50/20. Months are compared rather than covered_years, which serves the messages only.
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
    // Reached with 240 to 299 covered months under age 50, since the earlier tests took the other
    // cases.
    eligibility.reason_if_ineligible = "Age below 50 with less than 25 years of covered service: have age " +
                                       std::to_string(age_years) + " and " + std::to_string(covered_years) +
                                       " years covered.";
  }

  const Money h3 = high3->high3;
  const std::string name(rules->name);
  std::vector<CalcStep> formula;
  // The uncapped 1.7% for controller service (§ 8415(f)) is for retirements under § 8412(a), at 62;
  // a controller retiring under the special provisions before 62 gets the § 8415(e) tiers.
  if (employee.category != SpecialCategory::atc || age_years < 62) {
    // Splits covered service at 240 months: 270 become 240 at 1.7 % and 30 at 1.0 %, while 200
    // stay whole in the first tier and add no second step.
    const uint32_t tier1 = std::min<uint32_t>(covered, 240);
    if (covered > 0)
      formula.push_back(tier_step("Covered service at 1.7% × High-3 × first 20 years (" + name + ")",
                                  {{"tier1Months", std::to_string(tier1)},
                                   {"coveredMonths", std::to_string(covered)},
                                   {"category", name}},
                                  "0.017 × high3 × min(coveredMonths, 240) / 12", accrue_months(h3, 170, tier1),
                                  special_formula_citation()));
    if (covered > 240) {
      const uint32_t tier2 = covered - 240;
      formula.push_back(tier_step("Covered service at 1.0% × High-3 × each year over 20 (" + name + ")",
                                  {{"tier2Months", std::to_string(tier2)}},
                                  "0.010 × high3 × max(coveredMonths − 240, 0) / 12", accrue_months(h3, 100, tier2),
                                  special_formula_citation()));
    }
  } else {
    // No frontline count means that all covered months are frontline; an explicit 0 means none
    // are. A count above covered is cut down, which keeps the subtraction for non_frontline from
    // wrapping.
    const uint32_t frontline = atc_frontline_months ? std::min(*atc_frontline_months, covered) : covered;
    if (frontline > 0) {
      Citation c = with_handbook(
          statute_citation("5 U.S.C. § 8415(f) (ATC: no 20-year cap on 1.7% rate for frontline service)",
                           urls::k5Usc8415),
          "CSRS/FERS Handbook Chapter 46", urls::kHandbookChapter46);
      formula.push_back(tier_step("ATC frontline service at 1.7% (no 20-year cap per § 8415(f))",
                                  {{"frontlineMonths", std::to_string(frontline)}, {"high3Cents", cents_text(h3)}},
                                  "0.017 × high3 × frontlineMonths / 12", accrue_months(h3, 170, frontline),
                                  std::move(c),
                                  "Per § 8415(f), the 20-year cap on the 1.7% rate does NOT apply to frontline ATC "
                                  "service."));
    }
    // What frontline service leaves of the first 240 months, never below 0. With 200 frontline and
    // 100 other months, slots is 40, so 40 of the others earn 1.7 % and the remaining 60 earn 1.0
    // %.
    const uint32_t slots = frontline > 240 ? 0 : 240 - frontline;
    const uint32_t non_frontline = covered - frontline;
    const uint32_t n1 = std::min(slots, non_frontline);
    if (n1 > 0)
      formula.push_back(tier_step("ATC non-frontline service at 1.7% (filling toward combined 20-year cap)",
                                  {{"nonFrontlineTier1Months", std::to_string(n1)},
                                   {"tier1SlotsUsedByFrontline", std::to_string(frontline)}},
                                  "0.017 × high3 × nonFrontlineTier1Months / 12", accrue_months(h3, 170, n1),
                                  special_formula_citation()));
    if (non_frontline > slots) {
      // Since non_frontline exceeds slots here, n1 equals slots and n2 is the part beyond the
      // combined 20 years.
      const uint32_t n2 = non_frontline - n1;
      formula.push_back(tier_step("ATC non-frontline service at 1.0% (beyond combined 20-year cap)",
                                  {{"nonFrontlineTier2Months", std::to_string(n2)}},
                                  "0.010 × high3 × nonFrontlineTier2Months / 12", accrue_months(h3, 100, n2),
                                  special_formula_citation()));
    }
  }
  // Equivalent to covered being below total, so a step of zero months is not produced.
  if (covered_basis < total) {
    const uint32_t non_covered = total - covered;
    Citation c = with_handbook(statute_citation("5 U.S.C. § 8415(a) (1.0% rate for non-covered service; § "
                                                "8415(i)(2)(B) excludes special categories from 1.1% enhanced)",
                                                urls::k5Usc8415),
                               "CSRS/FERS Handbook Chapter 50B", std::nullopt);
    formula.push_back(tier_step("Non-covered service at 1.0% × High-3 (regular FERS rate; § 8415(i)(2)(B) excludes "
                                "special categories from 1.1% enhanced)",
                                {{"nonCoveredMonths", std::to_string(non_covered)}},
                                "0.010 × high3 × nonCoveredMonths / 12", accrue_months(h3, 100, non_covered),
                                std::move(c)));
  }
  // Summed while the formula list is still whole, as its steps are moved into the breakdown
  // further down. Each amount is already rounded, so the gross equals the sum of the lines shown.
  Money gross = 0;
  for (const auto& s : formula) gross += s.result_annual;

  auto survivor = shared::compute_survivor_reduction(input.survivor_election, gross, employee.birth_date,
                                                     shared::SurvivorRuleFamily::fers);
  const Money net_annual = survivor.reduced_annual;
  // Taken from the net after the survivor reduction, not from the gross: 3,900,000 cents a year
  // give 325,000 a month.
  const Money net_monthly = money::bankers_divide(net_annual, 12);

  AnnuityResult result;
  result.system = RetirementSystem::fers;
  // Falls back to a voluntary immediate retirement when the input names no type; the formula above
  // does not depend on it.
  result.retirement_type = input.retirement_type.value_or(SeparationType::voluntary_immediate);
  result.eligibility = std::move(eligibility);
  result.high3 = h3;
  result.creditable_service_months = totals->civilian_months;
  result.sick_leave_service_months = totals->sick_leave_months;
  result.total_service_months = total;
  result.gross_annual_annuity = gross;
  // The reduction is optional, so the list stays empty when there is none.
  if (survivor.reduction) result.reductions.push_back(std::move(*survivor.reduction));
  result.net_annual_annuity = net_annual;
  result.net_monthly_annuity = net_monthly;

  // Readers see the steps in the order they are pushed: High-3, service, accrual tiers, survivor
  // steps, then net annual and net monthly.
  auto& steps = result.breakdown;
  steps.push_back(shared::high3_step(*high3, statute_citation("5 U.S.C. § 8401(3)", urls::k5Usc8401)));
  // Its amount is 0 because the step reports months, not money, and it is not part of the formula
  // list that makes up the gross.
  steps.push_back({StepKind::creditable_service_sum,
                   "Total creditable months + covered split (sick leave NOT counted toward covered eligibility per § "
                   "8412(d))",
                   {{"creditableCivilianMonths", std::to_string(totals->civilian_months)},
                    {"sickLeaveWholeMonths", std::to_string(totals->sick_leave_months)},
                    {"totalMonths", std::to_string(total)},
                    {"coveredMonths", std::to_string(covered)}},
                   "covered_months = min(creditable_civilian, total); non_covered = total − covered",
                   0,
                   statute_citation("5 U.S.C. § 8332 / § 8415(e)", urls::k5Usc8332),
                   std::nullopt});
  for (auto& s : formula) steps.push_back(std::move(s));
  for (auto& s : survivor.steps) steps.push_back(std::move(s));
  steps.push_back({StepKind::net_annuity, "Net annual annuity", {{"netAnnualCents", cents_text(net_annual)}},
                   "gross − sum(reductions)", net_annual, statute_citation("5 U.S.C. § 8415", urls::k5Usc8415),
                   std::nullopt});
  steps.push_back({StepKind::monthly_annuity, "Net monthly annuity", {{"netMonthlyCents", cents_text(net_monthly)}},
                   "annual / 12", net_monthly, statute_citation("5 U.S.C. § 8345", urls::k5Usc8345), std::nullopt});

  // The mandatory-separation warning is added for each category and comes first; survivor warnings
  // follow, and the short pay-history one closes the list.
  auto& warnings = result.warnings;
  warnings.push_back({WarningCode::mandatory_separation,
                      "Mandatory separation at age " + std::to_string(rules->separation_age) + " (" +
                          separation_date_text(employee.birth_date, rules->separation_age) +
                          "). Extension authority: " + std::string(rules->authority) + ".",
                      with_handbook(statute_citation(rules->statute, urls::k5Usc8425),
                                    "CSRS/FERS Handbook Chapter 46", std::nullopt)});
  for (auto& w : survivor.warnings) warnings.push_back(std::move(w));
  if (high3->insufficient_history) warnings.push_back(shared::high3_insufficient_history_warning(*high3));
  return result;
}

}  // namespace tobrink::services::calculations::retirement_systems::fers_special
