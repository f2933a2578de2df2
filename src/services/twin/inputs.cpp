#include "services/twin/inputs.hpp"

#include <cmath>

#include "core/dates/years.hpp"
#include "core/dates/ymd.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "services/health_plans/current_plan.hpp"
#include "services/money/dollars.hpp"
#include "services/calculations/tsp/agency_contributions.hpp"
#include "services/retirement_inputs/federal_facts.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/social_security/estimates.hpp"
#include "services/tsp_profile/profile.hpp"
#include "services/tsp_profile/salary_history.hpp"
#include "services/twin/retirement_date.hpp"

namespace tobrink::services::twin {

namespace {

struct Settings {
  std::optional<std::string> birth_date;
  std::optional<int64_t> planned_retirement_age;
  std::optional<int64_t> life_expectancy_age;
  std::optional<double> discount_rate_real_annual;
  std::optional<double> ss_pia_fra_monthly;
  std::optional<std::string> ss_pia_as_of;
  std::optional<std::string> fehb_enrollment_start;
  std::optional<int64_t> fehb_biweekly_premium_cents;
  std::optional<std::string> fers_start_date;
  std::optional<double> annual_salary;
  std::optional<double> sick_leave_hours;
  std::optional<double> military_service_years;
  std::optional<int64_t> msb_completed;
  std::optional<std::string> fers_category;
};

template <typename T>
bool take(const db::SqlResult<T>& value, T& out, db::SqlError& error) {
  if (!value) {
    error = value.error();
    return false;
  }
  out = *value;
  return true;
}

core::Result<Settings> read_settings(const settings::TwinCells& c) {
  Settings s;
  db::SqlError e;
  if (!take(c.birth_date, s.birth_date, e) || !take(c.planned_retirement_age, s.planned_retirement_age, e) ||
      !take(c.life_expectancy_age, s.life_expectancy_age, e) ||
      !take(c.discount_rate_real_annual, s.discount_rate_real_annual, e) ||
      !take(c.ss_pia_fra_monthly, s.ss_pia_fra_monthly, e) || !take(c.ss_pia_as_of, s.ss_pia_as_of, e) ||
      !take(c.fehb_enrollment_start, s.fehb_enrollment_start, e) ||
      !take(c.fehb_biweekly_premium_cents, s.fehb_biweekly_premium_cents, e) ||
      !take(c.fers_start_date, s.fers_start_date, e) || !take(c.annual_salary, s.annual_salary, e) ||
      !take(c.military_service_years, s.military_service_years, e) || !take(c.msb_completed, s.msb_completed, e) ||
      !take(c.fers_category, s.fers_category, e))
    return std::unexpected(e);
  // An unreadable sick-leave figure counts as not given.
  if (c.sick_leave_hours) s.sick_leave_hours = *c.sick_leave_hours;
  return s;
}

}  // namespace

core::Result<TwinInputs> load_twin_inputs(db::Connection& conn, int64_t user_id,
                                                      std::string_view snapshot_time) {
  auto cells = settings::read_twin_cells(conn, user_id);
  if (!cells) return std::unexpected(cells.error());
  Settings s;
  if (*cells) {
    auto row = read_settings(**cells);
    if (!row) return std::unexpected(row.error());
    s = std::move(*row);
  }
  // The retirement page's and the TSP profile's values come first; the columns are the fallback.
  auto facts = retirement_inputs::load_federal_facts(conn, user_id);
  if (!facts) return std::unexpected(facts.error());

  TwinInputs in;
  in.as_of = std::string(snapshot_time);
  if (facts->retirement_system)
    in.tsp.agency_contributions = !calculations::tsp::no_agency_contributions(*facts->retirement_system);

  auto exists = tsp_profile::tsp_profile_exists(conn, user_id);
  if (!exists) return std::unexpected(exists.error());
  if (*exists) {
    auto profile = tsp_profile::read_tsp_profile_row(conn, user_id);
    if (profile && *profile) {
      in.tsp.current_balance_cents = money::dollars_to_cents((*profile)->current_balance_dollars);
      in.tsp.profile = std::move(**profile);
      // The rate as every other figure reads it, not the loader's default for a profile
      // saved without one.
      if (facts->tsp_contribution_pct) in.tsp.profile->emp_pct = *facts->tsp_contribution_pct;
      auto updated = tsp_profile::read_profile_last_updated(conn, user_id);
      if (!updated) return std::unexpected(updated.error());
      if (*updated) in.tsp.balance_as_of = std::move(*updated);
    }
  }

  TwinUserInputs& u = in.user;
  u.id = user_id;
  u.dob = s.birth_date;
  u.planned_retirement_age = s.planned_retirement_age;
  u.life_expectancy_age = s.life_expectancy_age.value_or(kDefaultLifeExpectancyAge);
  u.discount_rate_real_annual = s.discount_rate_real_annual.value_or(kDefaultDiscountRateRealAnnual);
  u.sick_leave_hours = retirement_inputs::prefer(facts->sick_leave_hours, s.sick_leave_hours).value_or(0);
  if (facts->military_months && *facts->military_months > 0 && !facts->msb_completed.value_or(false))
    u.undeposited_military_months = facts->military_months;
  if (facts->military_service_years)
    u.military_service_years_bought = *facts->military_service_years;
  else
    u.military_service_years_bought = s.msb_completed == 1 ? s.military_service_years.value_or(0) : 0;
  u.fers_category = retirement_inputs::prefer(facts->fers_category, s.fers_category);
  u.covered_service_months = facts->covered_service_months;
  u.atc_frontline_months = facts->atc_frontline_months;
  u.fers_start_date = s.fers_start_date;
  u.survivor_election = facts->survivor_election;
  u.system_override = facts->system_override;
  if (facts->foreign_service) u.foreign_service = true;
  if (facts->creditable_months && *facts->creditable_months >= 0) u.creditable_months = facts->creditable_months;
  auto some = [](const std::optional<int64_t>& v) { return v && *v > 0 ? v : std::nullopt; };
  u.non_deduction_months_before_1982 = some(facts->non_deduction_months_before_1982);
  u.non_deduction_months_from_1982 = some(facts->non_deduction_months_from_1982);
  if (u.non_deduction_months_before_1982 || u.non_deduction_months_from_1982) {
    if (facts->non_deduction_deposit_paid) u.non_deduction_deposit_paid = true;
    u.non_deduction_deposit_owed = some(facts->non_deduction_deposit_owed);
  }

  // The salary schedule and the five-year rule run to the date the calculators value.
  const auto retirement = planned_retirement_date(in);
  if (retirement) {
    const std::string_view as_of_date = snapshot_time.substr(0, std::min<std::size_t>(snapshot_time.size(), 10));
    auto schedule = calculations::federal_pay::load_gs_salary_schedule(conn, user_id, as_of_date, *retirement);
    if (schedule && *schedule && !(*schedule)->empty()) in.tsp.salary_schedule_cents = std::move(**schedule);
  }

  if (s.ss_pia_fra_monthly) in.social_security.pia_fra_monthly_cents = money::dollars_to_cents(*s.ss_pia_fra_monthly);
  in.social_security.pia_as_of = s.ss_pia_as_of;
  auto estimates = social_security::read_estimates(conn, user_id);
  if (!estimates) return std::unexpected(estimates.error());
  if (*estimates && (*estimates)->pia_at_62_dollars && *(*estimates)->pia_at_62_dollars > 0)
    in.social_security.at_62_monthly_cents = static_cast<int64_t>(std::llround(*(*estimates)->pia_at_62_dollars / 12.0 * 100.0));

  // The plan chosen on the Health plans page prices the deduction from the premium
  // table; the stored premium column is read only when no plan was chosen.
  auto plan = health_plans::load_current_plan(conn, user_id);
  if (!plan) return std::unexpected(plan.error());
  std::optional<health_plans::FehbPremium> premium;
  if (*plan) premium = health_plans::find_fehb_premium((*plan)->plan_code, (*plan)->enrollment);
  if (premium) {
    in.fehb.current_plan_code = premium->plan_code;
    in.fehb.current_enrollment_code = premium->enrollment;
    in.fehb.current_biweekly_premium_cents = premium->biweekly_employee_cents;
  } else if (s.fehb_biweekly_premium_cents && *s.fehb_biweekly_premium_cents > 0) {
    in.fehb.current_biweekly_premium_cents = s.fehb_biweekly_premium_cents;
  }
  in.fehb.enrollment_start = s.fehb_enrollment_start;
  in.fehb.five_year_rule_eligible_at_retirement = five_year_rule_met(in);

  auto history = tsp_profile::load_salary_history(conn, user_id);
  if (!history) return std::unexpected(core::Status::database(history.error().message()));
  if (!history->empty()) {
    in.salary_history = std::move(*history);
  } else if (s.fers_start_date && !s.fers_start_date->empty() && s.annual_salary && *s.annual_salary > 0) {
    in.salary_history.push_back(tsp_profile::SalaryHistoryEntry{0, *s.fers_start_date,
                                                                std::string(tsp_profile::kOpenEndDate),
                                                                money::dollars_to_cents(*s.annual_salary),
                                                                tsp_profile::SalaryHistorySource::user_entered,
                                                                std::string(kSynthesizedSalaryNote),
                                                                std::string(kSynthesizedSalaryCreatedAt)});
  }
  return in;
}

}  // namespace tobrink::services::twin
