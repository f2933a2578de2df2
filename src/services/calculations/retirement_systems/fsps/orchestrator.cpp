/*
 * Computes a Foreign Service pension from start to finish in one function and returns it with a
 * step-by-step trace. Input is checked first, and the first failure ends the calculation with an
 * error. One eligibility path is then chosen, the gross is accrued by that path's rates, and the
 * MRA+10 and survivor reductions are taken in turn, each from what the step before left. The
 * result is put together only at the end, because its reductions, steps and warnings have to
 * appear in a set order.
 */
#include "services/calculations/retirement_systems/fsps/orchestrator.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/dates/ymd.hpp"
#include "services/calculations/mra.hpp"
#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/fers_special/orchestrator.hpp"
#include "services/calculations/retirement_systems/fers_special/urls.hpp"
#include "services/calculations/retirement_systems/shared/high3.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"
#include "services/calculations/retirement_systems/shared/survivor.hpp"
#include "services/calculations/service_credit.hpp"

namespace tobrink::services::calculations::retirement_systems::fsps {

using core::dates::Ymd;
using core::dates::format_ymd_text;
using core::dates::parse_ymd_shape;

namespace {

using shared::cents_text;

constexpr std::string_view kGtm = "Department of State — Bureau of Global Talent Management";

Citation c1() { return statute_citation("22 U.S.C. § 4064; 3 FAM 6183.2", urls::k22Usc4064); }
Citation c3() {
  Citation c = c1();
  c.agency = std::string(kGtm);
  return c;
}
Citation c4() {
  Citation c = statute_citation("3 FAM 6183.4(2); parallel to 5 U.S.C. § 8412(g)", urls::kFam3);
  c.agency = "Department of State";
  return c;
}
Citation c5() {
  Citation c = statute_citation("3 FAM 6183.4(1)", urls::kFam3);
  c.agency = "Department of State";
  return c;
}

// Exactly one path holds per calculation. deferred selects the flat accrual and mra_plus10 the age
// reduction; none, disability and regular run through the same two tiers without a reduction, so
// an ineligible result can still show a gross and a net.
enum class Path { none, disability, regular, mra_plus10, deferred };

}  // namespace

// The rate goes through in basis points, 170 for 1.7 %, and the length of service in months. Both
// tiers and the flat deferred rate use this one function, so a change to its rounding affects them
// all.
Money fsps_tier_amount(Money high3, uint32_t rate_bps, uint32_t months) {
  return fers_special::accrue_months(high3, rate_bps, months);
}

// Failing to meet any path is not an error: the result then has eligible unset and a reason.
// Errors are kept for input that cannot be computed, and they come in the order of the checks:
// system, High-3, service totals, age, MRA.
CalcResult<AnnuityResult> compute_fsps(const RetirementInput& input, std::optional<uint32_t> foreign_service_years,
                                       bool disability_determined, RetirementSystem system) {
  if (!is_fsps_family(system))
    return std::unexpected(CalcError::invalid_input(
        "FSPS engine called with non-FSPS system_id " + std::string(display_name(system)), "systemId"));
  const auto& employee = input.employee;
  auto high3 = shared::compute_high3(input.pay_history, employee.separation_date);
  if (!high3) return std::unexpected(shared::to_calc_error(high3.error()));
  auto totals = compute_service_totals(input.service_credit);
  if (!totals) return std::unexpected(std::move(totals.error()));
  // The age is taken at separation and in whole months, so a birthday later in the same month does
  // not count yet. Without it no age test below could run, hence the error.
  auto age_months = whole_months_between(employee.birth_date, employee.separation_date);
  if (!age_months)
    return std::unexpected(CalcError::invalid_input("could not derive age from birth_date=" + employee.birth_date +
                                                        " / separation_date=" + employee.separation_date,
                                                    "employee.birthDate"));
  auto mra = mra_date(employee.birth_date);
  if (!mra)
    return std::unexpected(
        CalcError::invalid_input("could not derive MRA from birth_date=" + employee.birth_date, "employee.birthDate"));
  // Shown in the trace only and never used to decide eligibility. An MRA of 56 years and 4 months
  // is 676 months and shows as 56; at 56 years and 2 months the whole years match although the MRA
  // is not reached, so the test further down compares dates.
  const uint32_t mra_years = whole_months_between(employee.birth_date, *mra).transform([](uint32_t m) { return m / 12; }).value_or(57);
  const uint32_t age_years = *age_months / 12;
  // Both read: whole_months_between accepted them, and mra_date wrote the MRA date. The MRA
  // is reached on its date, not when the whole-year age first equals its year figure.
  const Ymd birth = *parse_ymd_shape(employee.birth_date);
  const bool reached_mra = *parse_ymd_shape(employee.separation_date) >= *parse_ymd_shape(*mra);
  // Two counts are kept apart: this one, without sick leave, decides eligibility, and total
  // decides the money. With 238 months plus 6 of sick leave the tests see 238 and the accrual 244.
  const uint32_t service = totals->months_without_sick_leave;
  const uint32_t service_years = service / 12;
  // When the caller gives no Foreign Service count, all whole years of service stand in for it,
  // and the 20-year test is then met by anyone with 300 months.
  const uint32_t fs_years = foreign_service_years.value_or(service_years);
  const uint32_t total = totals->total_months;

  EligibilityResult eligibility;
  Path path = Path::none;
  // Sets the path and the eligibility together so that they cannot disagree. An empty min_age
  // means no age condition, and min_yos is in years although the tests use months.
  auto eligible = [&](Path p, std::optional<uint32_t> min_age, uint32_t min_yos) {
    path = p;
    eligibility.eligible = true;
    eligibility.used_combination = UsedCombination{min_age, min_yos};
  };
  // The order of this chain decides the outcome when several tests would pass. A disability with
  // 60 months wins over the others, and age 52 with 21 years stops at 50/20, so no age reduction
  // is taken.
  if (disability_determined && service < 60) {
    eligibility.reason_if_ineligible =
        "Disability retirement requires 5+ years; have " + std::to_string(service_years) + ".";
  } else if (disability_determined) {
    eligible(Path::disability, std::nullopt, 5);
  } else if (service >= 60 && age_years >= 65) {
    eligible(Path::regular, 65, 5);
  } else if (service >= 240 && age_years >= 50) {
    eligible(Path::regular, 50, 20);
  } else if (service >= 300 && fs_years >= 20) {
    eligible(Path::regular, std::nullopt, 25);
  } else if (service >= 120 && reached_mra) {
    // Reached with 120 to 239 months, because anyone past the MRA with more has already matched
    // 50/20.
    eligible(Path::mra_plus10, std::nullopt, 10);
  } else if (service >= 60) {
    // Needs no age now, so a 40-year-old with 12 years lands here. The 62 is the age at which the
    // annuity starts.
    eligible(Path::deferred, 62, 5);
  } else {
    // Only service under 60 months gets this far, since the deferred test takes everyone else.
    eligibility.reason_if_ineligible = "No FSPS eligibility path satisfied at age " + std::to_string(age_years) +
                                       " with " + std::to_string(service_years) +
                                       " yrs: below 50/20, below 25 total years, below MRA+10, and below 5-year "
                                       "deferred minimum.";
  }

  const Money h3 = high3->high3;
  // Steps wait here until the result exists, then follow the High-3 and service steps in the
  // trace.
  std::vector<CalcStep> formula;
  Money gross = 0;
  std::optional<ReductionEntry> mra_entry;
  // The survivor reduction is taken from this figure. Both branches below have to set it, or the
  // net would start from zero.
  Money after_mra = 0;
  // For 288 months at a High-3 of $90,000 the flat rate gives $900 × 24 = $21,600. The tiers in
  // the other branch would give $30,600 + $3,600 = $34,200.
  if (path == Path::deferred) {
    gross = fsps_tier_amount(h3, 100, total);
    formula.push_back({StepKind::formula_tier, "FSPS deferred-62 flat 1.0% × High-3 × all years",
                       {{"fspsMonths", std::to_string(total)}, {"high3Cents", cents_text(h3)}},
                       "0.010 × high3 × fspsMonths / 12", gross, c5(),
                       "Per 3 FAM 6183.4(1), deferred annuity commencing at age 62 accrues at a flat 1.0% per year "
                       "regardless of length of service."});
    after_mra = gross;
  } else {
    // With no months, no tier step is written and the gross stays 0.
    if (total > 0) {
      const uint32_t tier1 = std::min<uint32_t>(total, 240);
      const Money amount = fsps_tier_amount(h3, 170, tier1);
      gross += amount;
      formula.push_back({StepKind::formula_tier, "FSPS service at 1.7% × High-3 × first 20 years",
                         {{"tier1Months", std::to_string(tier1)}, {"high3Cents", cents_text(h3)}},
                         "0.017 × high3 × min(fspsMonths, 240) / 12", amount, c3(), std::nullopt});
    }
    if (total > 240) {
      const uint32_t tier2 = total - 240;
      const Money amount = fsps_tier_amount(h3, 100, tier2);
      gross += amount;
      formula.push_back({StepKind::formula_tier, "FSPS service at 1.0% × High-3 × each year over 20",
                         {{"tier2Months", std::to_string(tier2)}}, "0.010 × high3 × max(fspsMonths − 240, 0) / 12",
                         amount, c3(), std::nullopt});
    }
    after_mra = gross;
    if (path == Path::mra_plus10) {
      // Tests the total with sick leave: 237 months plus 4 make 241, which waives the reduction
      // even though 237 was too few for 50/20. Only a step with amount 0 is written, and mra_entry
      // stays empty.
      if (total >= 240) {
        formula.push_back({StepKind::mra_plus10_reduction, "MRA+10 reduction waived (20+ years of service)",
                           {{"fspsMonths", std::to_string(total)}}, "reduction = 0", 0, c4(),
                           "Per 3 FAM 6183.4(2), no age reduction applies when the participant has 20 or more years "
                           "of FSPS service at MRA+10."});
      } else {
        // Full months from the separation to the 62nd birthday, not whole years times 12.
        const std::string birthday62 = format_ymd_text(static_cast<int64_t>(birth.year) + 62, birth.month, birth.day);
        // If the count to the 62nd birthday fails, zero months are used and the reduction becomes
        // 0.
        const uint32_t months_under_62 = whole_months_between(employee.separation_date, birthday62).value_or(0);
        // The constant is 5/12 of 1 %, so 36 months give 0.15 and a gross of $24,000 loses $3,600.
        // The cap holds the reduction at the whole gross from 240 months on.
        const double fraction = std::min(months_under_62 * 0.004166666666666667, 1.0);
        // Adding 0.5 before floor rounds to the nearest millionth: one month is 4166.67 and
        // becomes 4167. Plain truncation would take slightly too little.
        const auto rate = static_cast<money::Rate>(std::floor(fraction * 1'000'000.0 + 0.5));
        const Money reduction = money::money_mul_rate(gross, rate);
        after_mra = gross - reduction;
        formula.push_back({StepKind::mra_plus10_reduction,
                           "FSPS MRA+10 age reduction (" + std::to_string(months_under_62) +
                               " months under 62 at 5/12 of 1.0%)",
                           {{"ageAtCommencement", std::to_string(age_years)},
                            {"monthsUnder62", std::to_string(months_under_62)}},
                           "base × (5/12 × 0.01 × monthsUnder62)", reduction, c4(), std::nullopt});
        // Kept apart from the step because this entry goes into the list of reductions, while the
        // step only explains it. The text shows the percentage to four places, 15.0000 for 36
        // months.
        mra_entry = ReductionEntry{ReductionKind::mra_plus10_fers, reduction, c4(),
                                   "FSPS MRA+10 reduction: " + std::to_string(months_under_62) +
                                       " months under 62 × (5/12 of 1% per month) = " +
                                       fmt::format("{:.4f}", fraction * 100.0) + "%"};
      }
    }
  }

  // Takes after_mra, not gross, so the survivor reduction applies to the annuity already lowered
  // for age. In the example above it starts from $20,400.
  auto survivor = shared::compute_survivor_reduction(input.survivor_election, after_mra, employee.birth_date,
                                                     shared::SurvivorRuleFamily::fers);
  const Money net_annual = survivor.reduced_annual;
  // Rounds half to even in cents: 30 cents a year gives 2.5 and so 2 a month, 42 gives 3.5 and so
  // 4. Twelve months can therefore differ by a few cents from the yearly net.
  const Money net_monthly = money::bankers_divide(net_annual, 12);

  AnnuityResult result;
  result.system = system;
  result.retirement_type = input.retirement_type.value_or(SeparationType::voluntary_immediate);
  result.eligibility = std::move(eligibility);
  result.high3 = h3;
  result.creditable_service_months = totals->civilian_months;
  result.sick_leave_service_months = totals->sick_leave_months;
  result.total_service_months = total;
  result.gross_annual_annuity = gross;
  // Listed in the order in which they were taken. An entry is moved out here, so mra_entry must
  // not be read again.
  if (mra_entry) result.reductions.push_back(std::move(*mra_entry));
  if (survivor.reduction) result.reductions.push_back(std::move(*survivor.reduction));
  result.net_annual_annuity = net_annual;
  result.net_monthly_annuity = net_monthly;

  auto& steps = result.breakdown;
  steps.push_back(shared::high3_step(*high3, c1()));
  steps.push_back({StepKind::creditable_service_sum,
                   "Total creditable months for FSPS pension",
                   {{"creditableCivilianMonths", std::to_string(totals->civilian_months)},
                    {"sickLeaveWholeMonths", std::to_string(totals->sick_leave_months)},
                    {"totalMonths", std::to_string(total)},
                    {"mraYears", std::to_string(mra_years)}},
                   "creditable_civilian_months + sick_leave_whole_months + other_deposited",
                   0,
                   statute_citation("22 U.S.C. § 4056; 3 FAM 6132", urls::k22Usc4056),
                   std::nullopt});
  // The formula steps already end with the MRA+10 step, so the trace runs from gross through both
  // reductions to the net.
  for (auto& s : formula) steps.push_back(std::move(s));
  for (auto& s : survivor.steps) steps.push_back(std::move(s));
  steps.push_back({StepKind::net_annuity, "Net annual annuity", {{"netAnnualCents", cents_text(net_annual)}},
                   "gross − sum(reductions)", net_annual, c3(), std::nullopt});
  steps.push_back({StepKind::monthly_annuity, "Net monthly annuity", {{"netMonthlyCents", cents_text(net_monthly)}},
                   "annual / 12", net_monthly, c3(), std::nullopt});

  auto& warnings = result.warnings;
  // Added to every result that gets this far, whatever the age or path, and ahead of the survivor
  // and High-3 warnings.
  warnings.push_back({WarningCode::mandatory_separation,
                      "Foreign Service mandatory retirement at age 65 (22 U.S.C. § 4052). Mandatory date is "
                      "informational; FSPS projections are not gated.",
                      statute_citation("22 U.S.C. § 4052 (Foreign Service Act § 812)", urls::k22Usc4052)});
  for (auto& w : survivor.warnings) warnings.push_back(std::move(w));
  // A short pay history is only a warning: the annuity is still returned, based on the High-3 that
  // could be worked out.
  if (high3->insufficient_history) warnings.push_back(shared::high3_insufficient_history_warning(*high3));
  return result;
}

}  // namespace tobrink::services::calculations::retirement_systems::fsps
