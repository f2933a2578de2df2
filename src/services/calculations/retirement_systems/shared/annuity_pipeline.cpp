/*
 * Carries an annuity calculation through the steps the engines share. prepare_annuity derives the
 * high-3 pay, service totals and age; the caller then works out its own accrual and reductions,
 * and finish_annuity subtracts them in a fixed order and assembles the result with its breakdown
 * and warnings. Between the two, helpers supply the minimum retirement age, sick leave removal,
 * monthly accrual and mandatory separation dates. Several of them dereference parsed dates without
 * a check, so they rely on dates that have already been read successfully.
 */
#include "services/calculations/retirement_systems/shared/annuity_pipeline.hpp"

#include <utility>

#include "services/calculations/mra.hpp"
#include "services/calculations/service_credit.hpp"
#include "core/dates/calendar.hpp"
#include "core/dates/years.hpp"
#include "core/dates/ymd.hpp"
#include "services/calculations/retirement_systems/shared/high3.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {

using core::dates::days_in_month;
using core::dates::format_ymd_text;
using core::dates::leading_ten;
using core::dates::parse_ymd_shape;
using core::dates::parse_ymd_shape_in_range;

namespace {

// Elements are moved, so the source keeps its size but its entries must not be read afterwards.
void append(std::vector<CalcStep>& to, std::vector<CalcStep>& from) {
  for (auto& s : from) to.push_back(std::move(s));
}

void append(std::vector<CalcWarning>& to, std::vector<CalcWarning>& from) {
  for (auto& w : from) to.push_back(std::move(w));
}

}  // namespace

// Stops at the first failure, in the order pay history, service counts, age. Success also
// establishes that an age could be derived from the birth and separation dates, which
// minimum_retirement_age relies on.
CalcResult<AnnuityBasis> prepare_annuity(const RetirementInput& input) {
  const auto& employee = input.employee;
  auto high3 = compute_high3(input.pay_history, employee.separation_date);
  if (!high3) return std::unexpected(std::move(high3.error()));
  auto totals = compute_service_totals(input.service_credit);
  if (!totals) return std::unexpected(std::move(totals.error()));
  // When the civilian months are the dates' own count, the days past them join the sick
  // leave before a part month is dropped; a count typed over the dates has no days.
  if (input.service_credit.unused_sick_leave_hours > 0 &&
      service_months_between(employee.hire_date, employee.separation_date) == totals->civilian_months) {
    // If no leftover days can be derived, the totals from compute_service_totals stand unchanged.
    if (auto days = service_days_left(employee.hire_date, employee.separation_date)) {
      const uint32_t sick =
          sick_leave_months_with_days(static_cast<uint32_t>(input.service_credit.unused_sick_leave_hours), *days);
      // Only the difference is added, because the total already contains the earlier sick leave
      // figure. With a total of 365 that includes 5 sick months, a new figure of 6 gives 366. The
      // total must be adjusted before the old figure is overwritten.
      totals->total_months += sick - totals->sick_leave_months;
      totals->sick_leave_months = sick;
    }
  }
  // Age is kept in whole months, so that rules can test part years: 56 years and 2 months is 674.
  auto age_months = whole_months_between(employee.birth_date, employee.separation_date);
  if (!age_months)
    return std::unexpected(core::Status::invalid_input("could not derive age from birth_date=" + employee.birth_date +
                                                       " / separation_date=" + employee.separation_date));
  // The zero is months_under_55, filled in below only when the 55th birthday can be computed. A
  // missing retirement type counts as voluntary immediate.
  AnnuityBasis basis{std::move(*high3), *totals, *age_months, 0,
                     input.retirement_type.value_or(SeparationType::voluntary_immediate)};
  // Only the first ten characters of the birth date are used, which drops any time part.
  // Separation at exactly 53 years and 4 months gives 20 months; when no month count can be
  // derived, the figure stays 0.
  if (auto at55 = core::dates::add_years_to_iso_date(employee.birth_date.substr(0, 10), 55))
    basis.months_under_55 = whole_months_between(employee.separation_date, *at55).value_or(0);
  return basis;
}

