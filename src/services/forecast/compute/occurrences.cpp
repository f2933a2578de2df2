#include "services/forecast/compute/occurrences.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/log.hpp"
#include "services/calculations/federal_pay/pay_table.hpp"
#include "services/calculations/retirement_systems/annuity_cola.hpp"
#include "services/forecast/pay_calendar.hpp"
#include "services/money/money.hpp"
#include "services/money/saturating.hpp"

namespace tobrink::services::forecast::compute {

namespace {

using core::dates::Day;

constexpr int64_t kBiweeklyDays = 14;
constexpr int64_t kMinStepDays = 1;
constexpr int64_t kMaxStepDays = 3650;
constexpr double kColaScale = 1'000'000.0;
constexpr __int128 kColaDivisor = 1'000'000;

std::optional<Day> read_date(std::string_view text) { return core::dates::parse_ymd_calendar_1_9999(text); }

struct YearMonth {
  int64_t year;
  int64_t month0;  // 0 for January
};

std::chrono::year_month_day ymd_of(Day d) { return std::chrono::year_month_day(d); }
int64_t year_of(Day d) { return static_cast<int>(ymd_of(d).year()); }
uint32_t day_of(Day d) { return static_cast<unsigned>(ymd_of(d).day()); }
int64_t month_index(Day d) {
  auto ymd = ymd_of(d);
  return static_cast<int64_t>(static_cast<int>(ymd.year())) * 12 + static_cast<unsigned>(ymd.month()) - 1;
}
YearMonth from_index(int64_t index) {
  int64_t year = index / 12, month0 = index % 12;
  if (month0 < 0) {
    month0 += 12;
    --year;
  }
  return {year, month0};
}

Day make_day(int64_t year, int64_t month0, uint32_t day) {
  return Day(std::chrono::year(static_cast<int>(year)) / std::chrono::month(static_cast<unsigned>(month0 + 1)) /
             std::chrono::day(day));
}

// A month's date on the wanted day, cut to its last day.
Day day_in_month(int64_t index, uint32_t wanted) {
  const YearMonth ym = from_index(index);
  return make_day(ym.year, ym.month0, std::min(wanted, clamp_day_in_month(ym.year, ym.month0)));
}

int64_t held_step(int64_t days) { return std::clamp(days, kMinStepDays, kMaxStepDays); }

// The first date of the walk at or after `start`: whole steps over the dates before it
// (they produce nothing, so they need not be visited one by one).
Day first_at_or_after(Day from, Day start, int64_t step) {
  if (from >= start) return from;
  const int64_t gap = (start - from).count();
  return from + std::chrono::days(((gap + step - 1) / step) * step);
}

std::string percent_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return fmt::format("{}", v);
}

__int128 saturating_i128(double x) {
  constexpr __int128 kMax = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
  constexpr __int128 kMin = -kMax - 1;
  if (x >= 1.7014118346046923e38) return kMax;  // 2^127
  if (x <= -1.7014118346046923e38) return kMin;
  return static_cast<__int128>(x);
}

// The pay's gain from the metadata's step to the next, in proportion to the table.
int64_t step_gain(const FederalMetadata& m, int64_t running) {
  if (!m.grade || !m.step || !m.locality) return 0;
  const std::string grade = fmt::format("GS-{}", *m.grade);
  const auto now = calculations::federal_pay::gs_annual_salary(grade, static_cast<uint32_t>(*m.step), *m.locality);
  const auto then = calculations::federal_pay::gs_annual_salary(grade, static_cast<uint32_t>(*m.step + 1), *m.locality);
  if (!now || !then || *now == 0) return 0;
  return static_cast<int64_t>(money::bankers_divide(static_cast<__int128>(running) * (static_cast<int64_t>(*then) - *now), *now));
}

std::vector<Occurrence> day_walk(const IncomeRecurrence& income, Day start, Day end, Day anchor, double cola) {
  const int64_t step = income.cadence == IncomeCadence::biweekly ? kBiweeklyDays
                                                                 : held_step(income.cadence_custom_days.value_or(kBiweeklyDays));
  std::vector<Occurrence> out;
  if (anchor > end) return out;
  int64_t running = income.expected_net_cents;
  std::optional<Day> step_date;
  int64_t delta = 0;
  bool cola_on = false;
  std::optional<FederalMetadata> meta;
  if (const auto& m = income.federal_metadata) {
    meta = *m;
    if (m->next_step_increase_date) step_date = read_date(*m->next_step_increase_date);
    delta = m->next_step_increase_delta_cents.value_or(0);
    cola_on = m->cola_expected_january.value_or(false);
  }
  // The amount is the pay as it stood when entered: a next payday early in the new
  // year still gets that year's raise.
  int64_t cola_year = pay_year_of(income).value_or(year_of(anchor));
  for (Day d = first_at_or_after(anchor, start, step); d <= end; d += std::chrono::days(step)) {
    if (step_date && d >= *step_date) {
      running = money::saturating_add(running, delta);
      step_date.reset();
      // Each later within-grade increase waits its own weeks from this one and raises the
      // pay by its step's share of the table.
      if (meta && (meta = advance_step_increase(*meta))->next_step_increase_date) {
        step_date = read_date(*meta->next_step_increase_date);
        delta = step_gain(*meta, running);
      }
    }
    if (cola_on && year_of(d) > cola_year) {
      running = apply_cola(running, cola);
      cola_year = year_of(d);
    }
    out.push_back({core::dates::format_ymd(d), running});
  }
  return out;
}

double to_tenth(double percent) { return std::round(percent * 10.0) / 10.0; }

// The raise of one December 1 under the annuity's law, from the forecast's yearly rise
// standing in for the price index's.
double annuity_rise(AnnuityColaLaw law, double rise_percent) {
  if (!std::isfinite(rise_percent)) return 0;
  const double rise = to_tenth(rise_percent);
  if (rise <= 0) return 0;  // no index rise, no adjustment; never a cut
  if (law == AnnuityColaLaw::full) return rise;
  return to_tenth(calculations::retirement_systems::capped_cola(rise / 100.0) * 100.0);
}

// An annuity's amount through its Januaries: each raise takes effect on December 1 and
// is first paid in January; the first one is (months on the rolls before it, at most 12)
// / 12 of the year's raise, to a tenth of a percent. A month's annuity is paid on the
// first of the month after it, so it has been on the rolls since the month before its
// first payment.
class AnnuityRaises {
 public:
  AnnuityRaises(const IncomeRecurrence& income, Day anchor, double rise_percent)
      : cola_(*income.annuity_cola), accrued_from_(month_index(anchor) - 1), rise_(annuity_rise(cola_.law, rise_percent)),
        amount_(income.expected_net_cents), next_year_(year_of(anchor)) {
    if (cola_.from) from_ = read_date(*cola_.from);
  }

