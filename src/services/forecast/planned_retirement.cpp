#include "services/forecast/planned_retirement.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dates/ymd.hpp"
#include "core/timestamp.hpp"
#include "services/calculations/mra.hpp"
#include "services/calculations/retirement_systems/annuity_cola.hpp"
#include "services/calculations/retirement_systems/supplement/annuity_supplement.hpp"
#include "services/forecast/compute/occurrences.hpp"
#include "services/forecast/settings.hpp"
#include "services/money/money.hpp"
#include "services/money/rounding.hpp"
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

// The first day of the month `months` after the month of `day`.
std::string first_of_month_after(core::dates::Day day, int months) {
  const ch::year_month_day ymd(day);
  return core::dates::format_ymd(ch::sys_days(ch::year_month_day(ymd.year() / ymd.month() / 1) + ch::months(months)));
}

// An annuity accrues from the first of the month after `day` and each month's amount is
// paid on the first of the month after it: the first payment lands two months on.
std::string first_paid_after(core::dates::Day day) { return first_of_month_after(day, 2); }

// The supplement of an eligible annuity at the planned date, asked as the retirement
// page asks it.
std::optional<PlannedSupplement> supplement_of(const retirement_inputs::HouseholdFacts& facts,
                                               const twin::FersAnnuityProjection& projection, double ss_at_62_yearly) {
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
  in.ss_pia_at_62_dollars = ss_at_62_yearly;
  in.category = projection.resolved.category;
  in.system = system;
  auto result = rs::supplement::compute_annuity_supplement(in);
  if (!result || !result->eligible || !result->amount || result->amount->monthly_cents <= 0) return std::nullopt;

  PlannedSupplement s;
  s.monthly_cents = result->amount->monthly_cents;
  s.first_paid = first_paid_after(*separation);
  // An early-out retiree under the minimum retirement age is paid from it.
  if (62 - static_cast<int64_t>(result->amount->years_until_stop) > in.retirement_age)
    if (auto mra = calculations::mra_date(*facts.birth_date)) {
      if (auto day = core::dates::parse_ymd_calendar_1_9999(*mra)) s.first_paid = std::max(s.first_paid, first_paid_after(*day));
    }
  // It accrues through the month of the 62nd birthday, whose amount comes on the first of
  // the month after.
  const ch::year_month_day_last end_of_month_at62((born.year() + ch::years(62)) / born.month() / ch::last);
  s.paid_through = first_of_month_after(ch::sys_days(end_of_month_at62), 1);
  if (s.first_paid > s.paid_through) return std::nullopt;
  return s;
}

// An amount carried through `raises` January raises of `cola_percent`, as the salary got them.
int64_t carried(int64_t cents, int64_t raises, double cola_percent) {
  for (int64_t i = 0; i < raises; ++i) cents = compute::apply_cola(cents, cola_percent);
  return cents;
}

}  // namespace

ProjectedPay project_pay(const std::vector<tsp_profile::SalaryHistoryEntry>& history, const IncomeRecurrence& salary,
                         std::string_view today, std::string_view separation, double cola_percent) {
  ProjectedPay out;
  IncomeRecurrence walked = salary;
  walked.paid_through.reset();
  const auto paid = compute::income_occurrences_in_window(walked, today, separation, cola_percent);
  if (paid.empty() || paid.front().amount_cents <= 0) {
    out.history = history;
    return out;
  }
  // The paychecks at a new amount, and how many Januaries raised them. The amount as
  // entered is the pay the open salary record holds: the first paycheck may be raised.
  const int64_t base = salary.expected_net_cents > 0 ? salary.expected_net_cents : paid.front().amount_cents;
  std::vector<const compute::Occurrence*> changes;
  if (paid.front().amount_cents != base) changes.push_back(&paid.front());
  // Only the streams walked in day steps carry the January raise.
  const bool day_walked = salary.cadence == IncomeCadence::biweekly || salary.cadence == IncomeCadence::custom;
  const bool january =
      day_walked && salary.federal_metadata && salary.federal_metadata->cola_expected_january.value_or(false);
  if (const auto pay_year = compute::pay_year_of(salary); january && pay_year)
    if (const auto first = core::dates::parse_ymd_shape(paid.front().date); first && *pay_year < first->year)
      ++out.january_raises;
  for (std::size_t i = 1; i < paid.size(); ++i) {
    if (paid[i].amount_cents != paid[i - 1].amount_cents) changes.push_back(&paid[i]);
    if (january && paid[i].date.substr(0, 4) != paid[i - 1].date.substr(0, 4)) ++out.january_raises;
  }
  const auto scaled = [&](int64_t annual, int64_t paycheck) {
    return static_cast<int64_t>(money::bankers_divide(static_cast<__int128>(annual) * paycheck, base));
  };
  for (const auto& row : history) {
    if (row.end_date != tsp_profile::kOpenEndDate) {
      out.history.push_back(row);
      continue;
    }
    auto piece = row;
    for (const auto* change : changes) {
      if (change->date <= piece.start_date) {
        piece.annual_salary_cents = scaled(row.annual_salary_cents, change->amount_cents);
        continue;
      }
      // The engine reads a record as [from, to): the next one starts on its end day.
      auto closed = piece;
      closed.end_date = change->date;
      out.history.push_back(std::move(closed));
      piece.start_date = change->date;
      piece.annual_salary_cents = scaled(row.annual_salary_cents, change->amount_cents);
    }
    out.history.push_back(std::move(piece));
  }
  return out;
}

