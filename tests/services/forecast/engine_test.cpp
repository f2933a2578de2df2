/*
 * Exercises the month-by-month cash-flow projection from fixed inputs. Small builders fill the
 * input structs with defaults, each test overrides the fields it is about, and one helper runs the
 * engine and unwraps its result. The resulting months are then checked for totals, breakdowns,
 * dates, balances, paycheck flags, confidence, alerts and JSON text. Expected amounts are in cents
 * and worked out by hand, so changing a builder's default shifts the sums in tests that rely on
 * it.
 */
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/forecast/compute/engine.hpp"

using namespace tobrink;
namespace fc = tobrink::services::forecast;
namespace cp = tobrink::services::forecast::compute;
using fc::IncomeCadence;

namespace {

fc::ForecastInputs inputs(const char* as_of, int32_t horizon = 1) {
  fc::ForecastInputs in;
  in.as_of = as_of;
  in.horizon_months = horizon;
  in.starting_balance_cents = 100'000;
  return in;
}

// The id is derived from the anchor date, so two incomes sharing an anchor also share an id;
// override it when a test must tell them apart.
fc::IncomeRecurrence pay(const char* anchor, IncomeCadence cadence = IncomeCadence::biweekly, int64_t net = 200'000) {
  fc::IncomeRecurrence r;
  r.id = std::string("inc_") + anchor;
  r.name = "Pay";
  r.cadence = cadence;
  r.expected_net_cents = net;
  r.next_expected_date = anchor;
  return r;
}

fc::PlannedEvent event(const char* id, const char* date, int64_t amount,
                       fc::PlannedEventKind kind = fc::PlannedEventKind::outflow) {
  fc::PlannedEvent e;
  e.id = id;
  e.name = id;
  e.kind = kind;
  e.amount_cents = amount;
  e.expected_date = date;
  return e;
}

// The result is filled by position, so the argument order has to follow the struct's field order:
// the three quantiles, then months of history, then the low flag.
fc::VariableSpendingDistribution spend(const char* category, int64_t p25, int64_t p50, int64_t p75,
                                       int64_t history = 6, bool low = false) {
  return {category, p25, p50, p75, history, low};
}

// A refused forecast is recorded as a failure and comes back as an empty vector, so a following
// at(0) throws instead of reading past the end. Tests that expect an error call compute_forecast
// directly.
std::vector<cp::ForecastMonth> run(const fc::ForecastInputs& in) {
  auto r = cp::compute_forecast(in);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : std::vector<cp::ForecastMonth>{};
}

}  // namespace

TEST(ForecastEngine, HorizonAndAsOf) {
  EXPECT_EQ(run(inputs("2025-03-15", 1)).size(), 1u);
  EXPECT_EQ(run(inputs("2025-03-15", 1)).at(0).month, "2025-03");
  // A zero or negative horizon is a success with no months, not an error: run itself fails the
  // test if the engine refuses.
  for (int32_t h : {0, -3}) EXPECT_TRUE(run(inputs("2025-03-15", h)).empty()) << h;
  // An as-of text that is not exactly a date, even one with only a time appended, likewise gives
  // an empty success.
  for (const char* bad : {"2025-13-01", "", "2025-03-15T00:00"}) EXPECT_TRUE(run(inputs(bad, 3)).empty()) << bad;
  auto months = run(inputs("2025-11-15", 3));
  ASSERT_EQ(months.size(), 3u);
  EXPECT_EQ(months[2].month, "2026-01");

  // A horizon beyond 1,200 months is refused instead of allocated.
  auto too_far = cp::compute_forecast(inputs("2025-03-15", 1201));
  ASSERT_FALSE(too_far);
  EXPECT_EQ(too_far.error().detail, "horizon_months must be at most 1200");
  EXPECT_EQ(run(inputs("2025-03-15", 1200)).size(), 1200u);

  // Months past the year 9999 are projected without occurrences.
  auto edge = inputs("9999-11-15", 4);
  edge.incomes = {pay("9999-11-20")};
  auto late = run(edge);
  ASSERT_EQ(late.size(), 4u);
  // The year simply grows to five digits, so month keys no longer sort as text from here on.
  EXPECT_EQ(late[2].month, "10000-01");
  EXPECT_EQ(late[0].income_dates.size(), 1u);
  EXPECT_TRUE(late[2].income_dates.empty());
  EXPECT_EQ(late[3].starting_balance_cents, late[2].ending_balance_cents);
}

