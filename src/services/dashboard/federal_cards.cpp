#include "services/dashboard/federal_cards.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "db/row_read.hpp"
#include "services/ai/system_prompt.hpp"
#include "services/calculations/mra.hpp"
#include "services/calculations/service_credit.hpp"
#include "services/calculations/retirement_systems/earliest_eligibility.hpp"
#include "services/calculations/retirement_systems/shared/annuity_pipeline.hpp"
#include "services/calculations/pslf/pslf.hpp"
#include "services/pslf/store.hpp"
#include "services/money/dollars.hpp"
#include "services/money/saturating.hpp"
#include "services/twin/calculators/pension.hpp"
#include "services/twin/calculators/tsp.hpp"
#include "services/twin/inputs.hpp"

namespace tobrink::services::dashboard {

using money::dollars_to_cents;

json::Value to_json(const TspSection& s) {
  std::optional<double> pct = s.contribution_pct;
  if (pct && !std::isfinite(*pct)) pct.reset();
  return json::ObjectWriter{}
      .field("status", s.status)
      .field("balanceCents", s.balance_cents)
      .field("contributionPct", pct)
      .field("projectionAt62Cents", s.projection_at_62_cents)
      .field("matchFullAt", s.match_full_at)
      .done();
}
json::Value to_json(const FersSection& s) {
  json::ObjectWriter out;
  out
      .field("status", s.status)
      .field("annualProjectionCents", s.annual_projection_cents)
      .field("mraDateIso", s.mra_date_iso)
      .field("yearsToMra", s.years_to_mra)
      .field_if_present("serviceStartIso", s.service_start_iso)
      .field_if_present("earliestEligibleIso", s.earliest_eligible_iso)
      .field_if_present("yearsToEarliest", s.years_to_earliest)
      .field("basis", s.basis)
      .field("annuityStartIso", s.annuity_start_iso)
      .field_if_present("system", s.system)
      .field_if_present("eligibleAtRetirement", s.eligible_at_retirement)
      .field_if_present("ineligibleReason", s.ineligible_reason);
  if (!s.missing_inputs.empty()) out.field("missingInputs", s.missing_inputs);
  return out.done();
}

constexpr auto pslf_section_fields = [](auto& x, auto& f) {
  f.required("status", x.status);
  f.optional("qualifyingPayments", x.qualifying_payments);
  f.optional("forgivenessProjectedIso", x.forgiveness_projected_iso);
};

json::Value to_json(const PslfSection& s) { return json::write_fields(s, pslf_section_fields); }

constexpr auto slrp_section_fields = [](auto& x, auto& f) {
  f.required("status", x.status);
  f.optional("currentYear", x.current_year);
  f.required("maxYears", x.max_years);
  f.required("receivedCents", x.received_cents);
  f.required("gapYearCount", x.gap_year_count);
};

json::Value to_json(const SlrpSection& s) { return json::write_fields(s, slrp_section_fields); }

TspSection build_tsp_section(double balance, std::optional<double> contribution_pct) {
  TspSection s;
  if (contribution_pct) s.contribution_pct = *contribution_pct / 100.0;
  if (balance > 0) {
    s.balance_cents = dollars_to_cents(balance);
    s.status = !s.contribution_pct           ? SectionStatus::data_missing
               : *s.contribution_pct < 0.05 ? SectionStatus::attention
                                             : SectionStatus::on_pace;
  }
  return s;
}

namespace {

std::optional<std::chrono::sys_days> day_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return core::dates::parse_ymd_calendar(*text);
}

int64_t clamp_round(double v, double lo, double hi) {
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(std::round(v), lo, hi));
}

// Whole years (rounded) from now to the day's midnight, 0 once it has passed.
int64_t years_until(std::chrono::sys_days day, core::TimePoint now) {
  // Whole days, toward zero, counted in days: a far date as a nanosecond time point
  // would overflow the clock's range.
  const auto today = std::chrono::floor<std::chrono::days>(now);
  int64_t d = (day - today).count();
  if (d > 0 && now > today) --d;
  return clamp_round(static_cast<double>(std::max<int64_t>(d, 0)) / 365.25, -9.2e18, 9.2e18);
}

}  // namespace

