#include "services/calculations/retirement_systems/csrs/csrs_annuity.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/dates/ymd.hpp"
#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/csrs/age_reduction.hpp"
#include "services/calculations/retirement_systems/shared/annuity_pipeline.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"

namespace tobrink::services::calculations::retirement_systems::csrs {

namespace {

using shared::accrue_months;
using shared::AnnuityBasis;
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
  return with_handbook(statute_citation(statute, urls::k5Usc8339), section, urls::kHandbookChapter50);
}

Citation cap_citation() {
  return handbook_citation("5 U.S.C. § 8339(f) (80% cap; sick-leave excess permitted)", "Chapter 50, Section 50A3.1-2");
}

EligibilityResult eligibility_of(const AnnuityBasis& basis) {
  const uint32_t service = basis.totals.months_without_sick_leave + basis.totals.eligibility_only_months;
  const uint32_t service_years = service / 12;
  const uint32_t age_years = basis.age_years();
  EligibilityResult eligibility;
  if (service < 60) {
    eligibility.reason_if_ineligible =
        "CSRS requires ≥ 5 years of creditable civilian service; employee has " + std::to_string(service_years);
    return eligibility;
  }
  constexpr uint32_t kRules[][2] = {{62, 5}, {60, 20}, {55, 30}};
  for (const auto& rule : kRules) {
    if (age_years >= rule[0] && service_years >= rule[1]) {
      eligibility.eligible = true;
      eligibility.used_combination = UsedCombination{rule[0], rule[1]};
      return eligibility;
    }
  }
  // Discontinued service and early-out retirements: 50 with 20 years, or any age with 25.
  if (takes_age_reduction(basis.type)) {
    if (age_years >= 50 && service_years >= 20) {
      eligibility.eligible = true;
      eligibility.used_combination = UsedCombination{50, 20};
      return eligibility;
    }
    if (service_years >= 25) {
      eligibility.eligible = true;
      eligibility.used_combination = UsedCombination{std::nullopt, 25};
      return eligibility;
    }
  }
  eligibility.reason_if_ineligible = "No age+YOS combination satisfied: age=" + std::to_string(age_years) +
                                     ", YOS=" + std::to_string(service_years) +
                                     ". CSRS requires 62+5, 60+20, or 55+30.";
  return eligibility;
}

// The tiers on regular service, capped at 80 % of the High-3, and sick leave on top at
// the rates of the tiers that follow the last month of service.
void accrue(const AnnuityBasis& basis, shared::Accrual& accrual) {
  const Money h3 = basis.high3.high3;
  const uint32_t service = basis.totals.months_without_sick_leave;
  Money regular = 0;
  for (const auto& t : kTiers) {
    const uint32_t start = t.from_year * 12;
    const uint32_t beyond = service > start ? service - start : 0;
    const uint32_t months = std::min(tier_end(t) - start, beyond);
    const Money amount = accrue_months(h3, t.rate, months);
    regular += amount;
    accrual.steps.push_back(
        {StepKind::formula_tier,
         t.label,
         {{"multiplier", t.multiplier}, {"high3Cents", cents_text(h3)}, {"months", std::to_string(months)}},
         fmt::format("{} × high3 × {:.2f} years ({} months)", t.short_rate, months / 12.0, months),
         amount,
         handbook_citation("5 U.S.C. § 8339(a)", "Chapter 50, Section 50A3.1-1"),
         std::nullopt});
  }

  Money sick_portion = 0;
  uint32_t remaining = basis.totals.sick_leave_months;
  uint32_t reached = service;
  for (const auto& t : kTiers) {
    if (remaining == 0) break;
    if (tier_end(t) <= reached) continue;
    const uint32_t start = std::max(t.from_year * 12, reached);
    const uint32_t taken = t.to_year ? std::min(tier_end(t) - start, remaining) : remaining;
    sick_portion += accrue_months(h3, t.rate, taken);
    reached += taken;
    remaining -= taken;
  }

  const Money cap = money::money_mul_rate(h3, kCsrsCap);
  accrual.gross = std::min(regular, cap) + sick_portion;
  std::optional<std::string> cap_notes;
  if (regular > cap)
    cap_notes = "Regular-service annuity exceeded 80% × H3 and was clamped; sick-leave portion added on top per 5 USC § "
                "8339(f) exception.";
  accrual.steps.push_back({StepKind::eighty_pct_cap_check,
                           "80% cap check (sick-leave excess permitted)",
                           {{"regularServiceAnnuityCents", cents_text(regular)},
                            {"sickLeavePortionCents", cents_text(sick_portion)},
                            {"capCents", cents_text(cap)}},
                           "gross = min(regularServiceAnnuity, 0.80 × H3) + sickLeavePortion",
                           accrual.gross,
                           cap_citation(),
                           std::move(cap_notes)});
  if (regular > cap)
    accrual.warnings.push_back(
        {WarningCode::csrs80pct_cap_reached, "Regular-service annuity reached the 80% cap.", cap_citation()});
  if (accrual.gross > cap)
    accrual.warnings.push_back(
        {WarningCode::sick_leave_pushes_over_cap,
         "Unused sick leave pushed the total annuity above the 80% cap (permitted per 5 USC § 8339(f)).",
         cap_citation()});
}

constexpr uint32_t kAge62Months = 62 * 12;
constexpr std::string_view kMilitaryWithoutDepositCutoff = "1982-10-01";

}  // namespace

