/*
 * Projects a user's balance month by month from an as-of date and writes the result as JSON text.
 * compute_forecast checks the input, has prepare_window sort occurrences and planned events into
 * one bucket per month, then runs forecast_month over the months in order. Each month starts from
 * the median ending balance of the one before, so the order matters. Within a month the inflows,
 * outflows, events and goals must be filled before confidence, balances and alerts are worked out
 * from them. Sums of cents are held at the 64-bit limits instead of wrapping. MonthWriter then
 * writes the finished months without building a JSON tree.
 */
#include "services/forecast/compute/engine.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <span>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/text.hpp"
#include "services/forecast/compute/occurrences.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::forecast::compute {

namespace {

using core::dates::Day;

constexpr const char* kHorizonTooLarge = "horizon_months must be at most 1200";
// Stands in for the window's end when that lies beyond the year 9999, so the end keeps the
// ten-character form that dates are compared in.
constexpr const char* kLastReadableDay = "9999-12-31";
constexpr int64_t kMaxYear = 9999;

constexpr json::EnumText<AlertKind> kAlertKindTexts[] = {
    {AlertKind::threshold_breach, "threshold_breach"},
    {AlertKind::threshold_p25_breach, "threshold_p25_breach"},
};
constexpr json::EnumText<MonthConfidence> kConfidenceTexts[] = {
    {MonthConfidence::high, "high"}, {MonthConfidence::medium, "medium"}, {MonthConfidence::low, "low"}};

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// Callers add up in 128 bits and narrow once at the end. A sum of several 64-bit amounts fits
// there, so it cannot overflow before it is held to the limits.
int64_t sat(__int128 v) { return v > kI64Max ? kI64Max : v < kI64Min ? kI64Min : static_cast<int64_t>(v); }
int64_t sat_add(int64_t a, int64_t b) { return sat(static_cast<__int128>(a) + b); }

// The month index (year × 12 + month − 1) of a text beginning "YYYY-MM", or none.
std::optional<int64_t> text_month_index(std::string_view t) {
  // The length test comes first so that t[4] is within the text. For 2025-03-17 the result is 2025
  // × 12 + 2 = 24302. Whatever follows the month is not looked at.
  if (t.size() < 7 || t[4] != '-') return std::nullopt;
  int64_t y = 0, m = 0;
  for (int i = 0; i < 4; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    y = y * 10 + (t[i] - '0');
  }
  for (int i = 5; i < 7; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    m = m * 10 + (t[i] - '0');
  }
  if (m < 1 || m > 12) return std::nullopt;
  return y * 12 + m - 1;
}

struct Bucketed {
  // Neighbouring entries with the same index form one run, which add_incomes_and_bills sums into a
  // single breakdown line.
  std::size_t source;  // index into the enabled incomes or bills
  std::string date;
  int64_t amount;
};

// Occurrences of every source, in source order, put into the month of their date.
template <typename Source, typename Walk>
std::vector<std::vector<Bucketed>> bucket(std::span<const Source* const> sources, int64_t first_index,
                                          int32_t months, Walk&& walk) {
  std::vector<std::vector<Bucketed>> out(static_cast<std::size_t>(months));
  // Sources form the outer loop, so the entries of one source lie next to each other in every
  // bucket. Sorting a bucket by date instead would split those runs and repeat breakdown lines.
  for (std::size_t s = 0; s < sources.size(); ++s) {
    for (auto& o : walk(*sources[s])) {
      const auto idx = text_month_index(o.date);
      // A date that cannot be read as a month is dropped, as is one outside the window just below;
      // neither is an error.
      if (!idx) continue;
      const int64_t i = *idx - first_index;
      if (i < 0 || i >= months) continue;
      out[static_cast<std::size_t>(i)].push_back({s, std::move(o.date), o.amount_cents});
    }
  }
  return out;
}

// The days between two pays: 14 for biweekly, and also for custom when no number is given. The
// clamp keeps the step at 1 or more, since it is used as a divisor; a stored 0 becomes 1.
int64_t held_custom_step(const IncomeRecurrence& income) {
  if (income.cadence == IncomeCadence::biweekly) return 14;
  if (!income.cadence_custom_days) return 14;
  return std::clamp<int64_t>(*income.cadence_custom_days, 1, 3650);
}

// Rounds up for a of 0 or more and b of at least 1, which is what both calls pass: 15 over 14
// gives 2, and 0 gives 0.
int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Whether some income pays three times in the whole as-of month on its own grid,
// stepped back from its next date rather than walked.
bool first_month_three_paychecks(std::span<const IncomeRecurrence* const> incomes, Day start, Day end) {
  for (const IncomeRecurrence* income : incomes) {
    // Other cadences are passed over; only these two repeat by a fixed number of days.
    if (income->cadence != IncomeCadence::biweekly && income->cadence != IncomeCadence::custom) continue;
    const auto anchor = core::dates::parse_ymd_calendar_1_9999(income->next_expected_date);
    if (!anchor) continue;
    const int64_t step = held_custom_step(*income);
    int64_t d = anchor->time_since_epoch().count();
    const int64_t s = start.time_since_epoch().count();
    const int64_t e = end.time_since_epoch().count();
    // Moves an anchor inside or after the month back to the month's start or earlier, by whole
    // steps so that it stays on the grid. The distance s - d in the next step is then not
    // negative.
    if (d > s) d -= ceil_div(d - s, step) * step;
    // The first pay day on or after the month's start. A biweekly income next due 30 May 2025
    // steps back 42 days to 18 April, then forward 14 to 2 May. From there to 31 May are 29 days,
    // and 29 / 14 + 1 gives 3 pays.
    const int64_t first = d + ceil_div(s - d, step) * step;
    const int64_t count = first > e ? 0 : (e - first) / step + 1;
    // Counted for each income alone: two incomes paying twice each do not make a three-paycheck
    // month.
    if (count > 2) return true;
  }
  return false;
}

// The scaled percentile: half away from zero, a non-number 0, the 64-bit limits held.
int64_t scaled(int64_t cents, double f) { return money::round_to_int64_saturating(static_cast<double>(cents) * f); }

// The reverse of text_month_index: 24302 gives 2025-03. Plain division rounds towards zero, so a
// negative index is shifted by 11 first to round down, which keeps the month between 1 and 12.
std::string month_label(int64_t index) {
  const int64_t y = index >= 0 ? index / 12 : (index - 11) / 12;
  const int64_t m = index - y * 12 + 1;
  return fmt::format("{:04}-{:02}", y, m);
}

}  // namespace