FersSection build_fers_section(const FersInputs& in, core::TimePoint now) {
  FersSection s;
  if (in.birth_date) s.mra_date_iso = calculations::mra_date(*in.birth_date);
  auto mra = day_of(s.mra_date_iso);
  if (mra) s.years_to_mra = years_until(*mra, now);
  auto start = day_of(in.fers_start_date);
  if (start) s.service_start_iso = core::dates::format_ymd(*start);
  auto birth = day_of(in.birth_date);
  if (start && mra && birth && in.annual_salary && *in.annual_salary > 0) {
    // Service months as every retirement figure counts them: both days in.
    const std::string mra_text = core::dates::format_ymd(*mra);
    const double civilian =
        static_cast<double>(calculations::service_months_between(*s.service_start_iso, mra_text).value_or(0));
    if (civilian > 0) {
      double sick = 0;
      if (in.sick_leave_hours && *in.sick_leave_hours >= 1)
        sick = calculations::sick_leave_whole_months(static_cast<uint32_t>(
            std::min(*in.sick_leave_hours, static_cast<double>(calculations::kSickLeaveHoursCap))));
      double military = in.military_service_years ? std::floor(std::max(0.0, *in.military_service_years) * 12) : 0;
      // Sick leave counts in the annuity, not toward the years that make one due.
      const double service = std::max(civilian, 0.0) + std::max(military, 0.0);
      double months = service + sick;
      // At the MRA an annuity is due with 30 years unreduced, and with 10 less 5/12 % for
      // each month under 62, as the retirement engine reduces it; with fewer than 10 the
      // earliest day is not the MRA, and only a planned date gives the figure.
      if (service < 120) {
        s.status = SectionStatus::data_missing;
        s.missing_inputs = {"user.plannedRetirementAge"};
        return s;
      }
      const double reduction =
          service >= 360 ? 0.0
                         : std::min(calculations::retirement_systems::shared::months_under_62(mra_text, *in.birth_date) *
                                        5.0 / 1200.0,
                                    1.0);
      double annual = std::round(*in.annual_salary * 0.01 * (months / 12) * (1.0 - reduction));
      if (annual > 0) {
        s.annual_projection_cents = dollars_to_cents(annual);
        s.status = SectionStatus::on_pace;
        s.annuity_start_iso = s.mra_date_iso;
      }
    }
  }
  return s;
}

