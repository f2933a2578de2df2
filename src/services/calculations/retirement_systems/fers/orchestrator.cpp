/*
 * Computes a FERS annuity from start to end in one function, from raw input to a finished result
 * with its steps and warnings. Each amount feeds the next: the High-3 and months give the gross,
 * the MRA+10 reduction lowers it, the survivor election is applied to what remains, and the net is
 * divided into months. Steps, entries and warnings are held in local variables until the result is
 * put together, so the breakdown keeps the order of the calculation. Failing to qualify does not
 * stop the figures; it only sets the eligibility and its reason.
 */
#include "services/calculations/retirement_systems/fers/orchestrator.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "core/dates/ymd.hpp"
#include "services/calculations/mra.hpp"
#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/shared/high3.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"
#include "services/calculations/retirement_systems/shared/survivor.hpp"
#include "services/calculations/service_credit.hpp"

namespace tobrink::services::calculations::retirement_systems::fers {

using core::dates::Ymd;
using core::dates::format_ymd_text;
using core::dates::parse_ymd_shape;

namespace {

using shared::cents_text;

// These name the input field at fault and travel with the error, apart from its message.
constexpr const char* kBirthDateField = "employee.birthDate";
constexpr const char* kStartDateField = "annuityStartDate";

// An age-and-service rule. min_age is empty where no fixed age applies, either because the MRA was
// tested by date or because the 25-year early-out row has no age. The two flags are read long
// after the match: `reduced` by the MRA+10 section, `early_out_row` by the warnings.
struct Combination {
  std::optional<uint32_t> min_age;
  uint32_t min_yos;
  bool reduced;
  bool early_out_row;
};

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

// `years` is used only when there are no odd months; otherwise both parts come from `age`, as in
// "56 years 4 months".
std::string mra_text(uint32_t years, const MraAge& age) {
  if (age.months == 0) return std::to_string(years);
  return std::to_string(age.years) + " years " + std::to_string(age.months) + " months";
}

// How the MRA+10 reduction is taken: from the separation, or from a postponed start.
struct ReductionStart {
  std::string date;           // the date months under 62 are counted from
  bool postponed = false;     // a postponed retirement
  bool assumed = false;       // no start date was given: the earliest unreduced start
  bool unreduced = false;     // postponed to 60 with 20 years, or to 62
  uint32_t assumed_age = 0;   // the age assumed when `assumed`
};

}  // namespace

Citation mra_plus10_citation() {
  Citation c = statute_citation("5 U.S.C. § 8412(g) (MRA+10 reduced annuity)", urls::k5Usc8412);
  c.opm_handbook = "Chapter 42";
  return c;
}

// The error exits all come before the eligibility section. From there on the function runs to the
// end and returns a result, so a new check on the input belongs above that point.
CalcResult<AnnuityResult> compute_fers(const RetirementInput& input, RetirementSystem system) {
  if (!is_fers_family(system))
    return std::unexpected(CalcError::invalid_input(
        "FERS engine called with non-FERS-family system_id " + std::string(display_name(system)), "systemId"));

  const auto& employee = input.employee;
  auto high3 = shared::compute_high3(input.pay_history, employee.separation_date);
  if (!high3) return std::unexpected(shared::to_calc_error(high3.error()));
  auto totals = compute_service_totals(input.service_credit);
  if (!totals) return std::unexpected(std::move(totals.error()));

  auto age_months = whole_months_between(employee.birth_date, employee.separation_date);
  if (!age_months)
    return std::unexpected(CalcError::invalid_input("could not derive age from birth_date=" + employee.birth_date +
                                                        " / separation_date=" + employee.separation_date,
                                                    kBirthDateField));
  auto mra = mra_date(employee.birth_date);
  if (!mra)
    return std::unexpected(
        CalcError::invalid_input("could not derive MRA from birth_date=" + employee.birth_date, kBirthDateField));
  // Whole years for the texts and the breakdown only: an MRA of 56 years 4 months gives 56, and 57
  // stands in if the months cannot be counted. Whether the MRA is reached is decided by date
  // below, not by this number.
  const uint32_t mra_years = whole_months_between(employee.birth_date, *mra).transform([](uint32_t m) { return m / 12; }).value_or(57);

  // Both read: whole_months_between accepted them, and mra_date wrote the MRA date.
  const Ymd birth = *parse_ymd_shape(employee.birth_date);
  const Ymd separation = *parse_ymd_shape(employee.separation_date);
  const MraAge mra_age_parts = mra_age(birth.year);
  // Compared as calendar dates, so separating on the MRA date itself counts as reached and the day
  // before does not.
  const bool reached_mra = separation >= *parse_ymd_shape(*mra);

  // With no type given, the retirement is taken as voluntary and immediate, which opens neither
  // the early-out rows nor a postponed start.
  const SeparationType type = input.retirement_type.value_or(SeparationType::voluntary_immediate);
  const bool early_out = type == SeparationType::dsr || type == SeparationType::vera;
  // Part years are dropped: 743 months are 61 years, and 62 begins at 744.
  const uint32_t age = *age_months / 12;
  const uint32_t service_years = totals->months_without_sick_leave / 12;

  // Set only for a postponed retirement whose start date was read and is no earlier than the
  // separation. The reduction below uses its presence as the sign that annuity_start_date can be
  // dereferenced.
  std::optional<Ymd> start_parts;
  if (type == SeparationType::mra_plus10_postponed && input.annuity_start_date) {
    const std::string& start = *input.annuity_start_date;
    if (!whole_months_between(employee.birth_date, start))
      return std::unexpected(CalcError::invalid_input("could not read annuityStartDate=" + start, kStartDateField));
    start_parts = *parse_ymd_shape(start);
    if (*start_parts < separation)
      return std::unexpected(CalcError::invalid_input(
          "annuityStartDate " + start + " is before separationDate " + employee.separation_date, kStartDateField));
  }

  // Eligibility.
  EligibilityResult eligibility;
  // Stays empty when the service is under 60 months or no row fits. The reduction and the
  // supplement warning then fall away as well, since both depend on it.
  std::optional<Combination> matched;
  if (totals->months_without_sick_leave < 60) {
    eligibility.reason_if_ineligible = "FERS requires ≥ " + std::string("5") +
                                       " years of creditable civilian service; employee has " +
                                       std::to_string(service_years);
  } else {
    // Each row is paired by index with its age test in age_ok, so the two arrays must keep the
    // same order. The loop covers the three unreduced rows; the fourth waits until the early-out
    // rows have been tried.
    const Combination rows[] = {
        {62, 5, false, false}, {60, 20, false, false}, {std::nullopt, 30, false, false}, {std::nullopt, 10, true, false}};
    const bool age_ok[] = {age >= 62, age >= 60, reached_mra, reached_mra};
    for (std::size_t i = 0; i < 3 && !matched; ++i)
      if (age_ok[i] && service_years >= rows[i].min_yos) matched = rows[i];
    // An early-out separation that qualifies under § 8414(b) takes its unreduced annuity
    // before the reduced MRA+10 one.
    if (!matched && early_out) {
      // At 52 with 26 years both early-out rows fit and 50+20 is the one reported; at 48 with 26
      // years only the second does.
      if (age >= 50 && service_years >= 20) matched = Combination{50, 20, false, true};
      else if (service_years >= 25) matched = Combination{std::nullopt, 25, false, true};
    }
    // Last, so that a reduction is taken only when nothing better is open: with the MRA reached,
    // 30 years have already matched the third row, and 12 years end up here.
    if (!matched && age_ok[3] && service_years >= rows[3].min_yos) matched = rows[3];
    if (!matched) {
      std::string reason = "No FERS age+YOS combination satisfied: age=" + std::to_string(age) +
                           ", YOS=" + std::to_string(service_years) + ", MRA=" + mra_text(mra_years, mra_age_parts) +
                           ". Standard combos: 62+5, 60+20, MRA+30, MRA+10 (reduced).";
      if (early_out) reason += " (early-out combinations checked: 50+20 / any+25)";
      eligibility.reason_if_ineligible = std::move(reason);
    }
  }
  if (matched) {
    eligibility.eligible = true;
    eligibility.used_combination = UsedCombination{matched->min_age, matched->min_yos};
  }

  // Gross annuity.
  Money gross = 0;
  // Empty when the High-3 or the months are zero; the breakdown then has no formula line and the
  // gross stays 0.
  std::optional<CalcStep> formula_step;
  const Money h3 = high3->high3;
  if (h3 > 0 && totals->total_months != 0) {
    // total_months includes sick leave, which the eligibility rows leave out. At 62, 236 civilian
    // months with 5 of sick leave reach 241 and the higher rate.
    const bool enhanced = age >= 62 && totals->total_months >= 240;
    // In millionths: 11'000 stands for 0.0110, the same figure as the text in `mult`.
    const money::Rate multiplier = enhanced ? 11'000 : 10'000;
    // The division by 12 comes last, so part years count in full. A High-3 of 10,000,000 cents at
    // 1.0 % is 100,000 a year; times 250 months and divided by 12 it gives 2,083,333 cents.
    gross = money::bankers_divide(shared::mul_whole(money::money_mul_rate(h3, multiplier), totals->total_months), 12);
    const std::string years = fmt::format("{:.2f}", totals->total_months / 12.0);
    const std::string mult = enhanced ? "0.0110" : "0.0100";
    CalcStep s;
    s.kind = enhanced ? StepKind::formula_enhanced : StepKind::formula_tier;
    s.label = enhanced ? "1.1% × High-3 × " + years + " years (enhanced; age " + std::to_string(age) + " ≥ 62 with " +
                             "20" + "+ YOS)"
                       : "1.0% × High-3 × " + years + " years (standard)";
    s.inputs = {{"multiplier", mult},
                {"high3Cents", cents_text(h3)},
                {"months", std::to_string(totals->total_months)},
                {"ageAtSeparationYears", std::to_string(age)}};
    s.formula = mult + " × high3 × " + years + " years (" + std::to_string(totals->total_months) + " months)";
    s.result_annual = gross;
    s.citation = formula_citation(enhanced);
    formula_step = std::move(s);
  }

  // MRA+10 reduction.
  Money after_age_reduction = gross;
  std::optional<CalcStep> mra_step;
  std::optional<ReductionEntry> mra_entry;
  std::vector<CalcWarning> mra_warnings;
  if (matched && matched->reduced) {
    const Citation citation = mra_plus10_citation();
    ReductionStart from{employee.separation_date};
    // Other types keep the separation date as the day the months are counted from.
    if (type == SeparationType::mra_plus10_postponed) {
      from.postponed = true;
      if (start_parts) {
        from.date = *input.annuity_start_date;
        const uint32_t age_at_start = *whole_months_between(employee.birth_date, from.date) / 12;
        // The flag covers the start at 60 with 20 years, where months under 62 remain but must not
        // be charged. A start at 60 with 15 years is still reduced for 24 months, or 10 %.
        from.unreduced = age_at_start >= 60 && service_years >= 20;
      } else {
        // No date was given, so the earliest start without a reduction is assumed: 60 with 20
        // years of service, otherwise 62. from.date still holds the separation date but no months
        // are counted from it.
        from.assumed = true;
        from.unreduced = true;
        from.assumed_age = service_years >= 20 ? 60 : 62;
      }
    }
    const std::string birthday62 = format_ymd_text(static_cast<int64_t>(birth.year) + 62, birth.month, birth.day);
    // If the months cannot be counted they are taken as zero, and no reduction follows.
    const uint32_t months_under_62 = from.unreduced ? 0 : whole_months_between(from.date, birthday62).value_or(0);
    if (months_under_62 > 0 && gross != 0) {
      // Each month costs 5/1200 of the gross, so 60 months take 0.25. At 240 months the whole
      // gross is used up, and the cap stops the reduction there.
      const double fraction = std::min(months_under_62 * 5.0 / 1200.0, 1.0);
      const Money reduction = money::money_mul_rate(gross, shared::rate_from_fraction(fraction));
      after_age_reduction = gross - reduction;
      CalcStep s;
      s.kind = StepKind::mra_plus10_reduction;
      s.label = "MRA+10 reduction (FERS reduced annuity)";
      s.inputs = {{"unreducedCents", cents_text(gross)}, {"monthsUnder62", std::to_string(months_under_62)}};
      // An immediate annuity shows no start date in its step, because its months run from the
      // separation.
      if (from.postponed) s.inputs.emplace("annuityStartDate", from.date);
      s.formula = "reduced = unreduced × (1 − monthsUnder62 × 5/12 × 1%)";
      s.result_annual = after_age_reduction;
      s.citation = clone_citation(citation);
      s.notes =
          "MRA+10 reductions are PERMANENT — they do not unwind at age 62. To avoid the reduction, MRA+10 retirees may "
          "postpone benefits until 60+20, 62+5, or another unreduced combination.";
      // The step shows the annuity left and the entry the amount taken off; both are set together
      // or not at all.
      mra_step = std::move(s);
      mra_entry = ReductionEntry{ReductionKind::mra_plus10_fers, reduction, clone_citation(citation),
                                 "FERS MRA+10 reduction: " + std::to_string(months_under_62) +
                                     " full months under 62 × (5/12 of 1% per month) = " +
                                     fmt::format("{:.4f}", fraction * 100.0) + "% (permanent)"};
    }
    // Given for each MRA+10 match, also when a postponed start leaves nothing to reduce.
    mra_warnings.push_back(
        {WarningCode::mra_plus10_reduction_permanent, std::string(kMraPlus10PermanentMessage), clone_citation(citation)});
    if (from.assumed) {
      const std::string why = from.assumed_age == 60 ? "with 20 or more years of service" : "with under 20 years of service";
      mra_warnings.push_back(
          {WarningCode::mra_plus10_reduction_permanent,
           "No annuityStartDate was given for this postponed MRA+10 retirement, so the annuity is taken to begin at "
           "age " +
               std::to_string(from.assumed_age) + ", the earliest age at which it is not reduced " + why +
               ". Give the start date to see the reduction for an earlier start.",
           clone_citation(citation)});
    }
  }

  // Survivor election.
  auto survivor = shared::compute_survivor_reduction(input.survivor_election, after_age_reduction, employee.birth_date,
                                                     shared::SurvivorRuleFamily::fers);
  const Money net_annual = survivor.reduced_annual;
  // Rounded once from the yearly net, so twelve payments may differ from it by a few cents:
  // 1,000,000 cents give 83,333 a month, or 999,996 a year.
  const Money net_monthly = money::bankers_divide(net_annual, 12);

  AnnuityResult result;
  result.system = system;
  result.retirement_type = type;
  // The local is moved from here; the COLA check further down therefore reads result.eligibility.
  result.eligibility = std::move(eligibility);
  result.high3 = h3;
  result.creditable_service_months = totals->civilian_months;
  result.sick_leave_service_months = totals->sick_leave_months;
  result.total_service_months = totals->total_months;
  result.gross_annual_annuity = gross;
  // Listed in the order they were applied: age first, then survivor on the lowered amount.
  if (mra_entry) result.reductions.push_back(std::move(*mra_entry));
  if (survivor.reduction) result.reductions.push_back(std::move(*survivor.reduction));
  result.net_annual_annuity = net_annual;
  result.net_monthly_annuity = net_monthly;

  auto& steps = result.breakdown;
  steps.push_back(shared::high3_step(*high3, statute_citation("5 U.S.C. § 8401(3)", urls::k5Usc8401)));
  Citation service_citation = statute_citation("5 U.S.C. § 8332 / § 8415(g)", urls::k5Usc8332);
  service_citation.opm_bal = "BAL 18-103";
  steps.push_back({StepKind::creditable_service_sum,
                   "Total creditable service months (sick leave counted toward enhanced multiplier per OPM BAL 18-103)",
                   {{"creditableCivilianMonths", std::to_string(totals->civilian_months)},
                    {"sickLeaveWholeMonths", std::to_string(totals->sick_leave_months)},
                    {"totalMonths", std::to_string(totals->total_months)},
                    {"mraYears", std::to_string(mra_years)}},
                   "creditable_civilian_months + sick_leave_whole_months + other_deposited",
                   0,
                   std::move(service_citation),
                   std::nullopt});
  // Steps that were not taken are skipped, so the breakdown can be shorter, but its order does not
  // change.
  if (formula_step) steps.push_back(std::move(*formula_step));
  if (mra_step) steps.push_back(std::move(*mra_step));
  for (auto& s : survivor.steps) steps.push_back(std::move(s));
  steps.push_back({StepKind::net_annuity, "Net annual annuity", {{"netAnnualCents", cents_text(net_annual)}},
                   "gross − sum(reductions)", net_annual, statute_citation("5 U.S.C. § 8415", urls::k5Usc8415),
                   std::nullopt});
  steps.push_back({StepKind::monthly_annuity, "Net monthly annuity", {{"netMonthlyCents", cents_text(net_monthly)}},
                   "annual / 12", net_monthly, statute_citation("5 U.S.C. § 8345", urls::k5Usc8345), std::nullopt});

  auto& warnings = result.warnings;
  // An early-out retiree who met one of the ordinary rows, such as 62+5, gets no supplement
  // warning.
  if (early_out && matched && matched->early_out_row)
    warnings.push_back({WarningCode::ineligible_for_annuity_supplement, std::string(kEarlyOutSupplementMessage),
                        statute_citation("5 U.S.C. § 8421", urls::k5Usc8421)});
  for (auto& w : mra_warnings) warnings.push_back(std::move(w));
  for (auto& w : survivor.warnings) warnings.push_back(std::move(w));
  if (high3->insufficient_history) warnings.push_back(shared::high3_insufficient_history_warning(*high3));
  // § 8462(c)(3) withholds COLAs until 62 from annuities under §§ 8412–8414, early-out (DSR/VERA,
  // § 8414(b)) included; disability annuities (§ 8451) are outside it.
  if (age <= 61 && type != SeparationType::disability && result.eligibility.eligible) {
    Citation c = statute_citation("5 U.S.C. § 8462(b)–(c)", urls::k5Usc8462);
    c.opm_handbook = "CSRS/FERS Handbook Chapter 2";
    warnings.push_back({WarningCode::fers_cola_suspended_until62,
                        "FERS retirees under age 62 do NOT receive Cost-of-Living Adjustments (COLAs) until the year "
                        "they reach 62 (5 USC § 8462(b)). Separation age " +
                            std::to_string(age) +
                            " → first COLA in the year you reach 62. FERS Special and disability retirees are "
                            "exempt and receive immediate COLA per § 8462(c).",
                        std::move(c)});
  }
  return result;
}

}  // namespace tobrink::services::calculations::retirement_systems::fers
