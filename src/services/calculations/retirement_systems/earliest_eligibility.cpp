#include "services/calculations/retirement_systems/earliest_eligibility.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/dates/ymd.hpp"
#include "services/calculations/service_credit.hpp"

namespace tobrink::services::calculations::retirement_systems {

namespace {

using core::dates::Day;

constexpr Money kProbePay = 10'000'000;

int64_t shifted(int64_t months, int64_t by) { return std::max<int64_t>(0, months + by); }

}  // namespace

std::optional<std::string> earliest_eligible_date(const RetirementInput& input, const ResolvedSystem& resolved,
                                                  const EngineExtras& extras) {
  auto found = earliest_eligibility(input, resolved, extras);
  if (!found) return std::nullopt;
  return std::move(found->date);
}

std::optional<EarliestEligibility> earliest_eligibility(const RetirementInput& input, const ResolvedSystem& resolved,
                                                        const EngineExtras& extras) {
  const auto hire = core::dates::parse_ymd_calendar(input.employee.hire_date);
  const auto birth = core::dates::parse_ymd_calendar(input.employee.birth_date);
  if (!hire || !birth || !core::dates::parse_ymd_calendar(input.employee.separation_date))
    return std::nullopt;
  const auto birth_ymd = core::dates::parse_ymd_shape(input.employee.birth_date);
  const Day last = std::chrono::sys_days{std::chrono::year_month_day{
      std::chrono::year{static_cast<int>(birth_ymd->year) + 100}, std::chrono::month{birth_ymd->month},
      std::chrono::day{std::min<unsigned>(birth_ymd->day, 28)}}};
  if (last < *hire) return std::nullopt;

  std::optional<UsedCombination> met;
  auto eligible_on = [&](Day day) {
    const std::string text = core::dates::format_ymd(day);
    // Months are counted from the hire date's day, as the stated service was.
    const int64_t by = int64_t{*whole_months_between(input.employee.hire_date, text)} -
                       int64_t{*whole_months_between(input.employee.hire_date, input.employee.separation_date)};
    RetirementInput probe = input;
    probe.employee.separation_date = text;
    // Eligibility reads age and service only; a flat pay record keeps the High-3 from
    // refusing a day before the first recorded pay.
    probe.pay_history = {PayRecord{input.employee.hire_date, text, kProbePay}};
    probe.service_credit.creditable_civilian_months = shifted(input.service_credit.creditable_civilian_months, by);
    EngineExtras moved = extras;
    if (extras.covered_service_months)
      moved.covered_service_months = static_cast<uint32_t>(shifted(*extras.covered_service_months, by));
    auto result = compute_for_system(probe, resolved, moved);
    if (!result || !result->eligibility.eligible) return false;
    // A deferred path is "eligible" years before its annuity may begin: the day counts
    // only once the age of the rule that was met is reached.
    const auto& rule = result->eligibility.used_combination;
    const int64_t age_years = *whole_months_between(input.employee.birth_date, text) / 12;
    met = rule;
    return !rule || !rule->min_age || age_years >= int64_t{*rule->min_age};
  };

  if (!eligible_on(last)) return std::nullopt;
  Day lo = *hire, hi = last;  // hi is eligible; the answer lies in (lo, hi] unless lo is
  if (eligible_on(lo)) return EarliestEligibility{core::dates::format_ymd(lo), met};
  while ((hi - lo).count() > 1) {
    const Day mid = lo + std::chrono::days{(hi - lo).count() / 2};
    (eligible_on(mid) ? hi : lo) = mid;
  }
  eligible_on(hi);
  return EarliestEligibility{core::dates::format_ymd(hi), met};
}

}  // namespace tobrink::services::calculations::retirement_systems