std::string sick_leave_not_credited_note(RetirementSystem system) {
  const std::string_view rule = is_fers_family(system) ? "§ 8415(l)(1)" : "§ 8339(m)";
  return "Unused sick leave is not credited to a deferred annuity (5 U.S.C. " + std::string(rule) + ").";
}

// Removes sick leave from both figures, so a total of 250 with 10 sick months becomes 240 and 0.
// Returns a note only if something was removed; the result can go straight to add_note, which
// ignores an empty one. A second call changes nothing.
std::optional<std::string> leave_out_sick_leave(ServiceTotals& totals, RetirementSystem system) {
  if (totals.sick_leave_months == 0) return std::nullopt;
  totals.total_months -= totals.sick_leave_months;
  totals.sick_leave_months = 0;
  return sick_leave_not_credited_note(system);
}

void add_note(CalcStep& step, std::optional<std::string> note) {
  if (!note) return;
  // An existing note is kept and the new one follows after a space, so notes read in the order
  // they were added.
  step.notes = step.notes ? *step.notes + " " + *note : std::move(*note);
}

// Call this only after prepare_annuity has succeeded for the same input, since the separation date
// is dereferenced without a check.
CalcResult<MinimumRetirementAge> minimum_retirement_age(const EmployeeInput& employee) {
  auto mra = mra_date(employee.birth_date);
  if (!mra)
    return std::unexpected(core::Status::invalid_input("could not derive MRA from birth_date=" + employee.birth_date));
  MinimumRetirementAge out;
  // Whole years only: an MRA of 56 years and 2 months is 674 months, which gives 56. The fallback
  // of 57 applies if the month count cannot be derived.
  out.years = whole_months_between(employee.birth_date, *mra).transform([](uint32_t m) { return m / 12; }).value_or(57);
  // Both read: the age was derived from the separation date, and mra_date wrote the MRA
  // date. The MRA is reached on its date, not when the whole-year age first equals its
  // year figure.
  out.reached = *parse_ymd_shape(employee.separation_date) >= *parse_ymd_shape(*mra);
  // Moved last, because the comparison above still reads the date.
  out.date = std::move(*mra);
  return out;
}

