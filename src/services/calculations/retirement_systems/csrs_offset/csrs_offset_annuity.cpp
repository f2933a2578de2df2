#include "services/calculations/retirement_systems/csrs_offset/csrs_offset_annuity.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "core/dates/ymd.hpp"
#include "core/programming_error.hpp"
#include "services/calculations/retirement_systems/citations.hpp"
#include "services/calculations/retirement_systems/csrs/csrs_annuity.hpp"
#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "services/calculations/retirement_systems/shared/annuity_pipeline.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"
#include "services/calculations/service_credit.hpp"

namespace tobrink::services::calculations::retirement_systems::csrs_offset {

using core::dates::Ymd;

using core::dates::leading_ten;
using core::dates::parse_ymd_shape;

namespace {

using shared::cents_text;
using shared::dollars_text;

Citation offset_citation() {
  Citation c = statute_citation("5 U.S.C. § 8349", urls::k5Usc8349);
  c.opm_pamphlet = "RI 83-19";
  c.opm_pamphlet_url = std::string(urls::kPamphletRi8319);
  return c;
}

Citation fairness_act_citation() {
  return with_agency(statute_citation("Social Security Fairness Act of 2024 (P.L. 118-273)", urls::kSsaFairnessAct), "SSA");
}

CalcStep offset_step(std::string label, std::map<std::string, std::string> inputs, std::string formula, Money amount,
                     std::optional<std::string> notes = std::nullopt) {
  return {StepKind::csrs_offset_reduction, std::move(label), std::move(inputs), std::move(formula), amount,
          offset_citation(), std::move(notes)};
}

constexpr int32_t kFirstOffsetYear = 1984;

struct OffsetService {
  uint32_t months = 0;
  const char* source = "given";  // "given", "hireDate" or "estimated"
};

// Service after 1983 covered by both CSRS and Social Security (§ 8349(a)(3)(B)). Given,
// or the creditable months from a hire on or after 1984-01-01 to the separation; for an
// earlier (or unreadable) hire date the dates cannot tell the pre-1984 service apart, so
// the creditable civilian months are taken, at most those since 1984-01-01.
OffsetService offset_service(const RetirementInput& input, const SocialSecurityInput& ss) {
  const auto creditable = static_cast<uint32_t>(input.service_credit.creditable_civilian_months);
  if (ss.offset_service_months)
    return {static_cast<uint32_t>(std::min<int64_t>(*ss.offset_service_months, creditable)), "given"};
  const auto& employee = input.employee;
  const auto hire_head = leading_ten(employee.hire_date);
  const auto hire = hire_head ? parse_ymd_shape(*hire_head) : std::nullopt;
  if (hire && hire->year >= kFirstOffsetYear) {
    // Counted as the creditable months are: both days in, thirty days past the months make one.
    const uint32_t since_hire = service_months_between(employee.hire_date, employee.separation_date).value_or(creditable);
    return {std::min(creditable, since_hire), "hireDate"};
  }
  const uint32_t since_1984 = whole_months_between("1984-01-01", employee.separation_date).value_or(creditable);
  return {std::min(creditable, since_1984), "estimated"};
}

CalcWarning estimated_warning(const OffsetService& service) {
  return {WarningCode::offset_service_estimated,
          "CSRS Offset: offsetServiceMonths was not given and the hire date does not show which service came after "
          "1983, so Method 2 takes " +
              std::to_string(service.months) +
              " months of creditable civilian service as offset service. The offset may be overstated; give "
              "offsetServiceMonths (service after 1983 under both CSRS and Social Security).",
          offset_citation()};
}

}  // namespace

OffsetFigures offset_figures(Money with, Money without, int64_t offset_service_years) {
  OffsetFigures f;
  f.method1 = with - without < 0 ? Money{0} : with - without;
  Money product = 0;
  if (__builtin_mul_overflow(with, static_cast<Money>(offset_service_years), &product))
    throw ProgrammingError(kMethod2Overflow);
  f.method2 = money::bankers_divide(product, 40);
  f.method2_applied = f.method2 < f.method1;
  f.applied = f.method2_applied ? f.method2 : f.method1;
  return f;
}

CalcResult<AnnuityResult> compute_csrs_offset(const RetirementInput& input) {
  auto basis = csrs::prepare_csrs_annuity(input);
  if (!basis) return std::unexpected(std::move(basis.error()));
  shared::AnnuityRules rules = csrs::csrs_rules_leaving_out_deferred_sick_leave(*basis, RetirementSystem::csrs_offset);
  if (auto offset = apply_csrs_offset(input, rules); !offset) return std::unexpected(std::move(offset.error()));
  return shared::finish_annuity(input, *basis, std::move(rules));
}

CalcResult<void> apply_csrs_offset(const RetirementInput& input, shared::AnnuityRules& rules) {
  const auto& employee = input.employee;

  // Both read: prepare_annuity derived the age from their first ten bytes.
  const Ymd birth = *parse_ymd_shape(*leading_ten(employee.birth_date));
  const Ymd separation = *parse_ymd_shape(*leading_ten(employee.separation_date));
  int64_t age = static_cast<int64_t>(separation.year) - birth.year;
  if (separation.month < birth.month || (separation.month == birth.month && separation.day < birth.day)) --age;
  if (age < 1) age = 0;

  const SocialSecurityInput ss = input.social_security.value_or(SocialSecurityInput{});
  // A negative benefit would make the offset add to the annuity.
  const std::pair<const char*, const std::optional<Money>&> benefits[] = {
      {"monthlySsBenefitWithOffsetService", ss.monthly_ss_benefit_with_offset_service},
      {"monthlySsBenefitWithoutOffsetService", ss.monthly_ss_benefit_without_offset_service},
  };
  for (const auto& [key, value] : benefits)
    if (value && *value < 0)
      return std::unexpected(core::Status::invalid_input("socialSecurity." + std::string(key) +
                                                         " must not be negative; got " + cents_text(*value)));
  if (ss.offset_service_months && *ss.offset_service_months < 0)
    return std::unexpected(core::Status::invalid_input("socialSecurity.offsetServiceMonths must not be negative; got " +
                                                       std::to_string(*ss.offset_service_months)));
  // prepare_annuity refused negative counts, so the months are a valid u32.
  const OffsetService service = offset_service(input, ss);
  // The fraction is of at most 40 years of offset service (5 U.S.C. § 8349(a)(2)).
  const auto offset_years =
      std::min<int64_t>(kMaxOffsetYears, std::llround(static_cast<double>(service.months) / 12.0));
  const bool has_with = ss.monthly_ss_benefit_with_offset_service.has_value();
  const bool has_without = ss.monthly_ss_benefit_without_offset_service.has_value();
  const bool ss_eligible = ss.is_ss_eligible;

  rules.system = RetirementSystem::csrs_offset;
  auto& offset = rules.after_survivor;
  // The fraction method's row, alone or beside the difference method.
  auto method2_step = [&](Money with, Money amount, std::optional<std::string> notes = std::nullopt) {
    return offset_step("CSRS Offset SS reduction — Method 2 (fractional)",
                       {{"ssWithCents", cents_text(with)},
                        {"offsetServiceMonths", std::to_string(service.months)},
                        {"offsetServiceSource", service.source},
                        {"offsetServiceYearsRounded", std::to_string(offset_years)}},
                       "ss_with_offset × (round(offsetServiceYears) / 40)", amount, std::move(notes));
  };
  if (age < 62) {
    offset.steps.push_back(offset_step("CSRS Offset — not yet active (retiree under age 62)",
                                       {{"ageAtSeparationYears", std::to_string(age)}}, "offset = 0 when age < 62", 0,
                                       "Offset will apply at age 62 even if SS is not claimed at that time."));
  } else if (!ss_eligible) {
    offset.steps.push_back(offset_step("CSRS Offset — retiree not SS-eligible (< 40 quarters)",
                                       {{"isSSEligible", "false"}}, "offset = 0 when employee has < 40 SS quarters", 0));
  } else if (has_with && !has_without) {
    // The statement gives the benefit with the offset service only; the difference method
    // needs SSA's figure without it, so the fraction method stands alone (an upper bound).
    const Money with = *ss.monthly_ss_benefit_with_offset_service;
    const OffsetFigures f = offset_figures(with, with, offset_years);
    offset.amount = shared::mul_whole(f.method2, 12);
    offset.steps.push_back(method2_step(with, offset.amount,
                                        "Your Social Security benefit when the offset starts (at 62, or at retirement "
                                        "if later) × years of offset service since 1984 (at most 40) ÷ 40 "
                                        "(5 U.S.C. § 8349(a)(3))."));
    offset.warnings.push_back({WarningCode::offset_by_years_only, std::string(kOffsetMethod2OnlyWarning),
                               offset_citation()});
    if (std::string_view(service.source) == "estimated") offset.warnings.push_back(estimated_warning(service));
    offset.warnings.push_back({WarningCode::ss_fairness_act_applies,
                               "SSFA 2024 eliminated WEP/GPO for SS benefits but does not remove the CSRS Offset "
                               "reduction.",
                               fairness_act_citation()});
    offset.entry = ReductionEntry{ReductionKind::csrs_offset_ss, offset.amount, offset_citation(),
                                  "CSRS Offset: method2 applied. Method 2 = $" + dollars_text(f.method2) + "/mo."};
  } else if (!has_with || !has_without) {
    offset.warnings.push_back({WarningCode::deposit_recommended,
                               "CSRS Offset: both monthlySSBenefitWithOffsetService and "
                               "monthlySSBenefitWithoutOffsetService must be provided to compute the offset. "
                               "Defaulting to zero offset.",
                               offset_citation()});
  } else {
    const Money with = *ss.monthly_ss_benefit_with_offset_service;
    const Money without = *ss.monthly_ss_benefit_without_offset_service;
    const OffsetFigures f = offset_figures(with, without, offset_years);
    offset.amount = shared::mul_whole(f.applied, 12);
    const std::string method = f.method2_applied ? "method2" : "method1";
    offset.steps.push_back(offset_step("CSRS Offset SS reduction — Method 1 (difference)",
                                       {{"ssWithCents", cents_text(with)}, {"ssWithoutCents", cents_text(without)}},
                                       "ss_with_offset − ss_without_offset", shared::mul_whole(f.method1, 12)));
    offset.steps.push_back(method2_step(with, shared::mul_whole(f.method2, 12)));
    offset.steps.push_back(offset_step(
        "CSRS Offset — min() selected " + method,
        {{"method1MonthlyCents", cents_text(f.method1)},
         {"method2MonthlyCents", cents_text(f.method2)},
         {"methodApplied", method}},
        "applied = min(method1, method2)", offset.amount,
        "Social Security Fairness Act of 2024 repealed WEP/GPO but did NOT eliminate the CSRS Offset reduction "
        "(distinct statutory provisions)."));
    if (std::string_view(service.source) == "estimated") offset.warnings.push_back(estimated_warning(service));
    offset.warnings.push_back({WarningCode::ss_fairness_act_applies,
                               "SSFA 2024 eliminated WEP/GPO for SS benefits but does not remove the CSRS Offset "
                               "reduction.",
                               fairness_act_citation()});
    offset.entry = ReductionEntry{ReductionKind::csrs_offset_ss, offset.amount, offset_citation(),
                                  "CSRS Offset: " + method + " applied. Method 1 = $" + dollars_text(f.method1) +
                                      "/mo, Method 2 = $" + dollars_text(f.method2) + "/mo. min() = $" +
                                      dollars_text(f.applied) + "/mo."};
  }
  return {};
}

}  // namespace tobrink::services::calculations::retirement_systems::csrs_offset