AnnuityCola annuity_cola_for(rs::RetirementSystem system, bool special_provisions, std::string_view birth_date) {
  // The twin's rule for which raise a system and retirement get, so both value one annuity alike.
  const rs::PensionCola rule = rs::pension_cola(system, special_provisions);
  if (rule == rs::PensionCola::full_prices) return {AnnuityColaLaw::full, std::nullopt};
  AnnuityCola cola{AnnuityColaLaw::fers, std::nullopt};
  if (rule == rs::PensionCola::capped_from_retirement) return cola;
  const auto born = core::dates::parse_ymd_calendar_1_9999(birth_date.substr(0, std::min<std::size_t>(birth_date.size(), 10)));
  if (!born) return cola;
  const ch::year_month_day ymd(*born);
  ch::year_month_day at62 = (ymd.year() + ch::years(62)) / ymd.month() / ymd.day();
  if (!at62.ok()) at62 = ch::year_month_day((ymd.year() + ch::years(62)) / ymd.month() / ch::last);  // born on Feb 29
  cola.from = core::dates::format_ymd(ch::sys_days(at62));
  return cola;
}

PlannedBenefits planned_benefits_of(twin::TwinInputs inputs, const retirement_inputs::HouseholdFacts& facts,
                                    const IncomeRecurrence& salary, std::string_view today, double cola_percent) {
  PlannedBenefits out;
  const auto separation = planned_separation_date(facts);
  if (!separation) return out;
  // The engine values the annuity on the pay the forecast carries to the separation,
  // and the Social Security figures at 62 in the same year's dollars.
  ProjectedPay pay = project_pay(inputs.salary_history, salary, today, *separation, cola_percent);
  inputs.salary_history = std::move(pay.history);
  if (auto& ss = inputs.social_security.at_62_monthly_cents) *ss = carried(*ss, pay.january_raises, cola_percent);
  auto projection = twin::project_annuity_at_planned_date(inputs);
  // A deferred annuity is not paid inside the forecast's years from the separation.
  if (!projection || !rs::paid_from_separation(projection->annuity.eligibility, projection->input.employee.birth_date,
                                               projection->input.employee.separation_date))
    return out;
  const int64_t monthly = money::clamp_to_int64(projection->annuity.net_monthly_annuity);
  if (monthly <= 0) return out;
  out.monthly_annuity_cents = monthly;
  out.annuity_cola = annuity_cola_for(
      projection->resolved.system,
      rs::retired_under_special_provisions(projection->resolved.category, projection->annuity.eligibility),
      facts.birth_date.value_or(""));
  if (facts.ss_at_62_yearly) {
    const double yearly = *facts.ss_at_62_yearly;
    const double carried_yearly =
        std::isfinite(yearly)
            ? static_cast<double>(carried(money::round_to_int64_saturating(yearly * 100.0), pay.january_raises,
                                          cola_percent)) / 100.0
            : yearly;
    out.supplement = supplement_of(facts, *projection, carried_yearly);
  }
  return out;
}

PlannedBenefits planned_benefits(db::Connection& conn, int64_t user_id, core::TimePoint now,
                                 const retirement_inputs::HouseholdFacts& facts, const IncomeRecurrence& salary,
                                 double cola_percent) {
  const std::string stamp = core::format_rfc3339_millis(now);
  auto inputs = twin::load_twin_inputs(conn, user_id, stamp);
  if (!inputs) return {};
  return planned_benefits_of(std::move(*inputs), facts, salary, stamp.substr(0, 10), cola_percent);
}

void apply_planned_separation(std::vector<IncomeRecurrence>& incomes, std::string_view separation,
                              std::optional<int64_t> monthly_annuity_cents, int64_t user_id,
                              const std::optional<PlannedSupplement>& supplement,
                              const std::optional<AnnuityCola>& cola) {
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
                            first_paid_after(*day)));
  incomes.back().annuity_cola = cola;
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
  // The pay the annuity takes the place of: the first federal salary the forecast pays.
  const IncomeRecurrence* salary = nullptr;
  for (const auto& i : incomes)
    if (!salary && i.enabled && i.source_type == IncomeSourceType::federal_salary && !i.origin) salary = &i;
  PlannedBenefits benefits;
  if (salary) {
    const double cola = load_forecast_settings(conn, user_id).cola_percent;
    benefits = planned_benefits(conn, user_id, now, *facts, *salary, cola);
  }
  apply_planned_separation(incomes, *separation, benefits.monthly_annuity_cents, user_id, benefits.supplement,
                           benefits.annuity_cola);
}

}  // namespace tobrink::services::forecast
