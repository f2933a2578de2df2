#include "services/retirement_inputs/household_facts.hpp"

#include <climits>

#include "core/dates/years.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/write.hpp"
#include "core/json/text.hpp"
#include "services/calculations/service_credit.hpp"
#include "services/health_plans/current_plan.hpp"
#include "services/retirement_inputs/record.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/social_security/estimates.hpp"
#include "services/tsp_profile/profile.hpp"

namespace tobrink::services::retirement_inputs {

std::optional<std::string> planned_retirement_date(const std::optional<std::string>& birth_date,
                                                   const std::optional<int64_t>& planned_age,
                                                   const std::optional<std::string>& entered_date) {
  if (!birth_date || !planned_age) return std::nullopt;
  if (entered_date) {
    if (const auto entered_age = core::dates::whole_years_between(*birth_date, *entered_date)) {
      const int64_t shift = *planned_age - *entered_age;
      if (shift < INT_MIN || shift > INT_MAX) return std::nullopt;
      return core::dates::add_years_to_iso_date(*entered_date, static_cast<int>(shift));
    }
  }
  if (*planned_age < INT_MIN || *planned_age > INT_MAX) return std::nullopt;
  return core::dates::add_years_to_iso_date(*birth_date, static_cast<int>(*planned_age));
}

namespace {

// A month count of dates in order; none when they are not.
std::optional<int64_t> months_in_order(const std::optional<std::string>& from, std::string_view to) {
  if (!from || from->empty()) return std::nullopt;
  if (core::dates::compare_date_text(to, *from) < 0) return std::nullopt;
  const auto m = calculations::service_months_between(*from, to);
  if (!m) return std::nullopt;
  return static_cast<int64_t>(*m);
}

template <typename T>
std::optional<T> cell(const settings::Cell<T>& c) {
  return c ? *c : std::nullopt;
}

// The dates the planned date is read from, as every figure reads them.
core::Result<void> read_dates(db::Connection& conn, int64_t user_id, HouseholdFacts& h) {
  auto cells = settings::read_twin_cells(conn, user_id);
  if (!cells) return std::unexpected(cells.error());
  if (*cells) {
    // An unreadable cell counts as not given, as the twin reads it.
    h.birth_date = cell((*cells)->birth_date);
    h.planned_retirement_age = cell((*cells)->planned_retirement_age);
    h.hire_date = cell((*cells)->fers_start_date);
    if (h.hire_date && h.hire_date->size() > 10) h.hire_date = h.hire_date->substr(0, 10);
    if (h.hire_date && h.hire_date->empty()) h.hire_date.reset();
  }
  auto profile = tsp_profile::read_tsp_profile_row(conn, user_id);
  if (profile && *profile) h.entered_retirement_date = (*profile)->retirement_date;
  h.planned_retirement_date = planned_retirement_date(h.birth_date, h.planned_retirement_age, h.entered_retirement_date);
  return {};
}

}  // namespace

core::Result<std::optional<std::string>> read_planned_retirement_date(db::Connection& conn, int64_t user_id) {
  HouseholdFacts h;
  if (auto r = read_dates(conn, user_id, h); !r) return std::unexpected(r.error());
  return h.planned_retirement_date;
}

core::Result<HouseholdFacts> read_household_facts(db::Connection& conn, int64_t user_id, std::string_view today) {
  HouseholdFacts h;
  if (auto r = read_dates(conn, user_id, h); !r) return std::unexpected(r.error());

  auto federal = load_federal_facts(conn, user_id);
  if (!federal) return std::unexpected(federal.error());
  h.federal = std::move(*federal);
  auto row = read_retirement_inputs(conn, user_id);
  if (!row) return std::unexpected(row.error());
  if (*row) {
    h.civilian_months_override = (*row)->creditable_months;
    h.retirement_type = (*row)->retirement_type;
  }

  if (h.planned_retirement_date) {
    h.civilian_months_to_retirement = months_in_order(h.hire_date, *h.planned_retirement_date);
    if (h.birth_date)
      if (auto age = core::dates::whole_years_between(*h.birth_date, *h.planned_retirement_date)) h.age_at_retirement = *age;
  }
  h.service_months_today = months_in_order(h.hire_date, today);

  if (auto ss = social_security::read_estimates(conn, user_id); ss && *ss) {
    const auto& e = **ss;
    if (e.pia_at_62_dollars && *e.pia_at_62_dollars > 0) h.ss_at_62_yearly = e.pia_at_62_dollars;
    h.ss_at_fra_entered = e.pia_at_fra_dollars && *e.pia_at_fra_dollars > 0;
    h.ss_at_fra_yearly = social_security::yearly_at_full_age(e, h.birth_date);
    h.ss_as_of = e.estimate_as_of_date;
  }
  if (auto plan = health_plans::load_current_plan(conn, user_id); plan && *plan) {
    h.fehb_plan_code = (*plan)->plan_code;
    h.fehb_enrollment = std::string(json::enum_text(health_plans::kFehbEnrollmentTexts, (*plan)->enrollment));
    if (!(*plan)->enrollment_start.empty()) h.fehb_enrollment_start = (*plan)->enrollment_start;
  }
  return h;
}

json::Value to_json(const HouseholdFacts& f) {
  json::ObjectWriter w;
  w.field("birthDate", f.birth_date)
      .field("hireDate", f.hire_date)
      .field("plannedRetirementAge", f.planned_retirement_age)
      .field("enteredRetirementDate", f.entered_retirement_date)
      .field("plannedRetirementDate", f.planned_retirement_date)
      .field("retirementSystem", f.federal.retirement_system)
      .field("specialCategory", f.federal.fers_category)
      .field("civilianMonthsToRetirement", f.civilian_months_to_retirement)
      .field("civilianMonthsOverride", f.civilian_months_override)
      .field("civilianMonths", f.civilian_months())
      .field("serviceMonthsToday", f.service_months_today)
      .field("ageAtRetirement", f.age_at_retirement)
      .field("sickLeaveHours", f.federal.sick_leave_hours)
      .field("militaryMonths", f.federal.military_months)
      .field("militaryDeposited", f.federal.msb_completed)
      .field("socialSecurityAt62Yearly", f.ss_at_62_yearly)
      .field("socialSecurityAtFullAgeYearly", f.ss_at_fra_yearly)
      .field("socialSecurityAtFullAgeEntered", f.ss_at_fra_entered)
      .field("fehbPlanCode", f.fehb_plan_code)
      .field("fehbEnrollment", f.fehb_enrollment)
      .field("fehbEnrollmentStart", f.fehb_enrollment_start);
  return w.done();
}

}  // namespace tobrink::services::retirement_inputs