CalcResult<AnnuityBasis> prepare_csrs_annuity(const RetirementInput& input) {
  auto basis = shared::prepare_annuity(input);
  if (!basis) return basis;
  // prepare_annuity refused negative or oversized counts.
  const auto& credit = input.service_credit;
  auto& totals = basis->totals;
  const auto military = static_cast<uint32_t>(credit.undeposited_military_months);
  const auto non_deduction = static_cast<uint32_t>(credit.undeposited_non_deduction_months);
  const auto hire = core::dates::leading_ten(input.employee.hire_date);
  const bool hired_before_cutoff =
      hire && core::dates::is_ymd_shape(*hire) && *hire < kMilitaryWithoutDepositCutoff;
  uint64_t eligibility_only = non_deduction;
  if (hired_before_cutoff && basis->age_months < kAge62Months) {
    totals.total_months += military;
    totals.months_without_sick_leave += military;
    totals.military_without_deposit_months = military;
  } else if (hired_before_cutoff) {
    eligibility_only += military;
  } else {
    totals.military_not_counted_months = military;
  }
  totals.eligibility_only_months = static_cast<uint32_t>(std::min<uint64_t>(eligibility_only, UINT32_MAX));
  // Before October 1982 service without deductions counts toward both title and amount
  // whether or not the deposit is paid (5 U.S.C. § 8339(i)); compute_service_totals capped it.
  const auto pre1982 = static_cast<uint32_t>(credit.undeposited_pre1982_non_deduction_months);
  const uint64_t with_pre1982 = static_cast<uint64_t>(totals.total_months) + pre1982;
  if (with_pre1982 > UINT32_MAX)
    return std::unexpected(core::Status::invalid_input("serviceCredit months total " + std::to_string(with_pre1982) +
                                                       " exceeds 4294967295"));
  totals.total_months = static_cast<uint32_t>(with_pre1982);
  totals.months_without_sick_leave += pre1982;
  totals.pre1982_non_deduction_months = pre1982;
  if (pre1982 > 0) basis->non_deduction_deposit_due = credit.non_deduction_deposit_due;
  return basis;
}

shared::Reduction unpaid_deposit_reduction(const shared::AnnuityBasis& basis, Money running_annual) {
  shared::Reduction out;
  const Money due = basis.non_deduction_deposit_due;
  if (due <= 0 || running_annual <= 0) return out;
  // A tenth of the deposit due with its interest, for life (5 U.S.C. § 8339(i)).
  out.amount = std::min(money::bankers_divide(due, 10), running_annual);
  const auto citation = [] { return statute_citation("5 U.S.C. § 8339(i)", urls::k5Usc8339); };
  out.entry = ReductionEntry{ReductionKind::unpaid_deposit_csrs, out.amount, citation(),
                             "Deposit not paid for " + std::to_string(basis.totals.pre1982_non_deduction_months) +
                                 " months of service before October 1982 without retirement deductions: 10% of " +
                                 "the deposit due"};
  out.steps.push_back({StepKind::unpaid_deposit_reduction,
                       "Reduction for the deposit not paid (service before October 1982)",
                       {{"depositDueCents", shared::cents_text(due)},
                        {"pre1982NonDeductionMonths", std::to_string(basis.totals.pre1982_non_deduction_months)}},
                       "reduced = annuity − 10% × depositDue",
                       running_annual - out.amount,
                       citation(),
                       "The service counts in full; paying the deposit before retirement removes the reduction, and "
                       "leaving the service out would pay less."});
  return out;
}

namespace {

// The row that says the service before October 1982 was left out of the amount.
// `paid_in_full` is the annuity the service would give once its deposit is paid.
shared::Reduction left_out_of_computation(const shared::AnnuityBasis& basis, Money running_annual, Money paid_in_full) {
  shared::Reduction out;
  const std::string paying =
      paid_in_full > running_annual
          ? fmt::format("paying the deposit before retirement would add ${} a year.", shared::dollars_text(paid_in_full - running_annual))
          : std::string("paying it would add nothing either.");
  out.steps.push_back(
      {StepKind::unpaid_deposit_reduction,
       "Service before October 1982 left out of the computation (deposit not paid)",
       {{"depositDueCents", shared::cents_text(basis.non_deduction_deposit_due)},
        {"pre1982NonDeductionMonths", std::to_string(basis.totals.pre1982_non_deduction_months)}},
       "annuity without that service, no reduction",
       running_annual,
       statute_citation("5 U.S.C. § 8339(i)", urls::k5Usc8339),
       "Counting these months would add less than the tenth of the deposit it costs, so they count toward "
       "eligibility only and nothing is taken for the deposit; " + paying});
  return out;
}

}  // namespace