TEST(ForecastEngine, FirstMonthWithAndWithoutActuals) {
  // As of the 1st with actuals: variable spending scaled by 30/31.
  auto first = inputs("2025-03-01");
  first.current_month_actuals = fc::CurrentMonthActuals{5'000, -7};
  first.variable_spending = {spend("Food", 31'000, 31'000, 31'000)};
  auto m = run(first).at(0);
  // 30 of March's 31 days are left after the 1st: 31,000 × 30 / 31 = 30,000. The breakdown line is
  // scaled too, so it still adds up to the total.
  EXPECT_EQ(m.variable_outflows_p50_cents, 30'000);
  EXPECT_EQ(m.variable_outflows_breakdown.at(0).p50_cents, 30'000);
  EXPECT_EQ(m.actual_inflows_cents, 5'000);
  EXPECT_EQ(m.actual_outflows_cents, 0);  // negative actuals count as 0

  // As of the last day with actuals: nothing scaled remains, and the as-of day's own
  // pay and events belong to the actuals.
  auto last = inputs("2025-03-31");
  last.current_month_actuals = fc::CurrentMonthActuals{1'000, 2'000};
  last.variable_spending = {spend("Food", 31'000, 31'000, 31'000)};
  last.incomes = {pay("2025-03-31")};
  last.planned_events = {event("e", "2025-03-31", 500)};
  last.goal_contributions = {{"g", "Fund", 300}};
  m = run(last).at(0);
  EXPECT_EQ(m.variable_outflows_p25_cents + m.variable_outflows_p50_cents + m.variable_outflows_p75_cents, 0);
  EXPECT_EQ(m.inflows_cents, 0);
  EXPECT_TRUE(m.income_dates.empty());
  EXPECT_EQ(m.planned_events_cents, 0);
  // Goal contributions are not scaled by the days left: the full 300 comes off even on the last
  // day, giving -1,300.
  EXPECT_EQ(m.net_cash_flow_cents, 1'000 - 2'000 - 300);

  // Without actuals: no scaling, an event before the as-of day counts, a pay date
  // before it was never generated.
  auto mid = inputs("2025-03-15");
  mid.variable_spending = {spend("Food", 31'000, 31'000, 31'000)};
  mid.incomes = {pay("2025-03-07")};
  mid.planned_events = {event("early", "2025-03-05", 700), event("done", "2025-03-20", 9'000),
                        event("bonus", "2025-03-25", 200, fc::PlannedEventKind::inflow)};
  // Holding a realized transaction id at all takes the event out of the projection, which is why
  // its 9,000 is missing below.
  mid.planned_events[1].realized_transaction_id = "";
  m = run(mid).at(0);
  EXPECT_EQ(m.variable_outflows_p50_cents, 31'000);
  // The total is net outflow: 700 out less 200 in. Breakdown amounts stay positive, and the kind
  // carries the direction.
  EXPECT_EQ(m.planned_events_cents, 500);
  ASSERT_EQ(m.planned_events_breakdown.size(), 2u);
  EXPECT_EQ(m.planned_events_breakdown[1].amount_cents, 200);
  ASSERT_EQ(m.income_dates.size(), 1u);
  // The anchor of the 7th is before the as-of day, so the first payday kept is one 14-day step
  // later.
  EXPECT_EQ(m.income_dates[0].date, "2025-03-21");
}

TEST(ForecastEngine, IncomesBillsAndBalances) {
  auto in = inputs("2025-01-01", 2);
  auto zero = pay("2025-01-10", IncomeCadence::monthly, 0);
  zero.id = "zero";
  auto off = pay("2025-01-02");
  off.enabled = false;
  in.incomes = {pay("2025-01-03"), zero, off};
  // A 30-day cadence means monthly on the anchor's day. Literal 30-day steps from December 1 would
  // land on December 31 and January 30, not on January 1.
  in.bills = {{"rent", "Rent", 30, 150'000, "2024-12-01", true}, {"gym", "Gym", 30, 5'000, "2024-12-01", false}};
  in.variable_spending = {spend("Food", 10'000, 20'000, 40'000)};
  in.goal_contributions = {{"g", "Fund", 1'000}, {"h", "Car", 2'000}};
  auto months = run(in);
  ASSERT_EQ(months.size(), 2u);
  const auto& jan = months[0];
  EXPECT_EQ(jan.inflows_cents, 600'000);  // the 3rd, 17th and 31st
  ASSERT_EQ(jan.inflows_breakdown.size(), 1u);
  EXPECT_EQ(jan.income_dates.size(), 4u);  // the zero income is listed, not counted
  // Dates are grouped by income in input order, not sorted: the zero income's January 10 comes
  // after the first income's January 31.
  EXPECT_EQ(jan.income_dates[3].source_id, "zero");
  EXPECT_EQ(jan.recurring_outflows_cents, 150'000);
  ASSERT_EQ(jan.bill_dates.size(), 1u);
  EXPECT_EQ(jan.bill_dates[0].date, "2025-01-01");
  EXPECT_EQ(jan.goal_contributions_cents, 3'000);
  EXPECT_EQ(jan.net_cash_flow_cents, 600'000 - 150'000 - 20'000 - 3'000);
  EXPECT_EQ(jan.ending_balance_cents, 100'000 + jan.net_cash_flow_cents);
  // Balance quantiles mirror spending quantiles: the low p25 balance subtracts the high p75
  // spending (507,000), and the p75 balance subtracts the p25 spending (537,000).
  EXPECT_EQ(jan.ending_balance_p25_cents, 100'000 + 600'000 - 150'000 - 40'000 - 3'000);
  EXPECT_EQ(jan.ending_balance_p75_cents, 100'000 + 600'000 - 150'000 - 10'000 - 3'000);
  EXPECT_TRUE(jan.three_paycheck_month);
  // The median ending balance is the one carried forward, not either of the quantile balances.
  EXPECT_EQ(months[1].starting_balance_cents, jan.ending_balance_cents);
  EXPECT_FALSE(months[1].three_paycheck_month);
}

TEST(ForecastEngine, ThreePaycheckMonths) {
  // The as-of month counts the whole month on each income's 14-day grid.
  auto jan = inputs("2025-01-20");
  // Only the 31st is still ahead of the as-of day, but stepping back by 14 days also finds the
  // 17th and the 3rd, which makes three.
  jan.incomes = {pay("2025-01-31")};
  EXPECT_TRUE(run(jan).at(0).three_paycheck_month);
  auto far = inputs("2025-01-20");
  // The anchor lies 756 days, or 54 steps of 14, after 2025-01-03, so the grid has to be walked
  // backwards across years.
  far.incomes = {pay("2027-01-29")};  // 2025-01-03 on the same grid
  EXPECT_TRUE(run(far).at(0).three_paycheck_month);
  for (auto cadence : {IncomeCadence::monthly, IncomeCadence::semi_monthly}) {
    auto m = inputs("2025-01-01");
    m.incomes = {pay("2025-01-01", cadence)};
    EXPECT_FALSE(run(m).at(0).three_paycheck_month);
  }
  auto custom = inputs("2025-02-01");
  custom.incomes = {pay("2025-02-01", IncomeCadence::custom)};
  // A 28-day February cannot hold three dates 14 days apart, so a true flag shows that 0 custom
  // days is counted with a shorter step, not the 14-day default.
  custom.incomes[0].cadence_custom_days = 0;
  EXPECT_TRUE(run(custom).at(0).three_paycheck_month);
  // Later months count the occurrences generated in them.
  auto may = inputs("2025-01-15", 5);
  may.incomes = {pay("2025-01-24")};
  auto months = run(may);
  EXPECT_TRUE(months[4].three_paycheck_month);  // May 2, 16 and 30
  EXPECT_FALSE(months[3].three_paycheck_month);
}

TEST(ForecastEngine, Confidence) {
  struct Case {
    const char* what;
    std::vector<fc::VariableSpendingDistribution> spending;
    cp::MonthConfidence want;
  };
  // Spread is (p75 - p25) / p50: the steady case gives 200 / 1,000 = 0.2. The last two cases pin
  // the limit, where 0.4 itself still counts as high and anything just above drops straight to
  // low.
  const Case cases[] = {
      {"no categories", {}, cp::MonthConfidence::low},
      {"steady", {spend("A", 900, 1'000, 1'100)}, cp::MonthConfidence::high},
      {"two low, long history", {spend("A", 900, 1'000, 1'100, 6, true), spend("B", 900, 1'000, 1'100, 6, true)},
       cp::MonthConfidence::medium},
      {"three low",
       {spend("A", 900, 1'000, 1'100, 6, true), spend("B", 900, 1'000, 1'100, 6, true),
        spend("C", 900, 1'000, 1'100, 6, true)},
       cp::MonthConfidence::low},
      {"short history", {spend("A", 900, 1'000, 1'100, 2)}, cp::MonthConfidence::low},
      {"five months", {spend("A", 900, 1'000, 1'100, 5)}, cp::MonthConfidence::medium},
      {"spread exactly 0.4", {spend("A", 0, 1'000, 400)}, cp::MonthConfidence::high},
      {"spread 0.40001", {spend("A", 0, 100'000, 40'001)}, cp::MonthConfidence::low},
  };
  for (const auto& c : cases) {
    auto in = inputs("2025-03-01");
    in.variable_spending = c.spending;
    EXPECT_EQ(run(in).at(0).confidence, c.want) << c.what;
  }
}

TEST(ForecastEngine, ThresholdAlerts) {
  // Cents are cut to whole units, not rounded: 123,456 prints as 1234.
  EXPECT_EQ(cp::threshold_breach_reason(123'456, 50'000, "2025-03"),
            "Projected ending balance (1234) falls below threshold 500 in 2025-03");
  struct Case {
    const char* what;
    int64_t start;
    std::optional<int64_t> resolved;
    bool threshold;
    std::vector<cp::ForecastAlert> want;
  };
  const fc::ThresholdConfig t{.kind = fc::ThresholdKind::absolute, .absolute_cents = 0};
  const Case cases[] = {
      {"-150 shows -1", -150, 0, true,
       {{cp::AlertKind::threshold_breach, 0, -150, "Projected ending balance (-1) falls below threshold 0 in 2025-03"}}},
      {"-99 shows 0", -99, 0, true,
       {{cp::AlertKind::threshold_breach, 0, -99, "Projected ending balance (0) falls below threshold 0 in 2025-03"}}},
      {"equal raises nothing", 0, 0, true, {}},
      {"no resolved cents", -150, std::nullopt, true, {}},
      {"no threshold", -150, 0, false, {}},
      {"only the pessimistic case", 50, 0, true,
       {{cp::AlertKind::threshold_p25_breach, 0, -50,
         "Possible: in the worst 25% of variable-spending outcomes, 2025-03 ends at 0, below threshold 0"}}},
  };
  for (const auto& c : cases) {
    auto in = inputs("2025-03-01");
    in.starting_balance_cents = c.start;
    in.threshold_resolved_cents = c.resolved;
    if (c.threshold) in.threshold = t;
    // This case is picked by its label, so the text here and in the table must change together, or
    // it runs without the spending that triggers its alert.
    if (std::string(c.what) == "only the pessimistic case") in.variable_spending = {spend("A", 0, 0, 100)};
    auto m = run(in).at(0);
    // A count mismatch ends the whole test, since the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(m.alerts.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < m.alerts.size(); ++i) {
      EXPECT_EQ(m.alerts[i].kind, c.want[i].kind) << c.what;
      EXPECT_EQ(m.alerts[i].projected_balance_cents, c.want[i].projected_balance_cents) << c.what;
      EXPECT_EQ(m.alerts[i].reason, c.want[i].reason) << c.what;
    }
  }
}

TEST(ForecastEngine, MonthJsonKeysInOrder) {
  auto in = inputs("2025-03-01");
  in.incomes = {pay("2025-03-07")};
  in.planned_events = {event("e", "2025-03-09", 5)};
  in.threshold = fc::ThresholdConfig{};
  // Set far above the ending balance of 100,000 + 2 × 200,000 - 5 = 499,995, so the alerts array
  // has an entry to check.
  in.threshold_resolved_cents = 10'000'000;
  const std::string text = cp::forecast_months_text(run(in));
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed);
  std::vector<std::string> keys;
  // Keys are collected in the order the parsed object yields them, so moving a field in the writer
  // fails this test even when the values are unchanged.
  for (const auto& [k, v] : parsed->as_array().at(0).as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "month", "inflowsCents", "inflowsBreakdown", "recurringOutflowsCents", "recurringOutflowsBreakdown",
                      "variableOutflowsP50Cents", "variableOutflowsP25Cents", "variableOutflowsP75Cents",
                      "variableOutflowsBreakdown", "plannedEventsCents", "plannedEventsBreakdown",
                      "goalContributionsCents", "actualInflowsCents", "actualOutflowsCents", "netCashFlowCents",
                      "startingBalanceCents", "endingBalanceCents", "endingBalanceP25Cents", "endingBalanceP75Cents",
                      "confidence", "alerts", "threePaycheckMonth", "incomeDates", "billDates"}));
  EXPECT_NE(text.find(R"("plannedEventsBreakdown":[{"eventId":"e","name":"e","amountCents":5,"kind":"outflow"}])"),
            std::string::npos);
  EXPECT_NE(text.find(R"("alerts":[{"kind":"threshold_breach","thresholdCents":10000000,)"), std::string::npos);
  // The closing bracket is left out because a second payday, March 21, follows in the array.
  EXPECT_NE(text.find(R"("incomeDates":[{"sourceId":"inc_2025-03-07","date":"2025-03-07","amountCents":200000})"),
            std::string::npos);
}
