#include "services/forecast/planned_retirement.hpp"

#include <chrono>

#include "core/dates/ymd.hpp"
#include "core/timestamp.hpp"
#include "services/calculations/mra.hpp"
#include "services/calculations/retirement_systems/supplement/annuity_supplement.hpp"
#include "services/money/saturating.hpp"
#include "services/retirement_inputs/household_facts.hpp"
#include "services/twin/calculators/pension.hpp"
#include "services/twin/inputs.hpp"

namespace tobrink::services::forecast {

std::optional<std::string> planned_separation_date(const retirement_inputs::HouseholdFacts& facts) {
  if (!facts.planned_retirement_date) return std::nullopt;
  const auto day = core::dates::parse_ymd_calendar_1_9999(std::string_view(*facts.planned_retirement_date).substr(0, 10));
  if (!day) return std::nullopt;
  return core::dates::format_ymd(*day);
}

namespace {

namespace ch = std::chrono;
namespace rs = calculations::retirement_systems;

// The first day of the month after `day`.
std::string first_of_next_month(core::dates::Day day) {
  const ch::year_month_day ymd(day);
  return core::dates::format_ymd(ch::sys_days(ch::year_month_day(ymd.year() / ymd.month() / 1) + ch::months(1)));
}

// The supplement of an eligible annuity at the planned date, asked as the retirement
// page asks it.
std::optional<PlannedSupplement> supplement_of(const retirement_inputs::HouseholdFacts& facts,
                                               const twin::FersAnnuityProjection& projection) {
  if (!facts.birth_date || !facts.planned_retirement_date || !facts.age_at_retirement || !facts.ss_at_62_yearly)
    return std::nullopt;
  const auto birth = core::dates::parse_ymd_calendar_1_9999(std::string_view(*facts.birth_date).substr(0, 10));
  const auto separation =
      core::dates::parse_ymd_calendar_1_9999(std::string_view(*facts.planned_retirement_date).substr(0, 10));
  if (!birth || !separation) return std::nullopt;
  const rs::RetirementSystem system = projection.resolved.system;
  if (!rs::is_fers_family(system) && !rs::is_fsps_family(system)) return std::nullopt;

  // The same question the retirement page asks of it.
  const auto& credit = projection.input.service_credit;
  const ch::year_month_day born(*birth);
  rs::supplement::SupplementInput in;
  in.retirement_age = *facts.age_at_retirement;
  in.years_of_service = static_cast<double>(credit.creditable_civilian_months + credit.deposited_military_months) / 12.0;
  in.civilian_years_of_service = static_cast<double>(credit.creditable_civilian_months) / 12.0;
  in.mra_years = calculations::mra_age(static_cast<int32_t>(born.year())).years;
  in.retirement_type = facts.retirement_type.value_or("voluntary_immediate");
  in.ss_pia_at_62_dollars = *facts.ss_at_62_yearly;
  in.category = projection.resolved.category;
  in.system = system;
  auto result = rs::supplement::compute_annuity_supplement(in);
  if (!result || !result->eligible || !result->amount || result->amount->monthly_cents <= 0) return std::nullopt;

  PlannedSupplement s;
  s.monthly_cents = result->amount->monthly_cents;
  s.first_paid = first_of_next_month(*separation);
  // An early-out retiree under the minimum retirement age is paid from it.
  if (62 - static_cast<int64_t>(result->amount->years_until_stop) > in.retirement_age)
    if (auto mra = calculations::mra_date(*facts.birth_date)) {
      if (auto day = core::dates::parse_ymd_calendar_1_9999(*mra)) s.first_paid = std::max(s.first_paid, first_of_next_month(*day));
    }
  const ch::year_month_day_last end_of_month_at62((born.year() + ch::years(62)) / born.month() / ch::last);
  s.paid_through = core::dates::format_ymd(ch::sys_days(end_of_month_at62));
  if (s.first_paid > s.paid_through) return std::nullopt;
  return s;
}

}  // namespace

PlannedBenefits planned_benefits(db::Connection& conn, int64_t user_id, core::TimePoint now,
                                 const retirement_inputs::HouseholdFacts& facts) {
  PlannedBenefits out;
  auto inputs = twin::load_twin_inputs(conn, user_id, core::format_rfc3339_millis(now));
  if (!inputs) return out;
  auto projection = twin::project_annuity_at_planned_date(*inputs);
  if (!projection || !projection->annuity.eligibility.eligible) return out;
  const int64_t monthly = money::clamp_to_int64(projection->annuity.net_monthly_annuity);
  if (monthly <= 0) return out;
  out.monthly_annuity_cents = monthly;
  out.supplement = supplement_of(facts, *projection);
  return out;
}

void apply_planned_separation(std::vector<IncomeRecurrence>& incomes, std::string_view separation,
                              std::optional<int64_t> monthly_annuity_cents, int64_t user_id,
                              const std::optional<PlannedSupplement>& supplement) {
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
  const auto monthly = [&](const char* id, const char* name, const char* origin, int64_t cents, std::string first) {
    IncomeRecurrence r;
    r.id = id;
    r.user_id = user_id;
    r.name = name;
    r.source_type = IncomeSourceType::recurring_other;
    r.cadence = IncomeCadence::monthly;
    r.expected_net_cents = cents;
    r.next_expected_date = std::move(first);
    r.origin = origin;
    return r;
  };
  incomes.push_back(monthly(kPlannedAnnuityId, kPlannedAnnuityName, kPlannedAnnuityOrigin, *monthly_annuity_cents,
                            first_of_next_month(*day)));
  if (!supplement) return;
  incomes.push_back(monthly(kPlannedSupplementId, kPlannedSupplementName, kPlannedSupplementOrigin,
                            supplement->monthly_cents, supplement->first_paid));
  incomes.back().paid_through = supplement->paid_through;
}

void apply_planned_retirement(db::Connection& conn, int64_t user_id, std::vector<IncomeRecurrence>& incomes,
                              core::TimePoint now) {
  // The same planned date the twin and the decision calendar use.
  auto facts = retirement_inputs::read_household_facts(conn, user_id, core::format_rfc3339_millis(now).substr(0, 10));
  if (!facts) return;
  const auto separation = planned_separation_date(*facts);
  if (!separation) return;
  const PlannedBenefits benefits = planned_benefits(conn, user_id, now, *facts);
  apply_planned_separation(incomes, *separation, benefits.monthly_annuity_cents, user_id, benefits.supplement);
}

}  // namespace tobrink::services::forecast