void value_fers_at_planned_retirement(FersSection& s, db::Connection& conn, int64_t user_id, core::TimePoint now) {
  namespace rs = calculations::retirement_systems;
  auto inputs = twin::load_twin_inputs(conn, user_id, core::format_rfc3339_millis(now));
  if (!inputs) return;
  auto projection = twin::project_annuity_at_planned_date(*inputs);
  if (!projection) {
    // The estimate is regular FERS arithmetic: for any other system or a special
    // category it would be a figure of the wrong rules, so the card says what the
    // twin still needs instead.
    auto resolved = twin::resolve_user_system(inputs->user);
    if (!resolved || (rs::is_fers_family(resolved->system) && resolved->category == rs::SpecialCategory::regular)) return;
    s.system = resolved->system;
    s.basis = FersFigureBasis::planned_retirement;
    s.annual_projection_cents.reset();
    s.annuity_start_iso.reset();
    s.status = SectionStatus::data_missing;
    s.missing_inputs = std::move(projection.error());
    return;
  }
  const auto& annuity = projection->annuity;
  if (auto earliest = rs::earliest_eligible_date(projection->input, projection->resolved, projection->extras)) {
    if (auto day = day_of(earliest)) {
      s.years_to_earliest = years_until(*day, now);
      s.earliest_eligible_iso = std::move(*earliest);
    }
  }
  const bool fers = rs::is_fers_family(annuity.system);
  const bool short_history = twin::valued_from_short_pay_history(annuity);
  // A FERS user keeps the rough estimate while the pay history is short; any other
  // system's figure comes from its own engine, as on the retirement page, since the
  // estimate is FERS arithmetic.
  if (annuity.eligibility.eligible && fers && (short_history || annuity.net_annual_annuity <= 0)) return;
  s.system = annuity.system;
  s.basis = FersFigureBasis::planned_retirement;
  s.annuity_start_iso = projection->retirement_date;
  const auto& employee = projection->input.employee;
  const bool paid = rs::paid_from_separation(annuity.eligibility, employee.birth_date, employee.separation_date);
  s.eligible_at_retirement = paid;
  s.annual_projection_cents.reset();
  if (annuity.net_annual_annuity > 0) s.annual_projection_cents = money::clamp_to_int64(annuity.net_annual_annuity);
  if (!paid) {
    // Five years earn an annuity that waits; as the retirement page tells it, and in
    // today's dollars worth what its unraised amount buys the year it begins.
    const bool deferred = annuity.eligibility.eligible || annuity.total_service_months >= 60;
    s.ineligible_reason = deferred ? std::optional<std::string>(rs::deferred_start_text(annuity))
                                   : annuity.eligibility.reason_if_ineligible;
    const auto separated = core::dates::parse_ymd_shape(employee.separation_date.substr(0, 10));
    const auto starts = rs::deferred_start_year(annuity, employee.birth_date);
    if (deferred && s.annual_projection_cents && separated && starts && *starts > separated->year)
      s.annual_projection_cents = money::round_to_int64_saturating(
          static_cast<double>(*s.annual_projection_cents) /
          std::pow(1.0 + twin::kInflationAnnual, static_cast<double>(*starts - separated->year)));
    s.status = SectionStatus::attention;
  } else {
    s.status = s.annual_projection_cents ? SectionStatus::on_pace : SectionStatus::data_missing;
  }
}

core::Result<PslfRow> load_pslf_row(db::Connection& conn, int64_t user_id) {
  auto info = pslf::read_pslf_info(conn, user_id);
  if (!info) return std::unexpected(info.error());
  if (!*info) return PslfRow{};
  PslfRow out;
  out.qualifying_payments = (*info)->qualifying_payments;
  out.monthly_payment = (*info)->monthly_payment;
  out.loan_balance = (*info)->loan_balance;
  out.slrp_years = calculations::pslf::slrp_years_text((*info)->slrp_years);
  return out;
}

PslfSection build_pslf_section(const PslfRow& row, core::TimePoint now) {
  PslfSection s;
  s.qualifying_payments = row.qualifying_payments;
  if (row.qualifying_payments && *row.qualifying_payments >= 0 && *row.qualifying_payments <= 119 &&
      row.monthly_payment && row.loan_balance) {
    auto p = calculations::pslf::pslf_projection(*row.monthly_payment, *row.loan_balance,
                                                 static_cast<uint32_t>(*row.qualifying_payments),
                                                 std::chrono::floor<std::chrono::seconds>(now));
    s.forgiveness_projected_iso = p.forgiveness_date;
  }
  if (row.qualifying_payments) s.status = SectionStatus::on_pace;
  return s;
}

SlrpSection build_slrp_section(const PslfRow& row) {
  SlrpSection s;
  std::vector<int32_t> years;
  if (row.slrp_years) {
    auto parsed = json::from_text<std::vector<int32_t>>(*row.slrp_years);
    if (parsed) years = std::move(*parsed);
  }
  if (years.empty()) return s;
  auto summary = ai::summarize_slrp_years(years);
  s.received_cents = summary.total_gross * 100;
  // The latest year, not the last one stored: the list need not be in order.
  int32_t latest = *std::max_element(years.begin(), years.end());
  s.current_year = latest;
  s.status = SectionStatus::on_pace;
  if (summary.has_gaps) {
    int64_t span = int64_t{latest} - summary.window_start + 1;
    s.gap_year_count = std::max<int64_t>(0, span - static_cast<int64_t>(years.size()));
  }
  return s;
}

}  // namespace tobrink::services::dashboard