bool is_deferred(const AnnuityBasis& basis) {
  return basis.totals.months_without_sick_leave + basis.totals.eligibility_only_months >= 60 &&
         !eligibility_of(basis).eligible;
}

shared::AnnuityRules csrs_rules(const shared::AnnuityBasis& basis) {
  shared::AnnuityRules rules;
  rules.system = RetirementSystem::csrs;
  rules.high3_citation = statute_citation("5 U.S.C. § 8331(4)", urls::k5Usc8331);
  rules.service_step = shared::service_totals_step(
      basis.totals, "Total creditable service months (including sick-leave whole months)",
      "creditable_civilian_months + sick_leave_whole_months + other_deposited",
      statute_citation("5 U.S.C. § 8332 / § 8339(m)", urls::k5Usc8332));
  const auto& totals = basis.totals;
  if (totals.military_without_deposit_months > 0 || totals.eligibility_only_months > 0 ||
      totals.military_not_counted_months > 0 || totals.pre1982_non_deduction_months > 0) {
    rules.service_step.inputs["pre1982NonDeductionMonths"] = std::to_string(totals.pre1982_non_deduction_months);
    rules.service_step.inputs["militaryWithoutDepositMonths"] = std::to_string(totals.military_without_deposit_months);
    rules.service_step.inputs["eligibilityOnlyMonths"] = std::to_string(totals.eligibility_only_months);
    rules.service_step.notes =
        "Military service without a deposit counts in full for an employee first hired before 1982-10-01 until age "
        "62 (5 U.S.C. § 8332(c), (j)), for one hired later only once the deposit is paid; service without retirement deductions and no deposit counts toward "
        "eligibility but not toward the amount when performed from October 1982 (5 U.S.C. § 8332(b), § 8333; 5 CFR "
        "831.303), and in full when performed before, less a tenth of the deposit due (§ 8339(i)).";
  }
  rules.accrual.eligibility = eligibility_of(basis);
  // The pre-55 cut is for a discontinued-service or early-out retirement (§ 8339(h));
  // short of those paths the annuity is deferred (§ 8338) and takes none.
  const bool cut = takes_age_reduction(basis.type) && rules.accrual.eligibility.eligible;
  const auto age_reduction = [&](Money gross) {
    return cut && basis.months_under_55 > 0
               ? as_reduction(csrs_age_reduction(gross, basis.months_under_55))
               : shared::Reduction{};
  };
  accrue(basis, rules.accrual);
  rules.before_survivor = age_reduction(rules.accrual.gross);
  rules.unpaid_deposit = unpaid_deposit_reduction(basis, rules.accrual.gross - rules.before_survivor.amount);
  if (rules.unpaid_deposit.amount > 0) {
    // § 8339(i) takes the tenth "unless the employee elects to eliminate the service
    // involved for the purpose of annuity computation": where the service adds less
    // than the tenth (under the 80 % cap it adds nothing), it is left out of the amount
    // and still counts toward eligibility.
    AnnuityBasis without = basis;
    without.totals.total_months -= totals.pre1982_non_deduction_months;
    without.totals.months_without_sick_leave -= totals.pre1982_non_deduction_months;
    shared::Accrual left_out;
    left_out.eligibility = rules.accrual.eligibility;
    accrue(without, left_out);
    shared::Reduction left_out_age = age_reduction(left_out.gross);
    const Money kept = rules.accrual.gross - rules.before_survivor.amount - rules.unpaid_deposit.amount;
    const Money dropped = left_out.gross - left_out_age.amount;
    if (dropped >= kept) {
      rules.accrual = std::move(left_out);
      rules.before_survivor = std::move(left_out_age);
      rules.unpaid_deposit = left_out_of_computation(basis, dropped, kept + rules.unpaid_deposit.amount);
    }
  }
  rules.survivor_family = shared::SurvivorRuleFamily::csrs;
  rules.net_citation = statute_citation("5 U.S.C. § 8339", urls::k5Usc8339);
  rules.monthly_citation = statute_citation("5 U.S.C. § 8345", urls::k5Usc8345);
  return rules;
}

shared::AnnuityRules csrs_rules_leaving_out_deferred_sick_leave(shared::AnnuityBasis& basis, RetirementSystem system) {
  auto note = is_deferred(basis) ? shared::leave_out_sick_leave(basis.totals, system) : std::nullopt;
  auto rules = csrs_rules(basis);
  shared::add_note(rules.service_step, std::move(note));
  return rules;
}

CalcResult<AnnuityResult> compute_csrs(const RetirementInput& input) {
  auto basis = prepare_csrs_annuity(input);
  if (!basis) return std::unexpected(std::move(basis.error()));
  auto rules = csrs_rules_leaving_out_deferred_sick_leave(*basis, RetirementSystem::csrs);
  return shared::finish_annuity(input, *basis, std::move(rules));
}

}  // namespace tobrink::services::calculations::retirement_systems::csrs
