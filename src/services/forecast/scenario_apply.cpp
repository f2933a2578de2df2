/*
 * Plays what-if modifications onto a copy of the forecast inputs and works out the pay a shutdown
 * costs. apply_scenario visits each modification with Apply, which edits the copy in place, so
 * list order matters. Added events and shutdowns become planned events through scenario_event. A
 * shutdown is one outflow on its start date, sized by shutdown_lost_pay, which counts the lost
 * paydays of each federal salary and sums them with saturation.
 */
#include "services/forecast/scenario_apply.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "crypto/random.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::forecast {

namespace {

constexpr const char* kAddedEventPrefix = "scn_pe_";
constexpr const char* kShutdownEventPrefix = "scn_shutdown_";
constexpr int64_t kBiweeklyDays = 14;
// These two are doubles so that the division in lost_payments keeps its fraction until it is
// rounded.
constexpr double kSemiMonthlyDays = 15.0;
constexpr double kMonthlyDays = 30.0;

// Clamps a 128-bit sum to the int64 range. The callers' product of two int64 values plus a third
// always fits in 128 bits, so only this last step can lose anything.
int64_t sat(__int128 v) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  return v > kMax ? kMax : v < kMin ? kMin : static_cast<int64_t>(v);
}

// The inputs are asked for an owner through their first income; with no incomes the events carry
// user 0.
int64_t first_user_id(const ForecastInputs& in) { return in.incomes.empty() ? 0 : in.incomes.front().user_id; }

PlannedEvent scenario_event(const ForecastInputs& in, std::string id, std::string name, PlannedEventKind kind,
                            int64_t amount, std::string date, std::optional<std::string> category) {
  PlannedEvent e;
  e.id = std::move(id);
  e.user_id = first_user_id(in);
  e.name = std::move(name);
  e.kind = kind;
  e.amount_cents = amount;
  e.expected_date = std::move(date);
  e.category = std::move(category);
  // Stamped with the forecast's own date rather than the clock, so the same inputs give the same
  // stamps.
  e.created_at = in.as_of;
  e.updated_at = in.as_of;
  return e;
}

// Paydays of one income in [start, last].
int64_t lost_payments(const IncomeRecurrence& income, core::dates::Day start, core::dates::Day last) {
  switch (income.cadence) {
    case IncomeCadence::biweekly: {
      const auto anchor = core::dates::parse_ymd_prefix_1_9999(income.next_expected_date);
      if (!anchor) return 0;
      // The first grid date on or after the start, computed rather than stepped.
      const int64_t a = anchor->time_since_epoch().count(), s = start.time_since_epoch().count();
      // The remainder takes the sign of s - a, so an anchor after the start needs the correction
      // below. With a = 120 and s = 110 it is -10, corrected to 4, and the first payday is 110 +
      // (14 - 4) = 120, the anchor itself.
      int64_t offset = (s - a) % kBiweeklyDays;
      if (offset < 0) offset += kBiweeklyDays;
      const int64_t first = offset == 0 ? s : s + (kBiweeklyDays - offset);
      const int64_t l = last.time_since_epoch().count();
      // Both ends count. With first = 114 and last = 130 the result is 16 / 14 + 1 = 2, for days
      // 114 and 128.
      return first > l ? 0 : (l - first) / kBiweeklyDays + 1;
    }
    case IncomeCadence::semi_monthly:
    case IncomeCadence::monthly: {
      if (!core::dates::parse_ymd_prefix_1_9999(income.next_expected_date)) return 0;
      // These cadences go by length, not by actual paydays; the date is parsed above only to
      // refuse an unreadable one. A 30-day shutdown has last - start = 29, so monthly pay gives 29
      // / 30, rounded to 1, and semi-monthly 29 / 15, rounded to 2. The floor of 1 covers a length
      // of one day or less.
      const double d = static_cast<double>(std::max<int64_t>((last - start).count(), 1));
      return money::round_to_int64_saturating(d / (income.cadence == IncomeCadence::monthly ? kMonthlyDays
                                                                                          : kSemiMonthlyDays));
    }
    // Income on these cadences adds nothing to the lost pay, whatever the shutdown's length.
    case IncomeCadence::quarterly:
    case IncomeCadence::annual:
    case IncomeCadence::custom: return 0;
  }
  return 0;
}

// Holds a reference to the copy owned by apply_scenario, so it must not outlive that call.
struct Apply {
  ForecastInputs& in;