// Division drops the cents towards zero: 12399 gives 123, -12399 gives -123, and -50 gives 0
// without a sign.
std::string whole_dollars_text(int64_t cents) { return std::to_string(cents / 100); }

std::string threshold_breach_reason(int64_t ending_cents, int64_t threshold_cents, std::string_view month) {
  return "Projected ending balance (" + whole_dollars_text(ending_cents) + ") falls below threshold " +
         whole_dollars_text(threshold_cents) + " in " + std::string(month);
}

namespace {

// What every month of the window reads: the enabled sources, their occurrences and
// the unrealised events by month, and the figures that are the same each month.
struct Window {
  // The month index of the as-of month; slot i of the buckets stands for month first_index + i.
  int64_t first_index = 0;
  int32_t horizon = 0;
  std::chrono::year_month_day as_of_ymd;
  std::string as_of_text;
  // These point into the ForecastInputs, which must outlive the window. The source numbers in the
  // buckets are positions in this list and the next, so neither may be reordered once the buckets
  // are filled.
  std::vector<const IncomeRecurrence*> incomes;
  std::vector<const ForecastBill*> bills;
  std::vector<std::vector<Bucketed>> income_buckets;
  std::vector<std::vector<Bucketed>> bill_buckets;
  std::vector<std::vector<const PlannedEvent*>> event_buckets;
  int64_t goals = 0;
  int64_t low_count = 0;
  // The shortest history among the spending categories; none when there are no categories.
  std::optional<int64_t> min_history;
};

Window prepare_window(const ForecastInputs& in, Day as_of) {
  Window w;
  w.as_of_ymd = std::chrono::year_month_day(as_of);
  w.first_index =
      static_cast<int64_t>(static_cast<int>(w.as_of_ymd.year())) * 12 + static_cast<unsigned>(w.as_of_ymd.month()) - 1;
  w.horizon = in.horizon_months;
  w.as_of_text = core::dates::format_ymd(as_of);
  const int64_t first_index = w.first_index;
  const int32_t horizon = w.horizon;

  // The window's last day; months past the year 9999 get no occurrences.
  const int64_t last_index = first_index + horizon - 1;
  std::string window_end;
  {
    // For an as-of date in November 2025 and a horizon of 3, the first index is 24310 and the last
    // 24312, which is January 2026, so the window ends on 2026-01-31.
    const int64_t y = last_index / 12, m0 = last_index % 12;
    window_end = y > kMaxYear ? std::string(kLastReadableDay)
                              : core::dates::format_ymd_text(y, static_cast<uint32_t>(m0 + 1),
                                                             clamp_day_in_month(y, m0));
  }

  for (const auto& i : in.incomes)
    if (i.enabled) w.incomes.push_back(&i);
  for (const auto& b : in.bills)
    if (b.enabled) w.bills.push_back(&b);

  // The walk starts at the as-of day, not at the month's start, so pay days already gone are not
  // asked for. That is why the first month's three-paycheck flag is worked out separately.
  w.income_buckets = bucket<IncomeRecurrence>(w.incomes, first_index, horizon, [&](const IncomeRecurrence& i) {
    return income_occurrences_in_window(i, w.as_of_text, window_end, in.cola_percent);
  });
  w.bill_buckets = bucket<ForecastBill>(w.bills, first_index, horizon, [&](const ForecastBill& b) {
    return bill_occurrences_in_window(b, w.as_of_text, window_end);
  });

  // Unrealised events by the month their text begins with; the exact text filter
  // of each month decides.
  w.event_buckets.resize(static_cast<std::size_t>(horizon));
  for (const auto& e : in.planned_events) {
    // An event tied to a transaction has already happened and is no longer projected.
    if (e.realized_transaction_id) continue;
    const auto idx = text_month_index(e.expected_date);
    if (!idx) continue;
    const int64_t i = *idx - first_index;
    if (i >= 0 && i < horizon) w.event_buckets[static_cast<std::size_t>(i)].push_back(&e);
  }

  for (const auto& g : in.goal_contributions) w.goals = sat_add(w.goals, g.monthly_cents);
  for (const auto& v : in.variable_spending) {
    if (v.low_confidence) ++w.low_count;
    // value_or supplies the category's own figure the first time, so the minimum starts from real
    // data and not from 0.
    w.min_history = std::min(w.min_history.value_or(v.months_of_history), v.months_of_history);
  }
  return w;
}

// The days of one month that count: the whole month, or after the as-of day when the
// month's actuals so far are given.
struct MonthDays {
  uint32_t last_day = 0;
  std::string start;
  std::string end;
  bool with_actuals = false;
  // A view of the window's text, so this structure must not outlive the Window it was made from.
  std::string_view as_of_text;

