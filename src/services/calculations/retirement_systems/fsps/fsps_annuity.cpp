/*
 * Computes a Foreign Service pension by filling one set of rules and handing it to the shared
 * annuity pipeline. compute_fsps rejects a system outside the family, prepares the High-3, service
 * totals and age, then picks a single eligibility path, which decides the accrual rate and whether
 * an age reduction applies. The order is fixed: eligibility first, then the gross, then the MRA+10
 * reduction, which is taken from that gross. The survivor reduction and the net figures are left
 * to finish_annuity.
 */
#include "services/calculations/retirement_systems/fsps/fsps_annuity.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/shared/annuity_pipeline.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"

namespace tobrink::services::calculations::retirement_systems::fsps {

namespace {

using shared::AnnuityBasis;
using shared::cents_text;

constexpr std::string_view kGtm = "Department of State — Bureau of Global Talent Management";

// The Foreign Service Pension System's annuity is computed under 22 U.S.C. 4071d(a).
Citation c1() { return statute_citation("22 U.S.C. § 4071d(a); 3 FAM 6183.2", urls::k22Usc4071d); }
Citation c3() { return with_agency(c1(), kGtm); }
Citation c4() {
  return with_agency(statute_citation("3 FAM 6183.4(2); parallel to 5 U.S.C. § 8412(g)", urls::kFam3), "Department of State");
}
Citation c5() { return with_agency(statute_citation("3 FAM 6183.4(1)", urls::kFam3), "Department of State"); }

// Only two of these change the money: deferred switches to the flat rate and mra_plus10 adds the
// age reduction. The other three, none included, share the two-tier accrual, so an ineligible
// input still gets a gross figure beside its reason.
enum class Path { none, disability, regular, mra_plus10, deferred };

// The first match wins and is the only one recorded: age 66 with 25 years reports 65 and 5, though
// later tests would pass too. Thresholds are in months and leave out sick leave, which raises the
// accrual but cannot open a path. With 238 months at age 58 the 50/20 test fails and the MRA+10
// test decides.
Path eligibility_of(const AnnuityBasis& basis, bool reached_mra, std::optional<uint32_t> foreign_service_years,
                    bool disability_determined, EligibilityResult& eligibility) {
  const uint32_t age_years = basis.age_years();
  const uint32_t service = basis.totals.months_without_sick_leave;
  const uint32_t service_years = service / 12;
  // Without a separate count, all service is taken as Foreign Service. The test for 20 such years
  // then passes whenever the 300 months do, so it matters only when the caller gives a lower
  // count, for example 15 of 26 years.
  const uint32_t fs_years = foreign_service_years.value_or(service_years);
  // An empty min_age means the path has no age condition. min_yos is in years, while the tests
  // below compare months.
  auto eligible = [&](Path p, std::optional<uint32_t> min_age, uint32_t min_yos) {
    eligibility.eligible = true;
    eligibility.used_combination = UsedCombination{min_age, min_yos};
    return p;
  };
  // With 59 months the text reports 4 years, since the division drops the remainder. No later test
  // accepts fewer than 60 months, so returning here changes the reason given, not the outcome.
  if (disability_determined && service < 60) {
    eligibility.reason_if_ineligible =
        "Disability retirement requires 5+ years; have " + std::to_string(service_years) + ".";
    return Path::none;
  }
  if (disability_determined) return eligible(Path::disability, std::nullopt, 5);
  if (service >= 60 && age_years >= 65) return eligible(Path::regular, 65, 5);
  if (service >= 240 && age_years >= 50) return eligible(Path::regular, 50, 20);
  if (service >= 300 && fs_years >= 20) return eligible(Path::regular, std::nullopt, 25);
  // Anyone past the MRA with 240 months has already matched 50/20, so this branch sees 120 to 239
  // months.
  if (service >= 120 && reached_mra) return eligible(Path::mra_plus10, std::nullopt, 10);
  // Catches everyone left with at least 60 months, such as a 45-year-old with 15 years. The
  // present age is not tested; 62 is recorded as the age at which the annuity begins.
  if (service >= 60) return eligible(Path::deferred, 62, 5);
  eligibility.reason_if_ineligible = "No FSPS eligibility path satisfied at age " + std::to_string(age_years) +
                                     " with " + std::to_string(service_years) +
                                     " yrs: below 50/20, below 25 total years, below MRA+10, and below 5-year "
                                     "deferred minimum.";
  return Path::none;
}

// A flat 1.0 % for the deferred annuity; otherwise 1.7 % for the first 20 years and 1.0 % after.
void accrue(Money h3, uint32_t total, Path path, shared::Accrual& accrual) {
  auto& formula = accrual.steps;
  // The flat rate replaces both tiers. For 300 months at a High-3 of $100,000 it gives $25,000,
  // against $34,000 + $5,000 = $39,000 through the tiers below.
  if (path == Path::deferred) {
    accrual.gross = fsps_tier_amount(h3, 100, total);
    formula.push_back({StepKind::formula_tier, "FSPS deferred-62 flat 1.0% × High-3 × all years",
                       {{"fspsMonths", std::to_string(total)}, {"high3Cents", cents_text(h3)}},
                       "0.010 × high3 × fspsMonths / 12", accrual.gross, c5(),
                       "Per 3 FAM 6183.4(1), deferred annuity commencing at age 62 accrues at a flat 1.0% per year "
                       "regardless of length of service."});
    return;
  }
  if (total > 0) {
    const uint32_t tier1 = std::min<uint32_t>(total, 240);
    const Money amount = fsps_tier_amount(h3, 170, tier1);
    // Adding amounts that are already rounded keeps the gross equal to the sum of the tier steps
    // shown. This relies on gross starting at zero.
    accrual.gross += amount;
    formula.push_back({StepKind::formula_tier, "FSPS service at 1.7% × High-3 × first 20 years",
                       {{"tier1Months", std::to_string(tier1)}, {"high3Cents", cents_text(h3)}},
                       "0.017 × high3 × min(fspsMonths, 240) / 12", amount, c3(), std::nullopt});
  }
  if (total > 240) {
    const uint32_t tier2 = total - 240;
    const Money amount = fsps_tier_amount(h3, 100, tier2);
    accrual.gross += amount;
    formula.push_back({StepKind::formula_tier, "FSPS service at 1.0% × High-3 × each year over 20",
                       {{"tier2Months", std::to_string(tier2)}}, "0.010 × high3 × max(fspsMonths − 240, 0) / 12",
                       amount, c3(), std::nullopt});
  }
}

// 5/12 % a month under 62, waived with 20 years of service counting sick leave.
shared::Reduction mra_plus10_reduction(const RetirementInput& input, const AnnuityBasis& basis, Money gross) {
  const uint32_t total = basis.totals.total_months;
  shared::Reduction out;
  // Sick leave can bring the total here: 236 months fail the 50/20 test, but 5 months of sick
  // leave make 241 and waive the reduction. The waiver leaves a step in the trace and no reduction
  // entry.
  if (total >= 240) {
    out.steps.push_back({StepKind::mra_plus10_reduction, "MRA+10 reduction waived (20+ years of service)",
                         {{"fspsMonths", std::to_string(total)}}, "reduction = 0", 0, c4(),
                         "Per 3 FAM 6183.4(2), no age reduction applies when the participant has 20 or more years "
                         "of FSPS service at MRA+10."});
    return out;
  }
  // Full months from the commencing date (the first of the month after the separation)
  // to the 62nd birthday, not whole years times 12.
  const auto& employee = input.employee;
  // If no commencing date can be derived, the months are counted from the separation date instead.
  const std::string start = shared::commencing_date(employee.separation_date).value_or(employee.separation_date);
  const uint32_t months_under_62 = shared::months_under_62(start, employee.birth_date);
  const uint32_t age_at_start = whole_months_between(employee.birth_date, start).value_or(basis.age_months) / 12;
  // 5/12 % a month is 5 % a year, so 60 months give 0.25. The cap is met at 240 months and keeps
  // the reduction from exceeding the gross.
  const double fraction = std::min(months_under_62 * 0.004166666666666667, 1.0);
  // The rate is in millionths, rounded to the nearest: 61 months give 0.2541666 and so 254167. At
  // 60 months a gross of $20,000 loses $5,000.
  const auto rate = static_cast<money::Rate>(std::floor(fraction * 1'000'000.0 + 0.5));
  out.amount = money::money_mul_rate(gross, rate);
  out.steps.push_back({StepKind::mra_plus10_reduction,
                       "FSPS MRA+10 age reduction (" + std::to_string(months_under_62) +
                           " months under 62 at 5/12 of 1.0%)",
                       {{"ageAtCommencement", std::to_string(age_at_start)},
                        {"annuityStartDate", start},
                        {"monthsUnder62", std::to_string(months_under_62)}},
                       "base × (5/12 × 0.01 × monthsUnder62)", out.amount, c4(), std::nullopt});
  // The step above explains the amount, while this entry is what counts in the net, so both must
  // carry the same out.amount.
  out.entry = ReductionEntry{ReductionKind::mra_plus10_fers, out.amount, c4(),
                             "FSPS MRA+10 reduction: " + std::to_string(months_under_62) +
                                 " months under 62 × (5/12 of 1% per month) = " +
                                 fmt::format("{:.4f}", fraction * 100.0) + "%"};
  return out;
}

}  // namespace

// Basis points become millionths: 170 turns into 17000, or 1.7 %. A High-3 of $100,000 over 240
// months gives $1,700 times 20 years, $34,000.
Money fsps_tier_amount(Money high3, uint32_t rate_bps, uint32_t months) {
  return shared::accrue_months(high3, static_cast<money::Rate>(rate_bps) * 100, months);
}

// Bad input comes back as an error, while unmet eligibility is a normal result with a reason. The
// rules are moved into the pipeline at the end, so nothing may read them after that call.
CalcResult<AnnuityResult> compute_fsps(const RetirementInput& input, std::optional<uint32_t> foreign_service_years,
                                       bool disability_determined, RetirementSystem system) {
  if (!is_fsps_family(system))
    return std::unexpected(
        core::Status::invalid_input("FSPS engine called with non-FSPS system_id " + std::string(display_name(system))));
  auto basis = shared::prepare_annuity(input);
  if (!basis) return std::unexpected(std::move(basis.error()));
  auto mra = shared::minimum_retirement_age(input.employee);
  if (!mra) return std::unexpected(std::move(mra.error()));

  shared::AnnuityRules rules;
  rules.system = system;
  rules.high3_citation = c1();
  rules.service_step = shared::service_totals_step(basis->totals, "Total creditable months for FSPS pension",
                                                   "creditable_civilian_months + sick_leave_whole_months + other_deposited",
                                                   statute_citation("22 U.S.C. § 4071c; 3 FAM 6132", urls::k22Usc4071c));
  // Has to follow the assignment of service_step, which would otherwise overwrite this input.
  rules.service_step.inputs.emplace("mraYears", std::to_string(mra->years));
  const Path path =
      eligibility_of(*basis, mra->reached, foreign_service_years, disability_determined, rules.accrual.eligibility);
  // Uses the total with sick leave, unlike eligibility_of, and runs after it because the path
  // selects the rate.
  accrue(basis->high3.high3, basis->totals.total_months, path, rules.accrual);
  const Citation mandatory_citation =
      statute_citation("22 U.S.C. § 4052 (Foreign Service Act § 812)", urls::k22Usc4052);
  // A member is retired at the end of the month of 65: a plan past it counts service the
  // law does not let the member serve, unless an exception applies.
  const auto mandatory = shared::mandatory_separation_date(input.employee.birth_date, 65);
  // Added whatever the member's age or eligibility. Without a derived date the sentence simply
  // ends after the statute.
  rules.accrual.warnings.push_back(
      {WarningCode::mandatory_separation,
       "Foreign Service mandatory retirement at age 65 (22 U.S.C. § 4052)" +
           (mandatory ? ": the end of the month you turn 65, " + *mandatory + "." : std::string(".")),
       mandatory_citation});
  if (shared::months_past_mandatory(input.employee.separation_date, mandatory))
    rules.accrual.warnings.push_back(shared::past_mandatory_warning(
        *mandatory, "the end of the month you turn 65",
        "service past it counts only under an exception to mandatory retirement.", mandatory_citation));
  // Must come after accrue, whose gross it reduces. Other paths leave before_survivor at its
  // default.
  if (path == Path::mra_plus10) rules.before_survivor = mra_plus10_reduction(input, *basis, rules.accrual.gross);
  rules.survivor_family = shared::SurvivorRuleFamily::fers;
  rules.net_citation = c3();
  rules.monthly_citation = c3();
  return shared::finish_annuity(input, *basis, std::move(rules));
}

}  // namespace tobrink::services::calculations::retirement_systems::fsps
