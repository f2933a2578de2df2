// Creditable service: how every civilian engine turns the service-credit counts of
// RetirementInput into months (unused sick leave in whole months, the totals), and the
// whole-month difference of two dates with which the engines measure ages.
// Pure functions; sick_leave_whole_months logs a warning when it clamps. Safe on any
// thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/status.hpp"
#include "services/calculations/retirement_systems/input.hpp"

namespace tobrink::services::calculations {

inline constexpr uint32_t kSickLeaveHoursCap = 100'000;
inline constexpr const char* kServiceCreditTarget = "tobrink_lib::services::calculations::service_credit";
inline constexpr const char* kSickLeaveClampMessage =
    "sick_leave_whole_months: hours exceeded the sanity cap — clamping";

// (hours × 12) ÷ 2087 rounded down; hours above 100,000 count as 100,000 (logged).
uint32_t sick_leave_whole_months(uint32_t hours);

// Unused sick leave joined to the days of service past the whole months, as OPM counts
// it: the hours become months and days on the 2,087-hour chart (a month is 2,087 ÷ 12
// hours, a day 2,087 ÷ 360), the days join `service_days`, and a month is dropped only
// after that. With no hours the days add nothing. Hours are clamped as above.
uint32_t sick_leave_months_with_days(uint32_t hours, uint32_t service_days);

// The days of service past the whole months of whole_months_between, counting both the
// first and the last day (so 2010-09-13 to 2041-07-31 has 19), a month of 30 days
// borrowed when the to-day is before the from-day. None when either date
// does not read or `to` is before `from`.
std::optional<uint32_t> days_past_whole_months(std::string_view from, std::string_view to);

// Months of service from `from` to `to`, both days counted: the whole months, and one
// more when the days past them make 30 (hired 2000-10-01, out 2030-09-30: 360 months).
// The days left over are `service_days_left`. None as days_past_whole_months.
std::optional<uint32_t> service_months_between(std::string_view from, std::string_view to);
std::optional<uint32_t> service_days_left(std::string_view from, std::string_view to);

// 12 × (years) + (months), less one when the to-day is before the from-day; never
// below 0. None when either date does not read (core::dates::parse_ymd_shape,
// first ten bytes).
std::optional<uint32_t> whole_months_between(std::string_view from, std::string_view to);

struct ServiceTotals {
  uint32_t civilian_months = 0;    // creditableCivilianMonths as given
  uint32_t sick_leave_months = 0;  // sick_leave_whole_months(unusedSickLeaveHours)
  // civilian + sick leave + deposited military + deposited non-deduction + redeposited
  uint32_t total_months = 0;
  // total − sick leave: what the eligibility tests count
  uint32_t months_without_sick_leave = 0;
  // CSRS: service that counts toward title to an annuity but not toward its amount
  // (non-deduction service without a deposit; undeposited military service from 62).
  uint32_t eligibility_only_months = 0;
  // CSRS: undeposited military service counted in full (first hired before 1982-10-01,
  // under 62); already inside total_months.
  uint32_t military_without_deposit_months = 0;
  // CSRS: undeposited military service that counts for nothing (first hired later).
  uint32_t military_not_counted_months = 0;
  // CSRS: non-deduction service before 1982-10-01 without the deposit, counted in full
  // (already inside total_months); the annuity is reduced by a tenth of the deposit due.
  uint32_t pre1982_non_deduction_months = 0;
};

// The totals of one input. A negative count is invalid input naming its key
// ("serviceCredit.<key> must not be negative; …"), as is a total beyond 4,294,967,295
// months.
core::Result<ServiceTotals> compute_service_totals(const retirement_systems::ServiceCreditInput& in);

// The engine's counts for civilian service without retirement deductions as the user
// enters it: with the deposit paid all of it is deposited service; without, the part
// before 1982-10-01 and the deposit owed (whole dollars) go to their own counts and the
// later part is undeposited. Negative entries count as none.
void add_non_deduction_service(retirement_systems::ServiceCreditInput& credit, int64_t months_before_1982,
                               int64_t months_from_1982, bool deposit_paid, int64_t deposit_owed_dollars);

}  // namespace tobrink::services::calculations