  int64_t amount_paid_on(Day d) {
    for (; next_year_ < year_of(d); ++next_year_) {
      const Day effective = make_day(next_year_, 11, 1);
      if (rise_ <= 0 || (from_ && effective < *from_)) continue;
      const int64_t months = std::min<int64_t>(month_index(effective) - accrued_from_, 12);
      if (months <= 0) continue;
      const double percent = raised_ ? rise_ : to_tenth(rise_ * static_cast<double>(months) / 12.0);
      raised_ = true;
      amount_ = apply_cola(amount_, percent);
    }
    return amount_;
  }

 private:
  AnnuityCola cola_;
  int64_t accrued_from_;  // month index
  std::optional<Day> from_;
  double rise_;
  int64_t amount_;
  int64_t next_year_;
  bool raised_ = false;
};

std::vector<Occurrence> month_walk(const IncomeRecurrence& income, Day start, Day end, Day anchor, int64_t step,
                                   double cola) {
  std::vector<Occurrence> out;
  std::optional<AnnuityRaises> raises;
  if (income.annuity_cola) raises.emplace(income, anchor, cola);
  const uint32_t wanted = day_of(anchor);
  int64_t index = month_index(anchor);
  const int64_t start_index = month_index(start);
  // Months before the window's first month hold only dates before it.
  if (index < start_index) index += ((start_index - index) / step) * step;
  for (;; index += step) {
    const Day d = day_in_month(index, wanted);
    if (d > end) break;
    if (d >= start)
      out.push_back({core::dates::format_ymd(d), raises ? raises->amount_paid_on(d) : income.expected_net_cents});
  }
  return out;
}

std::vector<Occurrence> semi_monthly_walk(const IncomeRecurrence& income, Day start, Day end, Day anchor) {
  std::vector<Occurrence> out;
  const uint32_t first = day_of(anchor);
  const uint32_t partner = first < 17 ? first + 15 : first - 16;
  const int64_t last_index = month_index(end);
  for (int64_t index = std::max(month_index(anchor), month_index(start)); index <= last_index; ++index) {
    for (uint32_t wanted : {first, partner}) {
      const Day d = day_in_month(index, wanted);
      if (d >= start && d <= end) out.push_back({core::dates::format_ymd(d), income.expected_net_cents});
    }
  }
  return out;
}

}  // namespace