  // Dates compare as text, which follows the calendar because year, month and day are zero-padded.
  // With actuals given on 2025-03-10 the first day that counts is the 11th, as the actuals stand
  // for the days up to then. Without them the whole month counts, so an event dated the 2nd is
  // still included.
  bool passes(std::string_view date) const {
    if (with_actuals) return date > as_of_text && date <= std::string_view(end);
    return date >= std::string_view(start) && date <= std::string_view(end);
  }
};

// Incomes and bills: runs of one source, in source order. Gives the most occurrences
// one income has in the month.
std::size_t add_incomes_and_bills(ForecastMonth& m, Window& w, std::size_t i, const MonthDays& days) {
  // The dates are moved out of the buckets below, so a slot can be used only once. This is why the
  // window is not const.
  auto& ib = w.income_buckets[i];
  std::size_t max_count = 0;
  // The outer loop has no step of its own: the inner one moves k past the run, and at least one
  // entry is taken each time.
  for (std::size_t k = 0; k < ib.size();) {
    const std::size_t source = ib[k].source;
    int64_t total = 0;
    std::size_t count = 0;
    for (; k < ib.size() && ib[k].source == source; ++k) {
      // Counted before the day filter, so the count covers the whole bucket.
      ++count;
      if (!days.passes(ib[k].date)) continue;
      total = sat_add(total, ib[k].amount);
      m.income_dates.push_back({w.incomes[source]->id, std::move(ib[k].date), ib[k].amount});
    }
    max_count = std::max(max_count, count);
    // A total of zero or less adds neither a sum nor a breakdown line, though its dates have
    // already been listed.
    if (total > 0) {
      m.inflows_cents = sat_add(m.inflows_cents, total);
      m.inflows_breakdown.push_back({w.incomes[source]->id, w.incomes[source]->name, total});
    }
  }
  // Bills follow the same run-by-run scheme, without a count.
  auto& bb = w.bill_buckets[i];
  for (std::size_t k = 0; k < bb.size();) {
    const std::size_t source = bb[k].source;
    int64_t total = 0;
    for (; k < bb.size() && bb[k].source == source; ++k) {
      if (!days.passes(bb[k].date)) continue;
      total = sat_add(total, bb[k].amount);
      m.bill_dates.push_back({w.bills[source]->id, std::move(bb[k].date), bb[k].amount});
    }
    if (total > 0) {
      m.recurring_outflows_cents = sat_add(m.recurring_outflows_cents, total);
      m.recurring_outflows_breakdown.push_back({w.bills[source]->id, w.bills[source]->name, total});
    }
  }
  return max_count;
}

// Variable spending, scaled to the rest of the month when its actuals so far are given.
void add_variable_spending(ForecastMonth& m, const ForecastInputs& in, const Window& w, const MonthDays& days) {
  double f = 1.0;
  if (days.with_actuals) {
    const double dim = days.last_day;
    // The share of the month still to come: on day 10 of 31 it is 21/31, and a category with a
    // median of 31000 cents is put at 21000. On the last day it is 0.
    f = std::clamp((dim - static_cast<double>(static_cast<unsigned>(w.as_of_ymd.day()))) / dim, 0.0, 1.0);
    // with_actuals is set only when the actuals are present, so they can be dereferenced here.
    // Negative figures are raised to 0.
    m.actual_inflows_cents = std::max<int64_t>(in.current_month_actuals->inflows_cents, 0);
    m.actual_outflows_cents = std::max<int64_t>(in.current_month_actuals->outflows_cents, 0);
  }
  for (const auto& v : in.variable_spending) {
    // Each category is rounded before it is added, so the breakdown lines add up to the median
    // total.
    const int64_t p25 = scaled(v.p25_cents, f), p50 = scaled(v.p50_cents, f), p75 = scaled(v.p75_cents, f);
    m.variable_outflows_p25_cents = sat_add(m.variable_outflows_p25_cents, p25);
    m.variable_outflows_p50_cents = sat_add(m.variable_outflows_p50_cents, p50);
    m.variable_outflows_p75_cents = sat_add(m.variable_outflows_p75_cents, p75);
    m.variable_outflows_breakdown.push_back({v.category, p50});
  }
}

void add_planned_events(ForecastMonth& m, const Window& w, std::size_t i, const MonthDays& days) {
  for (const PlannedEvent* e : w.event_buckets[i]) {
    if (!days.passes(e->expected_date)) continue;
    // The sum is a net cost: an outflow adds and the other kind subtracts, so 50000 out and 20000
    // in leave 30000. It goes below 0 when the income is larger. The breakdown keeps each amount
    // as given, beside its kind.
    m.planned_events_cents = e->kind == PlannedEventKind::outflow ? sat_add(m.planned_events_cents, e->amount_cents)
                                                                  : sat(static_cast<__int128>(m.planned_events_cents) -
                                                                        e->amount_cents);
    m.planned_events_breakdown.push_back({e->id, e->name, e->amount_cents, e->kind});
  }
}

// Confidence from the spending categories.
MonthConfidence month_confidence(const ForecastMonth& m, const Window& w) {
  // The month's expected outflow, against which the spread of variable spending is measured. A
  // negative net of planned events counts as 0, so that a windfall does not shrink the base and
  // inflate the spread.
  const __int128 base = static_cast<__int128>(std::max<int64_t>(m.planned_events_cents, 0)) +
                        m.recurring_outflows_cents + m.variable_outflows_p50_cents + m.goal_contributions_cents;
  std::optional<double> spread;
  // With a base of zero or less there is no spread, and the grade rests on the two history tests
  // alone.
  if (base > 0)
    spread = static_cast<double>(static_cast<__int128>(m.variable_outflows_p75_cents) - m.variable_outflows_p25_cents) /
             static_cast<double>(base);
  // No spending categories at all reads as no history, which gives low.
  const int64_t history = w.min_history.value_or(0);
  // The strict tests go first, as the medium ones would catch the same months. Low count and
  // history are the same for the whole window, so only the spread can make months differ. A spread
  // of exactly 0.4 is not yet low.
  if (w.low_count >= 3 || history < 3 || (spread && *spread > 0.4)) return MonthConfidence::low;
  if (w.low_count >= 1 || history < 6) return MonthConfidence::medium;
  return MonthConfidence::high;
}

// Balances; the pessimistic and optimistic ones do not carry forward.
void set_balances(ForecastMonth& m, int64_t balance) {
  // Money already received or spent this month counts along with the projection; both actual
  // figures are 0 in months without actuals.
  const __int128 in_total = static_cast<__int128>(m.inflows_cents) + m.actual_inflows_cents;
  const __int128 fixed_out = static_cast<__int128>(m.recurring_outflows_cents) + m.actual_outflows_cents +
                             m.planned_events_cents + m.goal_contributions_cents;
  m.starting_balance_cents = balance;
  m.net_cash_flow_cents = sat(in_total - (fixed_out + m.variable_outflows_p50_cents));
  m.ending_balance_cents = sat(static_cast<__int128>(balance) + m.net_cash_flow_cents);
  // High spending means a low balance, so the p25 balance subtracts the p75 outflow and the other
  // way round. From 100000 with 300000 in, 200000 fixed out and spending of 40000, 50000 and
  // 70000, the balances are 130000, 150000 and 160000.
  m.ending_balance_p25_cents = sat(balance + in_total - fixed_out - m.variable_outflows_p75_cents);
  m.ending_balance_p75_cents = sat(balance + in_total - fixed_out - m.variable_outflows_p25_cents);
}

void add_alerts(ForecastMonth& m, int64_t t) {
  // A month gets at most one alert: the p25 one is considered only when the median balance holds.
  // A balance equal to the threshold raises nothing.
  if (m.ending_balance_cents < t) {
    m.alerts.push_back({AlertKind::threshold_breach, t, m.ending_balance_cents,
                        threshold_breach_reason(m.ending_balance_cents, t, m.month)});
  } else if (m.ending_balance_p25_cents < t) {
    m.alerts.push_back({AlertKind::threshold_p25_breach, t, m.ending_balance_p25_cents,
                        "Possible: in the worst 25% of variable-spending outcomes, " + m.month + " ends at " +
                            whole_dollars_text(m.ending_balance_p25_cents) + ", below threshold " +
                            whole_dollars_text(t)});
  }
}

ForecastMonth forecast_month(const ForecastInputs& in, Window& w, int32_t i, int64_t balance) {
  const int64_t index = w.first_index + i;
  const std::size_t slot = static_cast<std::size_t>(i);
  ForecastMonth m;
  m.month = month_label(index);
  const int64_t y = index / 12, m0 = index % 12;
  MonthDays days;
  days.last_day = clamp_day_in_month(y, m0);
  days.start = core::dates::format_ymd_text(y, static_cast<uint32_t>(m0 + 1), 1);
  days.end = core::dates::format_ymd_text(y, static_cast<uint32_t>(m0 + 1), days.last_day);
  // Actuals can belong only to the month that holds the as-of day, which is slot 0.
  days.with_actuals = i == 0 && in.current_month_actuals.has_value();
  days.as_of_text = w.as_of_text;

  const std::size_t max_count = add_incomes_and_bills(m, w, slot, days);
  add_variable_spending(m, in, w, days);
  add_planned_events(m, w, slot, days);
  m.goal_contributions_cents = w.goals;

  // Later months have all their pays in the bucket, so the largest count decides. The first
  // month's bucket may lack pays before the as-of day, so its grid is counted instead.
  if (i > 0) {
    m.three_paycheck_month = max_count >= 3;
  } else {
    const auto s = core::dates::parse_ymd_calendar_1_9999(days.start);
    const auto e = core::dates::parse_ymd_calendar_1_9999(days.end);
    m.three_paycheck_month = s && e && first_month_three_paychecks(w.incomes, *s, *e);
  }

  m.confidence = month_confidence(m, w);
  set_balances(m, balance);
  // Alerts read the balances and the month label, so they come last. They need both the threshold
  // setting and its resolved amount.
  if (in.threshold && in.threshold_resolved_cents) add_alerts(m, *in.threshold_resolved_cents);
  return m;
}

}  // namespace

