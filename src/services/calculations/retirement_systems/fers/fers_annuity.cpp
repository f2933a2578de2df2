/*
 * Works out a basic FERS annuity by filling in the rules that a shared annuity pipeline finishes.
 * compute_fers prepares the basis (totals, High-3, age), derives the MRA and passes both to
 * fers_rules, which picks the combination met, accrues the gross and takes the MRA+10 reduction
 * from it. The basis is shared and changeable: fers_rules may take the sick leave out of its
 * totals, so that has to happen before the service step and the accrual read them. Unusable input
 * comes back as an error, while a person who meets no combination still gets figures, with
 * eligibility false and a reason.
 */
#include "services/calculations/retirement_systems/fers/fers_annuity.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "services/calculations/mra.hpp"
#include "services/calculations/retirement_systems/citations.hpp"
#include "core/dates/ymd.hpp"
#include "services/calculations/retirement_systems/shared/annuity_pipeline.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"

namespace tobrink::services::calculations::retirement_systems::fers {

using core::dates::parse_ymd_shape;

namespace {

using shared::AnnuityBasis;
using shared::cents_text;
using shared::MinimumRetirementAge;

// One row of age and service. An empty min_age means no fixed number applies: the MRA in the 30-
// and 10-year rows, no age at all in the 25-year early-out row. `reduced` is what sends fers_rules
// to mra_plus10_reduction, and `early_out_row` is what brings the supplement warning.
struct Combination {
  std::optional<uint32_t> min_age;
  uint32_t min_yos;
  bool reduced;
  bool early_out_row;
};

bool is_early_out(SeparationType type) { return type == SeparationType::dsr || type == SeparationType::vera; }

Citation formula_citation(bool enhanced) {
  Citation c;
  c.url = std::string(urls::k5Usc8415);
  if (enhanced) {
    c.statute = "5 U.S.C. § 8415(g) (1.1% multiplier at age 62+ with 20+ YOS)";
    c.opm_bal = "BAL 18-103";
    c.opm_bal_url = std::string(urls::kBal18103);
  } else {
    c.statute = "5 U.S.C. § 8415";
    c.opm_handbook = "Chapter 50, Section 50A2.1";
    c.opm_handbook_url = std::string(urls::kHandbookChapter50);
  }
  return c;
}

// The whole years stand alone when the MRA has no odd months, as in "57"; otherwise the parts are
// spelled out, as in "56 years 4 months".
std::string mra_text(uint32_t years, const MraAge& age) {
  if (age.months == 0) return std::to_string(years);
  return std::to_string(age.years) + " years " + std::to_string(age.months) + " months";
}

// How the MRA+10 reduction is taken: from the commencing date, or from a postponed start.
struct ReductionStart {
  std::string date;           // the annuity's start, from which months under 62 are counted
  bool postponed = false;     // a postponed retirement
  bool assumed = false;       // no start date was given: the earliest unreduced start
  bool unreduced = false;     // postponed to 60 with 20 years, or to 62
  uint32_t assumed_age = 0;   // the age assumed when `assumed`
};

// The first combination met, in the order § 8412 and § 8414(b) are applied.
std::optional<Combination> match_combination(const AnnuityBasis& basis, const MinimumRetirementAge& mra) {
  const uint32_t age = basis.age_years();
  // Sick leave cannot help anyone qualify, so it is left out here. The division drops part years:
  // 239 months are 19 years and miss a 20-year row.
  const uint32_t service_years = basis.totals.months_without_sick_leave / 12;
  // A deferred annuity is due at 62 after 5 years (§ 8413(a)), whatever the age at
  // separation, and nothing is taken off it for age; with 20 or 30 years the pages tell
  // of its earlier unreduced start (§ 8413(b), § 8415).
  if (basis.type == SeparationType::deferred) return Combination{62, 5, false, false};
  // rows and age_ok are read by the same index, so a row added or moved in one must be matched in
  // the other. The loop stops before the fourth row because the reduced one may be taken only
  // after the early-out rows have been tried.
  const Combination rows[] = {
      {62, 5, false, false}, {60, 20, false, false}, {std::nullopt, 30, false, false}, {std::nullopt, 10, true, false}};
  const bool age_ok[] = {age >= 62, age >= 60, mra.reached, mra.reached};
  for (std::size_t i = 0; i < 3; ++i)
    if (age_ok[i] && service_years >= rows[i].min_yos) return rows[i];
  // An early-out separation that qualifies under § 8414(b) takes its unreduced annuity
  // before the reduced MRA+10 one.
  if (is_early_out(basis.type)) {
    // 50+20 comes first, so a VERA at 52 with 26 years reports 50+20. At 48 with 26 years the age
    // test fails and the 25-year row is used instead.
    if (age >= 50 && service_years >= 20) return Combination{50, 20, false, true};
    if (service_years >= 25) return Combination{std::nullopt, 25, false, true};
  }
  // Reached only when no unreduced row fits. At 57 with the MRA reached, 12 years give the reduced
  // row, while a DSR at the same age with 22 years has already left with 50+20.
  if (age_ok[3] && service_years >= rows[3].min_yos) return rows[3];
  // An empty result has two readers: eligibility_of turns it into a reason, and is_deferred takes
  // it to mean that no immediate path is open.
  return std::nullopt;
}

// `matched` is empty both for too little service and for no fitting row, so the 60-month test is
// made again here to choose the right reason. With 59 months the text says 4 years.
EligibilityResult eligibility_of(const AnnuityBasis& basis, const std::optional<Combination>& matched,
                                 uint32_t mra_years, const MraAge& mra_age_parts) {
  EligibilityResult eligibility;
  const uint32_t age = basis.age_years();
  const uint32_t service_years = basis.totals.months_without_sick_leave / 12;
  if (basis.totals.months_without_sick_leave < 60) {
    eligibility.reason_if_ineligible = "FERS requires ≥ " + std::string("5") +
                                       " years of creditable civilian service; employee has " +
                                       std::to_string(service_years);
  } else if (!matched) {
    std::string reason = "No FERS age+YOS combination satisfied: age=" + std::to_string(age) +
                         ", YOS=" + std::to_string(service_years) + ", MRA=" + mra_text(mra_years, mra_age_parts) +
                         ". Standard combos: 62+5, 60+20, MRA+30, MRA+10 (reduced).";
    if (is_early_out(basis.type)) reason += " (early-out combinations checked: 50+20 / any+25)";
    eligibility.reason_if_ineligible = std::move(reason);
  } else {
    eligibility.eligible = true;
    // The ages are passed on as the row has them, so a rule resting on the MRA carries no min_age.
    // A deferred annuity reports 62 even when the separation came earlier; earliest_eligibility
    // compares the age with this value.
    eligibility.used_combination = UsedCombination{matched->min_age, matched->min_yos};
  }
  return eligibility;
}

// 1.0 % a year, 1.1 % at 62 or older with 20 years counting sick leave.
void accrue(const AnnuityBasis& basis, shared::Accrual& accrual) {
  const Money h3 = basis.high3.high3;
  // These are the total months, sick leave included unless fers_rules has taken it out.
  const uint32_t months = basis.totals.total_months;
  // Without a High-3 or any months the accrual is left as it was, and no formula step is written.
  if (h3 <= 0 || months == 0) return;
  const uint32_t age = basis.age_years();
  // The 20 years are tested on the total months, unlike the rows of match_combination. At 62, 236
  // civilian months and 5 of sick leave make 241 and earn the higher rate, though service_years
  // alone would be 19.
  const bool enhanced = age >= 62 && months >= 240;
  // The rate is in millionths: 11'000 is 0.0110 and 10'000 is 0.0100. A High-3 of $100,000 over
  // 240 months at the higher rate gives $22,000 a year.
  accrual.gross = shared::accrue_months(h3, enhanced ? 11'000 : 10'000, months);
  // Rounded years are for the texts only; the amount is accrued from the months. 250 months print
  // as 20.83.
  const std::string years = fmt::format("{:.2f}", months / 12.0);
  const std::string mult = enhanced ? "0.0110" : "0.0100";
  CalcStep s;
  s.kind = enhanced ? StepKind::formula_enhanced : StepKind::formula_tier;
  s.label = enhanced ? "1.1% × High-3 × " + years + " years (enhanced; age " + std::to_string(age) + " ≥ 62 with " +
                           "20" + "+ YOS)"
                     : "1.0% × High-3 × " + years + " years (standard)";
  s.inputs = {{"multiplier", mult},
              {"high3Cents", cents_text(h3)},
              {"months", std::to_string(months)},
              {"ageAtSeparationYears", std::to_string(age)}};
  s.formula = mult + " × high3 × " + years + " years (" + std::to_string(months) + " months)";
  s.result_annual = accrual.gross;
  s.citation = formula_citation(enhanced);
  accrual.steps.push_back(std::move(s));
}

// 5/12 % a month under 62, counted from the commencing date or from a postponed start.
shared::Reduction mra_plus10_reduction(const RetirementInput& input, const AnnuityBasis& basis, Money gross,
                                       bool start_given) {
  const auto& employee = input.employee;
  const uint32_t service_years = basis.totals.months_without_sick_leave / 12;
  const Citation citation = mra_plus10_citation();
  shared::Reduction out;
  // An immediate annuity commences on the first of the month after the separation
  // (§ 8464(a)(1)(A)); the months under 62 are counted from that day.
  ReductionStart from{shared::commencing_date(employee.separation_date).value_or(employee.separation_date)};
  // Only a postponed retirement can move the start; for the other types the commencing date set
  // above stands.
  if (basis.type == SeparationType::mra_plus10_postponed) {
    from.postponed = true;
    // start_given means fers_rules has already read the date and found it no earlier than the
    // separation, so the values below can be dereferenced.
    if (start_given) {
      from.date = *input.annuity_start_date;
      const uint32_t age_at_start = *whole_months_between(employee.birth_date, from.date) / 12;
      from.unreduced = age_at_start >= 60 && service_years >= 20;
    } else {
      // With no date given, the start is put where nothing is taken off: 24 years of service give
      // 60, 18 years give 62. from.date keeps the commencing date but is not used for counting,
      // since `unreduced` sets the months to zero.
      from.assumed = true;
      from.unreduced = true;
      from.assumed_age = service_years >= 20 ? 60 : 62;
    }
  }
  const uint32_t months_under_62 = from.unreduced ? 0 : shared::months_under_62(from.date, employee.birth_date);
  if (months_under_62 > 0 && gross != 0) {
    // 5/12 % a month is 5/1200 as a fraction: 36 months give 0.15, or 15 %. The cap is reached at
    // 240 months and keeps the reduction from exceeding the gross.
    const double fraction = std::min(months_under_62 * 5.0 / 1200.0, 1.0);
    out.amount = money::money_mul_rate(gross, shared::rate_from_fraction(fraction));
    CalcStep s;
    s.kind = StepKind::mra_plus10_reduction;
    s.label = "MRA+10 reduction (FERS reduced annuity)";
    s.inputs = {{"unreducedCents", cents_text(gross)}, {"monthsUnder62", std::to_string(months_under_62)}};
    s.inputs.emplace("annuityStartDate", from.date);
    s.formula = "reduced = unreduced × (1 − monthsUnder62 × 5/12 × 1%)";
    s.result_annual = gross - out.amount;
    s.citation = clone_citation(citation);
    s.notes =
        "MRA+10 reductions are PERMANENT — they do not unwind at age 62. To avoid the reduction, MRA+10 retirees may "
        "postpone benefits until 60+20, 62+5, or another unreduced combination.";
    out.steps.push_back(std::move(s));
    // The entry carries the amount taken off, while the step above shows what is left.
    out.entry = ReductionEntry{ReductionKind::mra_plus10_fers, out.amount, clone_citation(citation),
                               "FERS MRA+10 reduction: " + std::to_string(months_under_62) +
                                   " full months under 62 × (5/12 of 1% per month) = " +
                                   fmt::format("{:.4f}", fraction * 100.0) + "% (permanent)"};
  }
  // Outside the condition above, so the warning is given even when the months are zero and no
  // reduction entry exists.
  out.warnings.push_back(
      {WarningCode::mra_plus10_reduction_permanent, std::string(kMraPlus10PermanentMessage), clone_citation(citation)});
  if (from.assumed) {
    const std::string why = from.assumed_age == 60 ? "with 20 or more years of service" : "with under 20 years of service";
    out.warnings.push_back(
        {WarningCode::mra_plus10_reduction_permanent,
         "No annuityStartDate was given for this postponed MRA+10 retirement, so the annuity is taken to begin at "
         "age " +
             std::to_string(from.assumed_age) + ", the earliest age at which it is not reduced " + why +
             ". Give the start date to see the reduction for an earlier start.",
         clone_citation(citation)});
  }
  return out;
}

// § 8462(c)(3) withholds COLAs until 62 from annuities under §§ 8412–8414, early-out (DSR/VERA,
// § 8414(b)) included; disability annuities (§ 8451) are outside it.
std::optional<CalcWarning> cola_warning(const AnnuityBasis& basis, bool eligible) {
  const uint32_t age = basis.age_years();
  // The age is in whole years at the separation, so someone one day short of 62 still counts as 61
  // and gets the warning. Without eligibility there is no annuity for a COLA to raise.
  if (age > 61 || basis.type == SeparationType::disability || !eligible) return std::nullopt;
  return CalcWarning{WarningCode::fers_cola_suspended_until62,
                     "FERS retirees under age 62 do NOT receive Cost-of-Living Adjustments (COLAs) until the year "
                     "they reach 62 (5 USC § 8462(b)). Separation age " +
                         std::to_string(age) +
                         " → first COLA in the year you reach 62 (it takes effect on 1 December, so with a birthday after 1 December, "
                         "the next year). FERS Special and disability retirees are "
                         "exempt and receive immediate COLA per § 8462(c).",
                     with_handbook(statute_citation("5 U.S.C. § 8462(b)–(c)", urls::k5Usc8462),
                                   "CSRS/FERS Handbook Chapter 2")};
}

}  // namespace

// The chosen deferred type is tested first because match_combination gives it the 62+5 row
// whatever the age, so the second test would never find it deferred. For other types, a VERA at 45
// with 15 years is deferred, while one with under 60 months is not, having no annuity to defer.
bool is_deferred(const AnnuityBasis& basis, const MinimumRetirementAge& mra) {
  if (basis.type == SeparationType::deferred) return basis.age_years() < 62;
  return basis.totals.months_without_sick_leave >= 60 && !match_combination(basis, mra);
}

Citation mra_plus10_citation() {
  return with_handbook(statute_citation("5 U.S.C. § 8412(g) (MRA+10 reduced annuity)", urls::k5Usc8412), "Chapter 42");
}

CalcResult<shared::AnnuityRules> fers_rules(const RetirementInput& input, AnnuityBasis& basis,
                                            const MinimumRetirementAge& mra, RetirementSystem system) {
  const auto& employee = input.employee;
  // For any other retirement type a start date in the input is ignored, even an unreadable one.
  const bool start_given = basis.type == SeparationType::mra_plus10_postponed && input.annuity_start_date;
  if (start_given) {
    const std::string& start = *input.annuity_start_date;
    // This check comes before the ones that dereference the parsed start, here and in
    // mra_plus10_reduction. A start on the separation date itself is accepted.
    if (!whole_months_between(employee.birth_date, start))
      return std::unexpected(core::Status::invalid_input("could not read annuityStartDate=" + start));
    if (*parse_ymd_shape(start) < *parse_ymd_shape(employee.separation_date))
      return std::unexpected(core::Status::invalid_input("annuityStartDate " + start + " is before separationDate " +
                                                         employee.separation_date));
  }

  // The 60-month gate matters for the deferred type, whose row match_combination returns without
  // looking at the service.
  const std::optional<Combination> matched =
      basis.totals.months_without_sick_leave < 60 ? std::nullopt : match_combination(basis, mra);
  const MraAge mra_age_parts = mra_age(parse_ymd_shape(employee.birth_date)->year);
  // Unused sick leave is credited to an immediate annuity only (§ 8415(l)(1)): not to one
  // deferred, chosen so or because no immediate path is open at the separation.
  auto sick_leave_note = is_deferred(basis, mra) ? shared::leave_out_sick_leave(basis.totals, system) : std::nullopt;

  // The totals are settled from here on, so the service step and the accrual below count the same
  // months.
  shared::AnnuityRules rules;
  rules.system = system;
  rules.high3_citation = statute_citation("5 U.S.C. § 8401(3)", urls::k5Usc8401);
  Citation service_citation = statute_citation("5 U.S.C. § 8332 / § 8415(g)", urls::k5Usc8332);
  service_citation.opm_bal = "BAL 18-103";
  rules.service_step = shared::service_totals_step(
      basis.totals, "Total creditable service months (sick leave counted toward enhanced multiplier per OPM BAL 18-103)",
      "creditable_civilian_months + sick_leave_whole_months + other_deposited", std::move(service_citation));
  rules.service_step.inputs.emplace("mraYears", std::to_string(mra.years));
  shared::add_note(rules.service_step, std::move(sick_leave_note));
  rules.accrual.eligibility = eligibility_of(basis, matched, mra.years, mra_age_parts);
  accrue(basis, rules.accrual);
  // The row decides, not the type alone: a VERA who meets 62+5 or MRA+30 gets no supplement
  // warning.
  if (is_early_out(basis.type) && matched && matched->early_out_row)
    rules.accrual.warnings.push_back({WarningCode::ineligible_for_annuity_supplement,
                                      std::string(kEarlyOutSupplementMessage),
                                      statute_citation("5 U.S.C. § 8421", urls::k5Usc8421)});
  // Must follow accrue, whose gross it reduces. For unreduced rows before_survivor stays at its
  // default.
  if (matched && matched->reduced)
    rules.before_survivor = mra_plus10_reduction(input, basis, rules.accrual.gross, start_given);
  rules.survivor_family = shared::SurvivorRuleFamily::fers;
  rules.net_citation = statute_citation("5 U.S.C. § 8415", urls::k5Usc8415);
  rules.monthly_citation = statute_citation("5 U.S.C. § 8345", urls::k5Usc8345);
  if (auto cola = cola_warning(basis, rules.accrual.eligibility.eligible))
    rules.closing_warnings.push_back(std::move(*cola));
  return rules;
}

CalcResult<AnnuityResult> compute_fers(const RetirementInput& input, RetirementSystem system) {
  if (!is_fers_family(system))
    return std::unexpected(core::Status::invalid_input("FERS engine called with non-FERS-family system_id " +
                                                       std::string(display_name(system))));
  // The same basis goes by reference to fers_rules and then to finish_annuity, so the pipeline
  // sees the totals as fers_rules left them.
  auto basis = shared::prepare_annuity(input);
  if (!basis) return std::unexpected(std::move(basis.error()));
  auto mra = shared::minimum_retirement_age(input.employee);
  if (!mra) return std::unexpected(std::move(mra.error()));
  auto rules = fers_rules(input, *basis, *mra, system);
  if (!rules) return std::unexpected(std::move(rules.error()));
  return shared::finish_annuity(input, *basis, std::move(*rules));
}

}  // namespace tobrink::services::calculations::retirement_systems::fers
