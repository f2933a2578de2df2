// The computation every civilian annuity engine runs, so that an engine supplies only
// its own rules:
//   1. prepare_annuity: the High-3 at the separation date, the service totals and the
//      age at separation (and minimum_retirement_age for the MRA-keyed systems);
//   2. the engine's eligibility and accrual (Accrual) and its own reductions taken
//      before the survivor election (MRA+10, pre-55) or after it (CSRS Offset), given
//      together as AnnuityRules;
//   3. finish_annuity: those reductions and the survivor reduction of the engine's
//      rule family, the net annual and monthly annuity, and the result.
//
// The result lists, in this order,
//   steps:      High-3, service totals, accrual, reductions before the survivor's
//               (the engine's, then a deposit not paid), survivor, reduction after it, net annual, net monthly (annual ÷ 12
//               to the cent), the monthly rounded down to the whole dollar;
//   reductions: before the survivor's, a deposit not paid, the survivor's, after it;
//   warnings:   accrual, reduction before the survivor's, survivor, High-3 fallback,
//               reduction after the survivor's, the engine's closing ones.
//
// Pure functions; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/shared/high3.hpp"
#include "services/calculations/retirement_systems/shared/survivor.hpp"
#include "services/calculations/retirement_systems/trace.hpp"
#include "services/calculations/service_credit.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {

struct AnnuityBasis {
  High3Result high3;
  ServiceTotals totals;
  uint32_t age_months = 0;  // whole months of age at the separation date
  // Full months from the separation date to the 55th birthday: a part month does not
  // count (5 U.S.C. 8339(h)), so 54 years 11 months and some days is none.
  uint32_t months_under_55 = 0;
  SeparationType type = SeparationType::voluntary_immediate;  // as given, this when not
  Money non_deduction_deposit_due = 0;  // serviceCredit.nonDeductionDepositDue, checked
  uint32_t age_years() const { return age_months / 12; }
};

// Errors, in order: High-3 errors; negative service counts; an age that cannot be
// derived from the birth and separation dates.
CalcResult<AnnuityBasis> prepare_annuity(const RetirementInput& input);

struct MinimumRetirementAge {
  std::string date;      // the day the MRA is reached
  uint32_t years = 57;   // whole years from birth to that day
  bool reached = false;  // by the separation date
};

// For a birth date that prepare_annuity read. Error: no MRA date for the birth date.
CalcResult<MinimumRetirementAge> minimum_retirement_age(const EmployeeInput& employee);

// What the engine's rules give: eligibility, the gross annual annuity and the steps
// and warnings explaining them.
struct Accrual {
  EligibilityResult eligibility;
  Money gross = 0;
  std::vector<CalcStep> steps;
  std::vector<CalcWarning> warnings;
};

// One reduction of the running annual annuity. Empty (the default) takes nothing.
struct Reduction {
  Money amount = 0;
  std::optional<ReductionEntry> entry;
  std::vector<CalcStep> steps;
  std::vector<CalcWarning> warnings;
};

struct AnnuityRules {
  RetirementSystem system = RetirementSystem::fers;
  Citation high3_citation;
  CalcStep service_step;  // service_totals_step
  Accrual accrual;
  Reduction before_survivor;
  // Taken after before_survivor and before the survivor's (CSRS: a deposit not paid).
  Reduction unpaid_deposit;
  SurvivorRuleFamily survivor_family = SurvivorRuleFamily::fers;
  Reduction after_survivor;
  Citation net_citation;
  Citation monthly_citation;
  std::vector<CalcWarning> closing_warnings;
};

AnnuityResult finish_annuity(const RetirementInput& input, const AnnuityBasis& basis, AnnuityRules rules);

// The service-totals step: civilian, sick-leave and total months (add the engine's
// own inputs to it).
CalcStep service_totals_step(const ServiceTotals& totals, std::string label, std::string formula, Citation citation);

// Unused sick leave counts toward an immediate annuity only, not a deferred one (CSRS
// 5 U.S.C. § 8339(m), FERS § 8415(l)(1)): takes it out of the totals of a deferred
// annuity. The note the service step then carries (add_note), citing `system`'s rule;
// none when there was no sick leave.
std::optional<std::string> leave_out_sick_leave(ServiceTotals& totals, RetirementSystem system);

// The note for sick leave left out of a deferred annuity under `system`.
std::string sick_leave_not_credited_note(RetirementSystem system);

// Appends `note` to the step's notes, a space apart.
void add_note(CalcStep& step, std::optional<std::string> note);

// money_mul_rate(high3, rate) × months ÷ 12 half to even; 0 for no months.
Money accrue_months(Money high3, money::Rate rate, uint32_t months);

// The day an immediate annuity commences: the first day of the month after the
// separation ("YYYY-MM-DD"); none when the separation date does not read. Reductions
// counted in months under an age count from this day, not from the separation.
std::optional<std::string> commencing_date(std::string_view separation_date);

// Whole months from `from` to the 62nd birthday, 0 once it has come. For a birth date
// that prepare_annuity read; the birthday keeps the birth's month and day as written.
uint32_t months_under_62(std::string_view from, std::string_view birth_date);

// The last day of the month in which the birth date reaches `age`, the day a special
// category must separate; none when the birth date does not give one.
std::optional<std::string> mandatory_separation_date(std::string_view birth_date, uint32_t age);

// A special category's mandatory separation (5 U.S.C. § 8335(b), § 8425): the last day of
// the month it reaches the age, or, for one short of 20 years of covered service then,
// of the month the 20th year is complete. `covered_months` are those at the separation.
struct MandatorySeparation {
  std::string at_age;
  std::optional<std::string> on_service;  // the later day, when 20 years come after the age
  const std::string& date() const { return on_service ? *on_service : at_age; }
  // "Mandatory separation at age 57 (2032-05-31)", and the later day when there is one.
  std::string text(uint32_t age) const;
  // Whether a plan separating then lies past the day, with the 20 years served by it.
  bool passed(std::string_view separation_date, uint32_t covered_months) const;
};
std::optional<MandatorySeparation> special_mandatory_separation(std::string_view birth_date, uint32_t age,
                                                                std::string_view separation_date,
                                                                uint32_t covered_months);

// Whole months a planned separation lies past the mandatory date; none on or before it,
// or when there is no date.
std::optional<uint32_t> months_past_mandatory(std::string_view separation_date,
                                              const std::optional<std::string>& mandatory);

// The warning a plan past the mandatory date carries, after the date's own: "Your planned
// separation is after <date>, <which>: <consequence>".
CalcWarning past_mandatory_warning(std::string_view mandatory, std::string_view which, std::string_view consequence,
                                   std::optional<Citation> citation);

}  // namespace tobrink::services::calculations::retirement_systems::shared