core::Result<std::vector<ForecastMonth>> compute_forecast(const ForecastInputs& in) {
  if (in.horizon_months > kMaxHorizonMonths) return std::unexpected(core::Status::invalid_input(kHorizonTooLarge));
  std::vector<ForecastMonth> months;
  const auto as_of = core::dates::parse_ymd_calendar_1_9999(in.as_of);
  // An unreadable as-of date or a horizon below 1 gives an empty list, not an error; only a
  // horizon above the limit is refused.
  if (!as_of || in.horizon_months < 1) return months;

  Window w = prepare_window(in, *as_of);
  months.reserve(static_cast<std::size_t>(w.horizon));
  int64_t balance = in.starting_balance_cents;
  for (int32_t i = 0; i < w.horizon; ++i) {
    months.push_back(forecast_month(in, w, i, balance));
    // Only the median ending balance is carried on, so the p25 and p75 balances of each month
    // start from it and do not drift apart over the horizon.
    balance = months.back().ending_balance_cents;
  }
  return months;
}

namespace {

// Writes one month straight into the reply text, keys in the wire order.
class MonthWriter {
 public:
  explicit MonthWriter(std::string& out) : out_(out) {}

  void month(const ForecastMonth& m) {
    open('{');
    text("month", m.month);
    integer("inflowsCents", m.inflows_cents);
    list("inflowsBreakdown", m.inflows_breakdown, [&](const InflowLine& l) {
      text("sourceId", l.source_id);
      text("name", l.name);
      integer("amountCents", l.amount_cents);
    });
    integer("recurringOutflowsCents", m.recurring_outflows_cents);
    list("recurringOutflowsBreakdown", m.recurring_outflows_breakdown, [&](const BillLine& l) {
      text("billId", l.bill_id);
      text("name", l.name);
      integer("amountCents", l.amount_cents);
    });
    integer("variableOutflowsP50Cents", m.variable_outflows_p50_cents);
    integer("variableOutflowsP25Cents", m.variable_outflows_p25_cents);
    integer("variableOutflowsP75Cents", m.variable_outflows_p75_cents);
    list("variableOutflowsBreakdown", m.variable_outflows_breakdown, [&](const VariableLine& l) {
      text("category", l.category);
      integer("p50Cents", l.p50_cents);
    });
    integer("plannedEventsCents", m.planned_events_cents);
    list("plannedEventsBreakdown", m.planned_events_breakdown, [&](const PlannedLine& l) {
      text("eventId", l.event_id);
      text("name", l.name);
      integer("amountCents", l.amount_cents);
      text("kind", json::enum_text(kPlannedEventKindTexts, l.kind));
    });
    integer("goalContributionsCents", m.goal_contributions_cents);
    integer("actualInflowsCents", m.actual_inflows_cents);
    integer("actualOutflowsCents", m.actual_outflows_cents);
    integer("netCashFlowCents", m.net_cash_flow_cents);
    integer("startingBalanceCents", m.starting_balance_cents);
    integer("endingBalanceCents", m.ending_balance_cents);
    integer("endingBalanceP25Cents", m.ending_balance_p25_cents);
    integer("endingBalanceP75Cents", m.ending_balance_p75_cents);
    text("confidence", json::enum_text(kConfidenceTexts, m.confidence));
    list("alerts", m.alerts, [&](const ForecastAlert& a) {
      text("kind", json::enum_text(kAlertKindTexts, a.kind));
      integer("thresholdCents", a.threshold_cents);
      integer("projectedBalanceCents", a.projected_balance_cents);
      text("reason", a.reason);
    });
    key("threePaycheckMonth");
    out_ += m.three_paycheck_month ? "true" : "false";
    list("incomeDates", m.income_dates, [&](const IncomeDate& d) {
      text("sourceId", d.source_id);
      text("date", d.date);
      integer("amountCents", d.amount_cents);
    });
    list("billDates", m.bill_dates, [&](const BillDate& d) {
      text("billId", d.bill_id);
      text("date", d.date);
      integer("amountCents", d.amount_cents);
    });
    close('}');
  }