uint32_t clamp_day_in_month(int64_t year, int64_t month_zero) {
  const YearMonth ym = from_index(year * 12 + month_zero);
  return core::dates::days_in_month(ym.year, static_cast<uint32_t>(ym.month0 + 1));
}

int64_t apply_cola(int64_t amount_cents, double cola_percent) {
  const double factor = cola_percent / 100.0 + 1.0;
  if (!std::isfinite(factor)) {
    log::warn(kComputeTarget, kColaNonFinite, {{"cola_percent", percent_text(cola_percent)}});
    return amount_cents;
  }
  const double x = factor * kColaScale;
  const __int128 scaled = saturating_i128(x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5));
  __int128 product = 0;
  if (__builtin_mul_overflow(static_cast<__int128>(amount_cents), scaled, &product)) {
    log::warn(kComputeTarget, kColaMulOverflow,
              {{"amount", std::to_string(amount_cents)}, {"cola_percent", percent_text(cola_percent)}});
    return amount_cents;
  }
  const __int128 q = money::bankers_divide(product, kColaDivisor);
  if (q < std::numeric_limits<int64_t>::min() || q > std::numeric_limits<int64_t>::max()) return amount_cents;
  return static_cast<int64_t>(q);
}

std::optional<int64_t> pay_year_of(const IncomeRecurrence& income) {
  const auto anchor = read_date(income.next_expected_date);
  if (!anchor) return std::nullopt;
  int64_t year = year_of(*anchor);
  if (const auto entered = read_date(std::string_view(income.updated_at).substr(0, 10)))
    year = std::min(year, year_of(*entered));
  return year;
}

std::vector<Occurrence> income_occurrences_in_window(const IncomeRecurrence& income, std::string_view window_start,
                                                     std::string_view window_end, double cola_percent) {
  const auto start = read_date(window_start);
  const auto end = read_date(window_end);
  const auto anchor = read_date(income.next_expected_date);
  if (!start || !end || !anchor) return {};
  if (income.paid_through) {
    // A stream that stops (a salary at the planned separation) is walked to its last day.
    const auto last = read_date(*income.paid_through);
    if (last && *last < *end) {
      if (*last < *start) return {};
      return income_occurrences_in_window(
          [&] {
            IncomeRecurrence cut = income;
            cut.paid_through.reset();
            return cut;
          }(),
          window_start, core::dates::format_ymd(*last), cola_percent);
    }
  }
  switch (income.cadence) {
    case IncomeCadence::biweekly:
    case IncomeCadence::custom: return day_walk(income, *start, *end, *anchor, cola_percent);
    case IncomeCadence::monthly: return month_walk(income, *start, *end, *anchor, 1, cola_percent);
    case IncomeCadence::quarterly: return month_walk(income, *start, *end, *anchor, 3, cola_percent);
    case IncomeCadence::annual: return month_walk(income, *start, *end, *anchor, 12, cola_percent);
    case IncomeCadence::semi_monthly: return semi_monthly_walk(income, *start, *end, *anchor);
  }
  return {};
}

std::vector<Occurrence> bill_occurrences_in_window(const ForecastBill& bill, std::string_view window_start,
                                                   std::string_view window_end) {
  const auto start = read_date(window_start);
  const auto end = read_date(window_end);
  const auto anchor = read_date(bill.anchor_date);
  std::vector<Occurrence> out;
  if (!start || !end || !anchor) return out;
  if (bill.cadence_days >= 28 && bill.cadence_days <= 31) {
    const uint32_t wanted = day_of(*anchor);
    for (int64_t index = std::max(month_index(*anchor), month_index(*start));; ++index) {
      const Day d = day_in_month(index, wanted);
      if (d > *end) break;
      if (d >= *start) out.push_back({core::dates::format_ymd(d), bill.expected_amount_cents});
    }
    return out;
  }
  const int64_t step = held_step(bill.cadence_days);
  for (Day d = first_at_or_after(*anchor, *start, step); d <= *end; d += std::chrono::days(step))
    out.push_back({core::dates::format_ymd(d), bill.expected_amount_cents});
  return out;
}

}  // namespace tobrink::services::forecast::compute
