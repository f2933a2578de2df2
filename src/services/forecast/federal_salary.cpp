/*
 * Derives the pay data of federal salary streams from the user's GS profile and puts it over what
 * the streams carry in memory. apply_gs_profile reads the profile and the FERS start date once,
 * then calls federal_metadata_from_gs_profile with the net pay of each federal stream. A result of
 * none leaves that stream's stored data in place.
 */
#include "services/forecast/federal_salary.hpp"

#include "core/dates/ymd.hpp"
#include "services/calculations/federal_pay/pay_table.hpp"
#include "services/forecast/pay_calendar.hpp"
#include "services/money/money.hpp"
#include "services/settings/user_settings_store.hpp"

namespace tobrink::services::forecast {

namespace {

namespace fp = calculations::federal_pay;

constexpr const char* kGsPayPlan = "GS";
constexpr int kMaxSteps = 10;

bool is_date(std::string_view text) { return core::dates::parse_ymd_calendar(text).has_value(); }

}  // namespace

std::optional<FederalMetadata> federal_metadata_from_gs_profile(const fp::GsProfile& profile,
                                                                std::optional<std::string_view> fers_start_date,
                                                                int64_t expected_net_cents, std::string_view today) {
  if (!profile.grade || !profile.step || !profile.locality || profile.locality->empty()) return std::nullopt;
  const auto row = fp::parse_gs_grade_label(*profile.grade);
  if (!row || *profile.step < 1 || *profile.step > kMaxSteps) return std::nullopt;
  // The salary is looked up only to validate: a grade, step and locality that the pay table cannot
  // price gives none.
  if (!fp::gs_annual_salary(*profile.grade, *profile.step, *profile.locality)) return std::nullopt;

  // The step began on its anchor date, else on the FERS start date, else today.
  std::string began(today);
  if (profile.step_anchor_date && is_date(*profile.step_anchor_date)) began = *profile.step_anchor_date;
  else if (fers_start_date && is_date(*fers_start_date)) began = std::string(*fers_start_date);

  int64_t step = *profile.step;
  std::optional<NextStep> next;
  // Each pass takes one finished wait as served: the step reached and its date become the start of
  // the next wait. The reset keeps an already reached step from being reported as the coming one
  // if the passes run out.
  for (int i = 0; i < kMaxSteps; ++i) {
    next = next_step_after(step, began);
    if (!next || next->next_step_date > today) break;
    step = next->next_step;
    began = next->next_step_date;
    next.reset();
  }

  FederalMetadata m;
  m.pay_plan = kGsPayPlan;
  m.grade = static_cast<int64_t>(*row) + 1;
  m.step = step;
  m.locality = std::string(fp::canonical_locality_code(*profile.locality));
  m.cola_expected_january = true;
  if (next) {
    const auto now = fp::gs_annual_salary(*profile.grade, static_cast<uint32_t>(step), *profile.locality);
    const auto then = fp::gs_annual_salary(*profile.grade, static_cast<uint32_t>(next->next_step), *profile.locality);
    m.next_step_increase_date = next->next_step_date;
    if (now && then && *now > 0) {
      // Net pay is scaled by the table raise: 200000 cents net and a salary going from 60000 to
      // 62000 give 200000 * 2000 / 60000, or 6667 cents. The 128-bit product cannot overflow
      // before the division.
      const __int128 gain = static_cast<__int128>(expected_net_cents) * (static_cast<int64_t>(*then) - *now);
      m.next_step_increase_delta_cents = static_cast<int64_t>(money::bankers_divide(gain, *now));
    }
  }
  return m;
}

void apply_gs_profile(db::Connection& conn, int64_t user_id, std::vector<IncomeRecurrence>& incomes,
                      std::string_view today) {
  bool any = false;
  for (const auto& i : incomes) any = any || i.source_type == IncomeSourceType::federal_salary;
  if (!any) return;
  const fp::GsProfile profile = fp::get_gs_profile_row(conn, user_id);
  auto fers = services::settings::read_fers_start_date(conn, user_id);
  std::optional<std::string> fers_start;
  // A failed read and an absent date both leave fers_start empty, so the step date falls back to
  // today.
  if (fers && *fers) fers_start = **fers;
  for (auto& i : incomes) {
    if (i.source_type != IncomeSourceType::federal_salary) continue;
    if (auto m = federal_metadata_from_gs_profile(profile, fers_start, i.expected_net_cents, today))
      i.federal_metadata = std::move(*m);
  }
}

}  // namespace tobrink::services::forecast