  void operator()(const DisableRecurringBill& m) {
    for (auto& b : in.bills)
      if (b.id == m.bill_id) b.enabled = false;
  }
  void operator()(const AdjustRecurringBill& m) {
    for (auto& b : in.bills)
      if (b.id == m.bill_id) b.expected_amount_cents = m.new_amount_cents;
  }
  void operator()(const DisableIncome& m) {
    for (auto& i : in.incomes)
      if (i.id == m.income_id) i.enabled = false;
  }
  void operator()(const AdjustIncome& m) {
    for (auto& i : in.incomes) {
      if (i.id != m.income_id) continue;
      i.expected_net_cents = m.new_net_cents;
      // The effective date can only push the next payday later. The texts are compared byte by
      // byte, which is date order as long as both are written YYYY-MM-DD.
      if (m.effective_date && *m.effective_date > i.next_expected_date) i.next_expected_date = *m.effective_date;
    }
  }
  void operator()(const AddPlannedEvent& m) {
    // The random id keeps two identical additions apart.
    in.planned_events.push_back(scenario_event(in, kAddedEventPrefix + crypto::new_uuid_v4(), m.name, m.kind,
                                               m.amount_cents, m.expected_date, m.category));
  }
  void operator()(const RemovePlannedEvent& m) {
    std::erase_if(in.planned_events, [&](const PlannedEvent& e) { return e.id == m.event_id; });
  }
  void operator()(const OverrideVariableSpend& m) {
    bool matched = false;
    for (auto& v : in.variable_spending) {
      if (v.category != m.category) continue;
      matched = true;
      // The outer percentiles keep their proportion to the median: moving p50 from 20000 to 30000
      // gives w = 1.5, so a p25 of 10000 becomes 15000. A median below 1 cannot be divided by, so
      // the spread then stays as it is. The old p50 is needed here and is overwritten last.
      const double w = v.p50_cents < 1 ? 1.0 : static_cast<double>(m.new_p50_cents) / static_cast<double>(v.p50_cents);
      v.p25_cents = money::round_to_int64_saturating(static_cast<double>(v.p25_cents) * w);
      v.p75_cents = money::round_to_int64_saturating(static_cast<double>(v.p75_cents) * w);
      v.p50_cents = m.new_p50_cents;
    }
    // A category without history gets a flat band, all three percentiles at the new amount.
    if (!matched)
      in.variable_spending.push_back({m.category, m.new_p50_cents, m.new_p50_cents, m.new_p50_cents, 0, true});
  }
  void operator()(const Shutdown& m) {
    // Counted on the incomes as the earlier modifications left them: a salary disabled before this
    // point loses nothing, one disabled later in the list still counts.
    const int64_t lost = shutdown_lost_pay(in.incomes, m.start_date, m.days);
    if (lost <= 0) return;
    // The id is built from the start date, so a later removal in the same list can name this
    // event.
    in.planned_events.push_back(scenario_event(in, kShutdownEventPrefix + m.start_date,
                                               "Shutdown " + std::to_string(m.days) + "d from " + m.start_date,
                                               PlannedEventKind::outflow, lost, m.start_date, std::nullopt));
  }
};

}  // namespace

int64_t shutdown_lost_pay(std::span<const IncomeRecurrence> incomes, std::string_view start_date, int64_t days) {
  const auto start = core::dates::parse_ymd_prefix_1_9999(start_date);
  // The smallest int64 is refused because days - 1 below would overflow.
  if (!start || days == std::numeric_limits<int64_t>::min()) return 0;
  const auto last_day = core::dates::add_days(*start, days - 1);
  if (!last_day) return 0;
  // The last day as text and read back: a day past 9999-12-31 does not read.
  const auto last = core::dates::parse_ymd_prefix_1_9999(core::dates::format_ymd(*last_day));
  if (!last) return 0;
  int64_t lost = 0;
  for (const auto& income : incomes) {
    if (!income.enabled || income.source_type != IncomeSourceType::federal_salary) continue;
    const int64_t count = lost_payments(income, *start, *last);
    // Widened before multiplying, and clamped after each income so that the running total fits
    // again.
    lost = sat(static_cast<__int128>(lost) + static_cast<__int128>(count) * income.expected_net_cents);
  }
  return lost;
}

// The base is taken by value: a caller that still needs its inputs passes a copy, and one that
// does not can move them in.
ForecastInputs apply_scenario(ForecastInputs base, std::span<const ScenarioModification> modifications) {
  for (const auto& m : modifications) std::visit(Apply{base}, m.change);
  return base;
}

std::vector<ScenarioModification> shutdown_template(const ShutdownTemplateArgs& args) {
  return {ScenarioModification{Shutdown{args.start_date, args.days}}};
}

// The array form is read by position, so the order of these two lines is part of the wire format.
constexpr auto apply_scenario_args_fields = [](auto& x, auto& f) {
  f.required("base", x.base);
  f.required("modifications", x.modifications);
};

json::Status from_json(json::Input in, ApplyScenarioArgs& out) {
  return json::read_fields(in, out, "ApplyScenarioArgs", apply_scenario_args_fields,
                           json::ObjectReader::Form::object_or_array);
}

}  // namespace tobrink::services::forecast
