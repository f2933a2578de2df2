/*
 * Checks how a list of scenario modifications changes a set of forecast inputs, and how much pay a
 * shutdown removes. Each case builds inputs from base() or salary(), passes them through
 * apply_scenario or shutdown_lost_pay, and compares the fields that should change. The last test
 * covers the shutdown template and reading the arguments that pair base inputs with modifications.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/json/json.hpp"
#include "services/forecast/scenario_apply.hpp"

using namespace tobrink;
namespace fc = tobrink::services::forecast;
using fc::IncomeCadence;

namespace {

// Leaves enabled at its default, which the tests rely on being true. The default net of 100'000
// makes lost pay easy to read: 200'000 means two missed paydays.
fc::IncomeRecurrence salary(const char* id, IncomeCadence cadence, const char* next, int64_t net = 100'000,
                            fc::IncomeSourceType type = fc::IncomeSourceType::federal_salary) {
  fc::IncomeRecurrence r;
  r.id = id;
  r.user_id = 7;
  r.name = id;
  r.source_type = type;
  r.cadence = cadence;
  r.expected_net_cents = net;
  r.next_expected_date = next;
  return r;
}

// Bills and planned events deliberately share ids, to show that a modification touches every match
// and not just the first. Fun has a median of 0, which gives the override no ratio to scale by.
fc::ForecastInputs base() {
  fc::ForecastInputs in;
  in.as_of = "2025-05-01";
  in.horizon_months = 12;
  in.incomes = {salary("inc_a", IncomeCadence::biweekly, "2025-05-16")};
  in.bills = {{"b1", "Rent", 30, 150'000, "2025-05-01", true}, {"b1", "Rent again", 30, 1, "2025-05-01", true}};
  in.variable_spending = {{"Food", 40'000, 50'000, 70'000, 6, false}, {"Fun", 10, 0, 30, 4, true}};
  fc::PlannedEvent e;
  e.id = "pe_1";
  in.planned_events = {e, e};
  return in;
}

fc::ForecastInputs apply(const fc::ForecastInputs& in, std::vector<fc::ScenarioModification> mods) {
  return fc::apply_scenario(in, mods);
}

}  // namespace

TEST(ForecastScenarioApply, FieldChanges) {
  const auto in = base();
  EXPECT_EQ(apply(in, {}), in);

  // Both b1 bills must end up disabled and repriced, and both pe_1 events removed. An id that
  // matches nothing is skipped without affecting the rest.
  auto out = apply(in, {{fc::DisableRecurringBill{"b1"}}, {fc::AdjustRecurringBill{"b1", -5}},
                        {fc::DisableIncome{"nope"}}, {fc::RemovePlannedEvent{"pe_1"}}});
  for (const auto& b : out.bills) {
    EXPECT_FALSE(b.enabled);
    EXPECT_EQ(b.expected_amount_cents, -5);
  }
  EXPECT_TRUE(out.incomes[0].enabled);
  EXPECT_TRUE(out.planned_events.empty());

  // The effective date replaces the next payday only when it is later: 2025-06-01 is after
  // 2025-05-16 and wins, whereas 2025-05-01 below leaves the payday alone.
  auto later = apply(in, {{fc::AdjustIncome{"inc_a", 90'000, "2025-06-01"}}});
  EXPECT_EQ(later.incomes[0].expected_net_cents, 90'000);
  EXPECT_EQ(later.incomes[0].next_expected_date, "2025-06-01");
  auto earlier = apply(in, {{fc::AdjustIncome{"inc_a", 90'000, "2025-05-01"}}});
  EXPECT_EQ(earlier.incomes[0].next_expected_date, "2025-05-16");

  // Outer percentiles scale with the median: 60'000 / 50'000 is 1.2, so 40'000 becomes 48'000 and
  // 70'000 becomes 84'000. Fun has a zero median, so only its median changes. Gas is unknown, so
  // it is appended with all three values equal, no history and low confidence.
  auto spend = apply(in, {{fc::OverrideVariableSpend{"Food", 60'000}}, {fc::OverrideVariableSpend{"Fun", 9}},
                          {fc::OverrideVariableSpend{"Gas", 60'000}}});
  EXPECT_EQ(spend.variable_spending[0], (fc::VariableSpendingDistribution{"Food", 48'000, 60'000, 84'000, 6, false}));
  EXPECT_EQ(spend.variable_spending[1], (fc::VariableSpendingDistribution{"Fun", 10, 9, 30, 4, true}));
  EXPECT_EQ(spend.variable_spending[2], (fc::VariableSpendingDistribution{"Gas", 60'000, 60'000, 60'000, 0, true}));

  auto added = apply(in, {{fc::AddPlannedEvent{fc::PlannedEventKind::inflow, 5, "2025-07-01", "Bonus", "Pay"}},
                          {fc::RemovePlannedEvent{"pe_1"}}});
  // Both original events are gone, and the added one survives because its generated id differs
  // from pe_1.
  ASSERT_EQ(added.planned_events.size(), 1u);
  const auto& e = added.planned_events[0];
  EXPECT_EQ(e.id.substr(0, 7), "scn_pe_");
  // The seven-character prefix is followed by 36 more characters. The value varies, so only its
  // length is checked.
  EXPECT_EQ(e.id.size(), 43u);
  // The modification carries no user, and base() sets 7 only on its income. The timestamps
  // likewise come from as_of, not from the clock.
  EXPECT_EQ(e.user_id, 7);
  EXPECT_EQ(e.category, "Pay");
  EXPECT_EQ(e.created_at, "2025-05-01");
  EXPECT_EQ(e.updated_at, "2025-05-01");
  EXPECT_FALSE(e.notes);
}

TEST(ForecastScenarioApply, ShutdownLostPay) {
  struct Case {
    const char* what;
    fc::IncomeRecurrence income;
    const char* start;
    int64_t days;
    int64_t want;
  };
  // The last day is start + days - 1, so 30 days from October 1 end on October 30. Biweekly pay
  // counts real paydays on a 14-day grid that also runs backwards: 2026-03-13 lies 11 steps after
  // 2025-10-10. Semi-monthly and monthly pay divide days - 1 by 15 or 30 and round, halves going
  // up: 45 / 30 = 1.5 gives 2. Subtracting 1 from the smallest 64-bit value would overflow, so
  // that input must yield 0 too.
  const Case cases[] = {
      {"biweekly loses the 10th and 24th", salary("i", IncomeCadence::biweekly, "2025-10-10"), "2025-10-01", 30, 200'000},
      {"grid anchored after the shutdown", salary("i", IncomeCadence::biweekly, "2026-03-13"), "2025-10-01", 30, 200'000},
      {"semi-monthly 29/15 rounds to 2", salary("i", IncomeCadence::semi_monthly, "2025-10-15"), "2025-10-01", 30, 200'000},
      {"monthly 29/30 rounds to 1", salary("i", IncomeCadence::monthly, "2025-10-15"), "2025-10-01", 30, 100'000},
      {"monthly 45/30 rounds to 2", salary("i", IncomeCadence::monthly, "2025-10-15"), "2025-10-01", 46, 200'000},
      {"one day on a payday", salary("i", IncomeCadence::biweekly, "2025-10-01"), "2025-10-01", 1, 100'000},
      {"one day off payday", salary("i", IncomeCadence::biweekly, "2025-10-02"), "2025-10-01", 1, 0},
      {"one day monthly", salary("i", IncomeCadence::monthly, "2025-10-01"), "2025-10-01", 1, 0},
      {"no days", salary("i", IncomeCadence::biweekly, "2025-10-01"), "2025-10-01", 0, 0},
      {"quarterly", salary("i", IncomeCadence::quarterly, "2025-10-01"), "2025-10-01", 90, 0},
      {"not federal", salary("i", IncomeCadence::biweekly, "2025-10-10", 1, fc::IncomeSourceType::other_salary),
       "2025-10-01", 30, 0},
      {"start with a time part", salary("i", IncomeCadence::biweekly, "2025-10-10"), "2025-10-01T08:00", 30, 200'000},
      {"start unreadable", salary("i", IncomeCadence::biweekly, "2025-10-10"), "2025-13-01", 30, 0},
      {"last day past 9999", salary("i", IncomeCadence::biweekly, "2025-10-10"), "2025-10-01", 4'000'000, 0},
      {"days at the 64-bit floor", salary("i", IncomeCadence::biweekly, "2025-10-10"), "2025-10-01",
       std::numeric_limits<int64_t>::min(), 0},
  };
  for (const auto& c : cases) {
    const std::vector<fc::IncomeRecurrence> incomes{c.income};
    EXPECT_EQ(fc::shutdown_lost_pay(incomes, c.start, c.days), c.want) << c.what;
  }
  auto off = salary("i", IncomeCadence::biweekly, "2025-10-10");
  off.enabled = false;
  EXPECT_EQ(fc::shutdown_lost_pay(std::vector{off}, "2025-10-01", 30), 0);

  auto in = base();
  in.incomes = {salary("i", IncomeCadence::biweekly, "2025-10-10")};
  in.planned_events.clear();
  // Identical shutdowns are not merged: each adds an event, and both get the same id because it is
  // built from the start date. The one starting at "x" adds none.
  auto out = apply(in, {{fc::Shutdown{"2025-10-01", 30}}, {fc::Shutdown{"2025-10-01", 30}}, {fc::Shutdown{"x", 30}}});
  ASSERT_EQ(out.planned_events.size(), 2u);
  const auto& e = out.planned_events[0];
  EXPECT_EQ(e.id, "scn_shutdown_2025-10-01");
  EXPECT_EQ(out.planned_events[1].id, e.id);
  EXPECT_EQ(e.name, "Shutdown 30d from 2025-10-01");
  EXPECT_EQ(e.kind, fc::PlannedEventKind::outflow);
  // The loss is stored as a positive amount; the outflow kind carries the direction.
  EXPECT_EQ(e.amount_cents, 200'000);
  EXPECT_EQ(e.expected_date, "2025-10-01");
  EXPECT_FALSE(e.category);
}

TEST(ForecastScenarioApply, TemplateAndArgs) {
  // The template doesn't check the date either, so any text is copied into the single
  // modification.
  EXPECT_EQ(json::to_text(fc::shutdown_template({"whenever", 30})), R"([{"type":"shutdown","startDate":"whenever","days":30}])");
  // The base may use the positional form of the twelve input values even when nested inside a
  // keyed record.
  auto args = json::from_text<fc::ApplyScenarioArgs>(R"({"base":["2025-05-01",1,0,[],[],[],[],[],null,null,0,null],)"
                                                     R"("modifications":[]})");
  ASSERT_TRUE(args) << args.error().message;
  auto missing = json::from_text<fc::ApplyScenarioArgs>(R"({"modifications":[]})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `base`");
}