 private:
  // A fresh object or array has no members yet, so the next key or item goes without a comma.
  void open(char c) {
    out_ += c;
    first_ = true;
  }
  void close(char c) {
    out_ += c;
    // What has just been closed is itself a member of its parent, so whatever follows in the
    // parent needs a comma, even after an empty list.
    first_ = false;
  }
  // Keys are written without escaping, which holds because the callers pass plain literals. Values
  // from the data go through append_quoted in text().
  void key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += k;
    out_ += "\":";
  }
  void text(std::string_view k, std::string_view v) {
    key(k);
    json::append_quoted(out_, v);
  }
  void integer(std::string_view k, int64_t v) {
    key(k);
    json::append_integer_text(out_, v);
  }
  template <typename T, typename F>
  void list(std::string_view k, const std::vector<T>& items, F&& members) {
    key(k);
    open('[');
    for (const auto& item : items) {
      // The flag is still set right after the opening bracket and cleared by the closing brace of
      // each item, so two items come out as [{...},{...}].
      if (!first_) out_ += ',';
      open('{');
      members(item);
      close('}');
    }
    close(']');
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::string forecast_months_text(const std::vector<ForecastMonth>& months) {
  std::string out;
  // Only a size hint to save regrowing the string; longer months still fit.
  out.reserve(months.size() * 4096);
  out += '[';
  MonthWriter w(out);
  for (std::size_t i = 0; i < months.size(); ++i) {
    // month() writes no comma before its opening brace, so the separator between months is added
    // here. No months at all gives [].
    if (i) out += ',';
    w.month(months[i]);
  }
  out += ']';
  return out;
}

}  // namespace tobrink::services::forecast::compute