// Takes the rules by value because their steps, citations and warnings are moved into the result.
// The basis is only read, so the caller can go on using it.
AnnuityResult finish_annuity(const RetirementInput& input, const AnnuityBasis& basis, AnnuityRules rules) {
  const Money gross = rules.accrual.gross;
  // These two reductions come off first, so the survivor reduction is worked out on the lower
  // figure. A gross of 3,000,000 cents less 60,000 and 12,000 leaves a base of 2,928,000.
  const Money before_survivor = gross - rules.before_survivor.amount - rules.unpaid_deposit.amount;
  auto survivor = compute_survivor_reduction(input.survivor_election, before_survivor, input.employee.birth_date,
                                             rules.survivor_family);
  // Taken from the annuity already reduced for the survivor, so this amount does not affect the
  // survivor calculation.
  const Money net_annual = survivor.reduced_annual - rules.after_survivor.amount;
  // The annual rate stays to the cent; what is paid each month is 1/12 of it rounded
  // down to the whole dollar (§ 8345(a)).
  const Money unrounded_monthly = money::bankers_divide(net_annual, 12);
  // Worked from the annual amount, not from the monthly figure above, which may have been rounded
  // up. An annual 2,675,995 cents is 222,999.58 a month: that figure rounds to 223,000, while the
  // amount paid is 222,900. Flooring the rounded figure would pay a dollar too much.
  const Money net_monthly = money::whole_dollars_down(net_annual, 12);

  AnnuityResult result;
  result.system = rules.system;
  result.retirement_type = basis.type;
  result.eligibility = std::move(rules.accrual.eligibility);
  result.high3 = basis.high3.high3;
  result.creditable_service_months = basis.totals.civilian_months;
  result.sick_leave_service_months = basis.totals.sick_leave_months;
  result.total_service_months = basis.totals.total_months;
  result.gross_annual_annuity = gross;
  // Reductions are listed in the order they are subtracted, and a rule that has no entry adds no
  // line.
  for (auto* entry : {&rules.before_survivor.entry, &rules.unpaid_deposit.entry, &survivor.reduction,
                      &rules.after_survivor.entry})
    if (*entry) result.reductions.push_back(std::move(**entry));
  result.net_annual_annuity = net_annual;
  result.net_monthly_annuity = net_monthly;

  auto& steps = result.breakdown;
  // The breakdown follows the calculation from pay and service through accrual and each reduction
  // to the net amounts. Readers see the steps in this order, so a new one belongs where its amount
  // takes effect.
  steps.push_back(high3_step(basis.high3, std::move(rules.high3_citation)));
  steps.push_back(std::move(rules.service_step));
  append(steps, rules.accrual.steps);
  append(steps, rules.before_survivor.steps);
  append(steps, rules.unpaid_deposit.steps);
  append(steps, survivor.steps);
  append(steps, rules.after_survivor.steps);
  steps.push_back({StepKind::net_annuity, "Net annual annuity", {{"netAnnualCents", cents_text(net_annual)}},
                   "gross − sum(reductions)", net_annual, std::move(rules.net_citation), std::nullopt});
  // Shows the monthly figure to the cent; the step after it shows the amount paid. The citation is
  // cloned here because that later step still needs it and takes the original.
  steps.push_back({StepKind::monthly_annuity, "Net monthly annuity", {{"netMonthlyCents", cents_text(unrounded_monthly)}},
                   "annual / 12", unrounded_monthly, clone_citation(rules.monthly_citation), std::nullopt});
  steps.push_back({StepKind::monthly_rounding, "Monthly annuity rounded down to the whole dollar",
                   {{"unroundedMonthlyCents", cents_text(unrounded_monthly)}, {"paidMonthlyCents", cents_text(net_monthly)}},
                   "floor(monthly to the next lower whole dollar)", net_monthly, std::move(rules.monthly_citation),
                   std::nullopt});

  auto& warnings = result.warnings;
  append(warnings, rules.accrual.warnings);
  append(warnings, rules.before_survivor.warnings);
  append(warnings, rules.unpaid_deposit.warnings);
  append(warnings, survivor.warnings);
  // The pay history warning comes from the basis, not from the rules, and is placed after the
  // survivor warnings.
  if (basis.high3.insufficient_history) warnings.push_back(high3_insufficient_history_warning(basis.high3));
  append(warnings, rules.after_survivor.warnings);
  append(warnings, rules.closing_warnings);
  return result;
}

// The amount is 0 because this step counts months, not money; the figures stand in the inputs as
// text.
CalcStep service_totals_step(const ServiceTotals& totals, std::string label, std::string formula, Citation citation) {
  return {StepKind::creditable_service_sum,
          std::move(label),
          {{"creditableCivilianMonths", std::to_string(totals.civilian_months)},
           {"sickLeaveWholeMonths", std::to_string(totals.sick_leave_months)},
           {"totalMonths", std::to_string(totals.total_months)}},
          std::move(formula),
          0,
          std::move(citation),
          std::nullopt};
}

Money accrue_months(Money high3, money::Rate rate, uint32_t months) {
  if (months == 0) return 0;
  // Multiplies by the months before dividing by 12, so the division rounds once. If a year accrues
  // 100,000 cents, 7 months give 58,333; dividing first would give 8,333 a month and 58,331 in
  // total.
  return money::bankers_divide(mul_whole(money::money_mul_rate(high3, rate), months), 12);
}

// Gives the first day of the month after separation, even when separation falls on the first:
// 2025-03-01 gives 2025-04-01. A date that cannot be read or is out of range gives no result.
std::optional<std::string> commencing_date(std::string_view separation_date) {
  auto head = leading_ten(separation_date);
  if (!head) return std::nullopt;
  auto separation = parse_ymd_shape_in_range(*head);
  if (!separation) return std::nullopt;
  // December rolls into January of the next year, as month + 1 would be 13.
  if (separation->month == 12) return format_ymd_text(static_cast<int64_t>(separation->year) + 1, 1, 1);
  return format_ymd_text(separation->year, separation->month + 1, 1);
}

