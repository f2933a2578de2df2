#include "services/forecast/planned_retirement.hpp"

#include <chrono>

#include "core/dates/ymd.hpp"
#include "core/timestamp.hpp"
#include "services/money/saturating.hpp"
#include "services/retirement_inputs/household_facts.hpp"
#include "services/twin/calculators/pension.hpp"
#include "services/twin/inputs.hpp"

namespace tobrink::services::forecast {

std::optional<std::string> planned_separation_date(db::Connection& conn, int64_t user_id, core::TimePoint now) {
  // The same planned date the twin and the decision calendar use.
  const std::string today = core::format_rfc3339_millis(now).substr(0, 10);
  auto facts = retirement_inputs::read_household_facts(conn, user_id, today);
  if (!facts || !facts->planned_retirement_date) return std::nullopt;
  const auto day = core::dates::parse_ymd_calendar_1_9999(std::string_view(*facts->planned_retirement_date).substr(0, 10));
  if (!day) return std::nullopt;
  return core::dates::format_ymd(*day);
}

std::optional<int64_t> planned_monthly_annuity_cents(db::Connection& conn, int64_t user_id, core::TimePoint now) {
  auto inputs = twin::load_twin_inputs(conn, user_id, core::format_rfc3339_millis(now));
  if (!inputs) return std::nullopt;
  auto projection = twin::project_annuity_at_planned_date(*inputs);
  if (!projection || !projection->annuity.eligibility.eligible) return std::nullopt;
  const int64_t monthly = money::clamp_to_int64(projection->annuity.net_monthly_annuity);
  if (monthly <= 0) return std::nullopt;
  return monthly;
}

void apply_planned_separation(std::vector<IncomeRecurrence>& incomes, std::string_view separation,
                              std::optional<int64_t> monthly_annuity_cents, int64_t user_id) {
  const auto day = core::dates::parse_ymd_calendar_1_9999(separation);
  if (!day) return;
  bool federal = false;
  for (auto& i : incomes) {
    if (i.source_type != IncomeSourceType::federal_salary || i.origin) continue;
    i.paid_through = core::dates::format_ymd(*day);
    federal = federal || i.enabled;
  }
  // Without a federal salary the listing has nothing the annuity takes the place of.
  if (!federal || !monthly_annuity_cents) return;
  const std::chrono::year_month_day ymd(*day);
  const auto next = std::chrono::year_month_day(ymd.year() / ymd.month() / 1) + std::chrono::months(1);
  IncomeRecurrence annuity;
  annuity.id = kPlannedAnnuityId;
  annuity.user_id = user_id;
  annuity.name = kPlannedAnnuityName;
  annuity.source_type = IncomeSourceType::recurring_other;
  annuity.cadence = IncomeCadence::monthly;
  annuity.expected_net_cents = *monthly_annuity_cents;
  annuity.next_expected_date = core::dates::format_ymd(std::chrono::sys_days(next));
  annuity.origin = kPlannedAnnuityOrigin;
  incomes.push_back(std::move(annuity));
}

void apply_planned_retirement(db::Connection& conn, int64_t user_id, std::vector<IncomeRecurrence>& incomes,
                              core::TimePoint now) {
  const auto separation = planned_separation_date(conn, user_id, now);
  if (!separation) return;
  apply_planned_separation(incomes, *separation, planned_monthly_annuity_cents(conn, user_id, now), user_id);
}

}  // namespace tobrink::services::forecast
