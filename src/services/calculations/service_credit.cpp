#include "services/calculations/service_credit.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "core/dates/ymd.hpp"
#include "core/log.hpp"

namespace tobrink::services::calculations {

uint32_t sick_leave_whole_months(uint32_t hours) {
  if (hours == 0) return 0;
  if (hours > kSickLeaveHoursCap) {
    log::warn(kServiceCreditTarget, kSickLeaveClampMessage, {{"hours", hours}});
    hours = kSickLeaveHoursCap;
  }
  return static_cast<uint32_t>((static_cast<uint64_t>(hours) * 12) / 2087);
}

uint32_t sick_leave_months_with_days(uint32_t hours, uint32_t service_days) {
  if (hours == 0) return 0;
  const uint32_t months = sick_leave_whole_months(hours);
  hours = std::min(hours, kSickLeaveHoursCap);
  // Hours left after the whole months, in days: (hours − months × 2087/12) × 360/2087.
  const uint64_t left_twelfths = static_cast<uint64_t>(hours) * 12 - static_cast<uint64_t>(months) * 2087;
  const uint64_t sick_days = (left_twelfths * 30) / 2087;
  return months + static_cast<uint32_t>((sick_days + service_days) / 30);
}

std::optional<uint32_t> days_past_whole_months(std::string_view from, std::string_view to) {
  auto f_text = core::dates::leading_ten(from);
  auto t_text = core::dates::leading_ten(to);
  if (!f_text || !t_text) return std::nullopt;
  auto f = core::dates::parse_ymd_shape(*f_text);
  auto t = core::dates::parse_ymd_shape(*t_text);
  if (!f || !t || *t < *f) return std::nullopt;
  int64_t days = static_cast<int64_t>(t->day) - f->day;
  // Service is subtracted date from date with a month of 30 days borrowed.
  if (days < 0) days += 30;
  return static_cast<uint32_t>(days + 1);
}

std::optional<uint32_t> service_months_between(std::string_view from, std::string_view to) {
  auto days = days_past_whole_months(from, to);
  auto months = whole_months_between(from, to);
  if (!days || !months) return std::nullopt;
  return *months + *days / 30;
}

std::optional<uint32_t> service_days_left(std::string_view from, std::string_view to) {
  return days_past_whole_months(from, to).transform([](uint32_t d) { return d % 30; });
}

std::optional<uint32_t> whole_months_between(std::string_view from, std::string_view to) {
  auto f_text = core::dates::leading_ten(from);
  auto t_text = core::dates::leading_ten(to);
  if (!f_text || !t_text) return std::nullopt;
  auto f = core::dates::parse_ymd_shape(*f_text);
  auto t = core::dates::parse_ymd_shape(*t_text);
  if (!f || !t) return std::nullopt;
  int64_t months = 12 * (static_cast<int64_t>(t->year) - f->year) + (static_cast<int64_t>(t->month) - f->month);
  if (t->day < f->day) months -= 1;
  if (months <= 0) return 0u;
  return static_cast<uint32_t>(std::min<int64_t>(months, std::numeric_limits<uint32_t>::max()));
}

void add_non_deduction_service(retirement_systems::ServiceCreditInput& credit, int64_t months_before_1982,
                               int64_t months_from_1982, bool deposit_paid, int64_t deposit_owed_dollars) {
  const int64_t before = std::max<int64_t>(months_before_1982, 0);
  const int64_t from = std::max<int64_t>(months_from_1982, 0);
  if (deposit_paid) {
    credit.deposited_non_deduction_months += before + from;
    return;
  }
  credit.undeposited_pre1982_non_deduction_months += before;
  credit.undeposited_non_deduction_months += from;
  if (before > 0) credit.non_deduction_deposit_due += static_cast<money::Money>(std::max<int64_t>(deposit_owed_dollars, 0)) * 100;
}

core::Result<ServiceTotals> compute_service_totals(const retirement_systems::ServiceCreditInput& in) {
  const std::pair<const char*, int64_t> counts[] = {
      {"creditableCivilianMonths", in.creditable_civilian_months},
      {"unusedSickLeaveHours", in.unused_sick_leave_hours},
      {"depositedMilitaryMonths", in.deposited_military_months},
      {"undepositedMilitaryMonths", in.undeposited_military_months},
      {"depositedNonDeductionMonths", in.deposited_non_deduction_months},
      {"undepositedNonDeductionMonths", in.undeposited_non_deduction_months},
      {"redepositedRefundedMonths", in.redeposited_refunded_months},
      {"undepositedPre1982NonDeductionMonths", in.undeposited_pre1982_non_deduction_months},
  };
  for (const auto& [key, value] : counts) {
    if (value < 0)
      return std::unexpected(core::Status::invalid_input("serviceCredit." + std::string(key) +
                                                         " must not be negative; got " + std::to_string(value)));
    if (value > std::numeric_limits<uint32_t>::max())
      return std::unexpected(core::Status::invalid_input("serviceCredit." + std::string(key) +
                                                         " exceeds 4294967295; got " + std::to_string(value)));
  }
  if (in.non_deduction_deposit_due < 0)
    return std::unexpected(core::Status::invalid_input("serviceCredit.nonDeductionDepositDue must not be negative"));
  ServiceTotals t;
  t.civilian_months = static_cast<uint32_t>(in.creditable_civilian_months);
  t.sick_leave_months = sick_leave_whole_months(static_cast<uint32_t>(in.unused_sick_leave_hours));
  const uint64_t total = static_cast<uint64_t>(in.creditable_civilian_months) + t.sick_leave_months +
                         static_cast<uint64_t>(in.deposited_military_months) +
                         static_cast<uint64_t>(in.deposited_non_deduction_months) +
                         static_cast<uint64_t>(in.redeposited_refunded_months);
  if (total > std::numeric_limits<uint32_t>::max())
    return std::unexpected(
        core::Status::invalid_input("serviceCredit months total " + std::to_string(total) + " exceeds 4294967295"));
  t.total_months = static_cast<uint32_t>(total);
  t.months_without_sick_leave = t.total_months - t.sick_leave_months;
  return t;
}

}  // namespace tobrink::services::calculations
