#include "services/calculations/retirement_systems/csrs/orchestrator.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/csrs/age_reduction.hpp"
#include "services/calculations/retirement_systems/shared/high3.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"
#include "services/calculations/retirement_systems/shared/survivor.hpp"
#include "services/calculations/service_credit.hpp"

namespace tobrink::services::calculations::retirement_systems::csrs {

namespace {

using shared::cents_text;

struct Tier {
  uint32_t from_year;
  std::optional<uint32_t> to_year;
  money::Rate rate;
  const char* multiplier;  // four decimals
  const char* short_rate;  // shortest form
  const char* label;
};

constexpr Tier kTiers[] = {
    {0, 5, 15'000, "0.0150", "0.015", "1.5% × High-3 × first 5 years"},
    {5, 10, 17'500, "0.0175", "0.0175", "1.75% × High-3 × next 5 years"},
    {10, std::nullopt, 20'000, "0.0200", "0.02", "2.0% × High-3 × each year over 10"},
};

uint32_t tier_end(const Tier& t) { return t.to_year ? *t.to_year * 12 : std::numeric_limits<uint32_t>::max(); }

Citation handbook_citation(std::string_view statute, std::string_view section) {
  Citation c = statute_citation(statute, urls::k5Usc8339);
  c.opm_handbook = std::string(section);
  c.opm_handbook_url = std::string(urls::kHandbookChapter50);
  return c;
}

Citation cap_citation() {
  return handbook_citation("5 U.S.C. § 8339(f) (80% cap; sick-leave excess permitted)", "Chapter 50, Section 50A3.1-2");
}

}  // namespace

Money csrs_tier_amount(Money high3, money::Rate rate, uint32_t months) {
  if (months == 0) return 0;
  return money::bankers_divide(shared::mul_whole(money::money_mul_rate(high3, rate), months), 12);
}

CalcResult<AnnuityResult> compute_csrs(const RetirementInput& input) {
  const auto& employee = input.employee;
  auto high3 = shared::compute_high3(input.pay_history, employee.separation_date);
  if (!high3) return std::unexpected(shared::to_calc_error(high3.error()));
  auto totals = compute_service_totals(input.service_credit);
  if (!totals) return std::unexpected(std::move(totals.error()));
  auto age_months = whole_months_between(employee.birth_date, employee.separation_date);
  if (!age_months)
    return std::unexpected(CalcError::invalid_input("could not derive age from birth_date=" + employee.birth_date +
                                                        " / separation_date=" + employee.separation_date,
                                                    "employee.birthDate"));
  const uint32_t sick = totals->sick_leave_months;
  const uint32_t service = totals->months_without_sick_leave;
  const uint32_t service_years = service / 12;
  const uint32_t age_years = *age_months / 12;
  const SeparationType type = input.retirement_type.value_or(SeparationType::voluntary_immediate);

  EligibilityResult eligibility;
  if (service < 60) {
    eligibility.reason_if_ineligible =
        "CSRS requires ≥ 5 years of creditable civilian service; employee has " + std::to_string(service_years);
  } else {
    constexpr uint32_t kRules[][2] = {{62, 5}, {60, 20}, {55, 30}};
    for (const auto& rule : kRules) {
      if (age_years >= rule[0] && service_years >= rule[1]) {
        eligibility.eligible = true;
        eligibility.used_combination = UsedCombination{rule[0], rule[1]};
        break;
      }
    }
    // Discontinued service and early-out retirements: 50 with 20 years, or any age with 25.
    if (!eligibility.eligible && takes_age_reduction(type)) {
      if (age_years >= 50 && service_years >= 20) {
        eligibility.eligible = true;
        eligibility.used_combination = UsedCombination{50, 20};
      } else if (service_years >= 25) {
        eligibility.eligible = true;
        eligibility.used_combination = UsedCombination{std::nullopt, 25};
      }
    }
    if (!eligibility.eligible)
      eligibility.reason_if_ineligible = "No age+YOS combination satisfied: age=" + std::to_string(age_years) +
                                         ", YOS=" + std::to_string(service_years) +
                                         ". CSRS requires 62+5, 60+20, or 55+30.";
  }

  const Money h3 = high3->high3;
  std::vector<CalcStep> tier_steps;
  Money regular = 0;
  for (const auto& t : kTiers) {
    const uint32_t start = t.from_year * 12;
    const uint32_t beyond = service > start ? service - start : 0;
    const uint32_t months = std::min(tier_end(t) - start, beyond);
    const Money amount = csrs_tier_amount(h3, t.rate, months);
    regular += amount;
    tier_steps.push_back({StepKind::formula_tier,
                          t.label,
                          {{"multiplier", t.multiplier}, {"high3Cents", cents_text(h3)}, {"months", std::to_string(months)}},
                          fmt::format("{} × high3 × {:.2f} years ({} months)", t.short_rate, months / 12.0, months),
                          amount,
                          handbook_citation("5 U.S.C. § 8339(a)", "Chapter 50, Section 50A3.1-1"),
                          std::nullopt});
  }

  // Sick leave continues the career at the rates of the tiers after the last month.
  Money sick_portion = 0;
  uint32_t remaining = sick;
  uint32_t reached = service;
  for (const auto& t : kTiers) {
    if (remaining == 0) break;
    if (tier_end(t) <= reached) continue;
    const uint32_t start = std::max(t.from_year * 12, reached);
    const uint32_t taken = t.to_year ? std::min(tier_end(t) - start, remaining) : remaining;
    sick_portion += csrs_tier_amount(h3, t.rate, taken);
    reached += taken;
    remaining -= taken;
  }

  const Money cap = money::money_mul_rate(h3, kCsrsCap);
  const Money gross = std::min(regular, cap) + sick_portion;

  AgeReduction age_cut;
  age_cut.reduced_annual = gross;
  if (takes_age_reduction(type) && *age_months <= 659) age_cut = csrs_age_reduction(gross, *age_months);

  auto survivor = shared::compute_survivor_reduction(input.survivor_election, age_cut.reduced_annual,
                                                     employee.birth_date, shared::SurvivorRuleFamily::csrs);
  const Money net_annual = survivor.reduced_annual;
  const Money net_monthly = money::bankers_divide(net_annual, 12);

  AnnuityResult result;
  result.system = RetirementSystem::csrs;
  result.retirement_type = type;
  result.eligibility = std::move(eligibility);
  result.high3 = h3;
  result.creditable_service_months = totals->civilian_months;
  result.sick_leave_service_months = sick;
  result.total_service_months = totals->total_months;
  result.gross_annual_annuity = gross;
  if (age_cut.entry) result.reductions.push_back(std::move(*age_cut.entry));
  if (survivor.reduction) result.reductions.push_back(std::move(*survivor.reduction));
  result.net_annual_annuity = net_annual;
  result.net_monthly_annuity = net_monthly;

  auto& steps = result.breakdown;
  steps.push_back(shared::high3_step(*high3, statute_citation("5 U.S.C. § 8331(4)", urls::k5Usc8331)));
  steps.push_back({StepKind::creditable_service_sum,
                   "Total creditable service months (including sick-leave whole months)",
                   {{"creditableCivilianMonths", std::to_string(totals->civilian_months)},
                    {"sickLeaveWholeMonths", std::to_string(sick)},
                    {"totalMonths", std::to_string(totals->total_months)}},
                   "creditable_civilian_months + sick_leave_whole_months + other_deposited",
                   0,
                   statute_citation("5 U.S.C. § 8332 / § 8339(m)", urls::k5Usc8332),
                   std::nullopt});
  for (auto& s : tier_steps) steps.push_back(std::move(s));
  std::optional<std::string> cap_notes;
  if (regular > cap)
    cap_notes = "Regular-service annuity exceeded 80% × H3 and was clamped; sick-leave portion added on top per 5 USC § "
                "8339(f) exception.";
  steps.push_back({StepKind::eighty_pct_cap_check,
                   "80% cap check (sick-leave excess permitted)",
                   {{"regularServiceAnnuityCents", cents_text(regular)},
                    {"sickLeavePortionCents", cents_text(sick_portion)},
                    {"capCents", cents_text(cap)}},
                   "gross = min(regularServiceAnnuity, 0.80 × H3) + sickLeavePortion",
                   gross,
                   cap_citation(),
                   std::move(cap_notes)});
  for (auto& s : age_cut.steps) steps.push_back(std::move(s));
  for (auto& s : survivor.steps) steps.push_back(std::move(s));
  steps.push_back({StepKind::net_annuity, "Net annual annuity", {{"netAnnualCents", cents_text(net_annual)}},
                   "gross − sum(reductions)", net_annual, statute_citation("5 U.S.C. § 8339", urls::k5Usc8339),
                   std::nullopt});
  steps.push_back({StepKind::monthly_annuity, "Net monthly annuity", {{"netMonthlyCents", cents_text(net_monthly)}},
                   "annual / 12", net_monthly, statute_citation("5 U.S.C. § 8345", urls::k5Usc8345), std::nullopt});

  auto& warnings = result.warnings;
  if (regular > cap)
    warnings.push_back({WarningCode::csrs80pct_cap_reached, "Regular-service annuity reached the 80% cap.", cap_citation()});
  if (gross > cap)
    warnings.push_back({WarningCode::sick_leave_pushes_over_cap,
                        "Unused sick leave pushed the total annuity above the 80% cap (permitted per 5 USC § 8339(f)).",
                        cap_citation()});
  for (auto& w : survivor.warnings) warnings.push_back(std::move(w));
  if (high3->insufficient_history) warnings.push_back(shared::high3_insufficient_history_warning(*high3));
  return result;
}

}  // namespace tobrink::services::calculations::retirement_systems::csrs