// Counts the whole months from a date to the 62nd birthday, so exactly 60 years and 6 months gives
// 18. The birth date must already be known to parse; when no count can be derived, the answer is
// 0.
uint32_t months_under_62(std::string_view from, std::string_view birth_date) {
  const auto birth = *parse_ymd_shape(birth_date);
  const std::string birthday62 = format_ymd_text(static_cast<int64_t>(birth.year) + 62, birth.month, birth.day);
  return whole_months_between(from, birthday62).value_or(0);
}

// Gives the last day of the month in which the age is reached: a birth on 1970-02-10 and age 57
// give 2027-02-28. The month is checked because days_in_month depends on it; the day of birth
// plays no part.
std::optional<std::string> mandatory_separation_date(std::string_view birth_date, uint32_t age) {
  auto head = leading_ten(birth_date);
  if (!head) return std::nullopt;
  auto birth = parse_ymd_shape(*head);
  if (!birth || birth->month < 1 || birth->month > 12) return std::nullopt;
  const int64_t year = static_cast<int64_t>(birth->year) + age;
  return format_ymd_text(year, birth->month, days_in_month(year, birth->month));
}

// Works out two dates, the month end at the given age and the month end at which 20 years of
// covered service are complete, and keeps the second only if it is later. No result means that the
// birth date could not be used.
std::optional<MandatorySeparation> special_mandatory_separation(std::string_view birth_date, uint32_t age,
                                                                std::string_view separation_date,
                                                                uint32_t covered_months) {
  auto at_age = mandatory_separation_date(birth_date, age);
  if (!at_age) return std::nullopt;
  MandatorySeparation out{std::move(*at_age), std::nullopt};
  const auto separation = leading_ten(separation_date);
  // Without a readable separation date the service date cannot be projected, so only the age date
  // is returned.
  if (!separation || !parse_ymd_shape(*separation)) return out;
  // Counts from separation to the 240th covered month. With 228 months at 2030-06-15 it goes
  // forward 12 months to 2031-06-15; with 250 it goes back 10 months.
  const auto twenty = parse_ymd_shape(add_months_iso(*separation, int64_t{240} - int64_t{covered_months}));
  const std::string month_end = format_ymd_text(twenty->year, twenty->month, days_in_month(twenty->year, twenty->month));
  // Comparing the texts works as comparing dates, because year, month and day are zero-padded and
  // in that order.
  if (month_end > out.at_age) out.on_service = month_end;
  return out;
}

std::string MandatorySeparation::text(uint32_t age) const {
  std::string out = "Mandatory separation at age " + std::to_string(age) + " (" + at_age + ")";
  if (on_service) out += ", or on completing 20 years of covered service if that is later (" + *on_service + ")";
  return out;
}

// When on_service is set, being past date() is enough. Otherwise the 240 months must have been
// complete by that date, so the months worked since are added to the requirement: 6 months past
// needs 246 covered months, and 244 is not enough. A result of 0 months past still counts as past,
// because only its presence is tested.
bool MandatorySeparation::passed(std::string_view separation_date, uint32_t covered_months) const {
  const auto past = months_past_mandatory(separation_date, date());
  return past && (on_service || covered_months >= *past + 240);
}

// Separating on the mandatory date itself is not past it. After 2030-06-30, a separation on
// 2030-07-15 gives 0 and one on 2030-08-30 gives 2, so callers must tell 0 from no result.
std::optional<uint32_t> months_past_mandatory(std::string_view separation_date,
                                              const std::optional<std::string>& mandatory) {
  if (!mandatory || separation_date.substr(0, 10) <= *mandatory) return std::nullopt;
  return whole_months_between(*mandatory, separation_date).value_or(0);
}

// The caller's texts are joined as they are: which follows a comma and consequence follows a
// colon, so consequence must bring its own closing punctuation.
CalcWarning past_mandatory_warning(std::string_view mandatory, std::string_view which, std::string_view consequence,
                                   std::optional<Citation> citation) {
  return CalcWarning{WarningCode::past_mandatory_separation,
                     "Your planned separation is after " + std::string(mandatory) + ", " + std::string(which) + ": " +
                         std::string(consequence),
                     std::move(citation)};
}

}  // namespace tobrink::services::calculations::retirement_systems::shared
