#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/calculations/federal_pay/pay_table.hpp"
#include "services/forecast/compute/occurrences.hpp"
#include "support/log_capture.hpp"

using namespace tobrink;
namespace fc = tobrink::services::forecast;
namespace cp = tobrink::services::forecast::compute;
using fc::IncomeCadence;

namespace {

fc::IncomeRecurrence income(IncomeCadence cadence, const char* anchor, int64_t net = 100'000,
                            std::optional<int64_t> custom = std::nullopt) {
  fc::IncomeRecurrence r;
  r.id = "inc_1";
  r.name = "Pay";
  r.cadence = cadence;
  r.cadence_custom_days = custom;
  r.expected_net_cents = net;
  r.next_expected_date = anchor;
  return r;
}

fc::ForecastBill bill(int64_t cadence_days, const char* anchor) {
  return {.id = "b", .name = "Rent", .cadence_days = cadence_days, .expected_amount_cents = 5'000,
          .anchor_date = anchor, .enabled = true};
}

std::vector<std::string> dates(const std::vector<cp::Occurrence>& occ) {
  std::vector<std::string> out;
  for (const auto& o : occ) out.push_back(o.date);
  return out;
}

using Dates = std::vector<std::string>;

}  // namespace

TEST(ForecastOccurrences, ClampDayInMonthTakesMonthZeroForJanuary) {
  EXPECT_EQ(cp::clamp_day_in_month(2026, 0), 31u);
  EXPECT_EQ(cp::clamp_day_in_month(2026, 1), 28u);
  EXPECT_EQ(cp::clamp_day_in_month(2024, 1), 29u);
  EXPECT_EQ(cp::clamp_day_in_month(2026, 3), 30u);
  EXPECT_EQ(cp::clamp_day_in_month(2026, 11), 31u);
}

TEST(ForecastOccurrences, IncomeWalks) {
  struct Case {
    const char* what;
    fc::IncomeRecurrence income;
    const char* start;
    const char* end;
    Dates want;
  };
  const Case cases[] = {
      {"biweekly from inside the window", income(IncomeCadence::biweekly, "2026-01-02"), "2026-01-01", "2026-01-31",
       {"2026-01-02", "2026-01-16", "2026-01-30"}},
      {"biweekly anchored months before", income(IncomeCadence::biweekly, "2025-06-06"), "2026-01-01", "2026-01-31",
       {"2026-01-02", "2026-01-16", "2026-01-30"}},
      {"custom 0 steps one day", income(IncomeCadence::custom, "2026-01-01", 1, 0), "2026-01-01", "2026-01-03",
       {"2026-01-01", "2026-01-02", "2026-01-03"}},
      {"custom 5000 steps 3650 days", income(IncomeCadence::custom, "2000-01-01", 1, 5000), "2000-01-01", "2020-01-01",
       {"2000-01-01", "2009-12-29", "2019-12-27"}},
      {"custom without days steps 14", income(IncomeCadence::custom, "2026-01-01"), "2026-01-01", "2026-01-31",
       {"2026-01-01", "2026-01-15", "2026-01-29"}},
      {"monthly from the 31st", income(IncomeCadence::monthly, "2026-01-31"), "2026-01-01", "2026-04-30",
       {"2026-01-31", "2026-02-28", "2026-03-31", "2026-04-30"}},
      {"quarterly", income(IncomeCadence::quarterly, "2025-11-15"), "2026-01-01", "2026-12-31",
       {"2026-02-15", "2026-05-15", "2026-08-15", "2026-11-15"}},
      {"annual anchored years before", income(IncomeCadence::annual, "2020-02-29"), "2026-01-01", "2028-12-31",
       {"2026-02-28", "2027-02-28", "2028-02-29"}},
      {"semi-monthly from the 15th", income(IncomeCadence::semi_monthly, "2026-01-15"), "2026-01-01", "2026-03-31",
       {"2026-01-15", "2026-01-30", "2026-02-15", "2026-02-28", "2026-03-15", "2026-03-30"}},
      {"semi-monthly from the 20th", income(IncomeCadence::semi_monthly, "2026-01-20"), "2026-01-01", "2026-02-28",
       {"2026-01-20", "2026-01-04", "2026-02-20", "2026-02-04"}},
      {"semi-monthly from the 31st", income(IncomeCadence::semi_monthly, "2026-01-31"), "2026-01-01", "2026-02-28",
       {"2026-01-31", "2026-01-15", "2026-02-28", "2026-02-15"}},
      {"anchor after the window", income(IncomeCadence::biweekly, "2026-03-01"), "2026-01-01", "2026-01-31", {}},
      {"window start not a date", income(IncomeCadence::biweekly, "2026-01-02"), "2026-02-30", "2026-03-31", {}},
      {"anchor not a date", income(IncomeCadence::monthly, "2026-13-01"), "2026-01-01", "2026-03-31", {}},
      {"anchor with trailing text", income(IncomeCadence::monthly, "2026-01-01T00:00"), "2026-01-01", "2026-03-31", {}},
      {"year 10000 is not read", income(IncomeCadence::monthly, "+10000-01-01"), "2026-01-01", "2026-03-31", {}},
      // The window ends are compared as dates, so a start written without padding
      // does not hide the months whose padded text sorts before it.
      {"unpadded window start", income(IncomeCadence::monthly, "2026-03-05"), "2026-3-1", "2026-12-31",
       {"2026-03-05", "2026-04-05", "2026-05-05", "2026-06-05", "2026-07-05", "2026-08-05", "2026-09-05",
        "2026-10-05", "2026-11-05", "2026-12-05"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dates(cp::income_occurrences_in_window(c.income, c.start, c.end, 2.0)), c.want) << c.what;
}

TEST(ForecastOccurrences, StepIncreaseAndColaOnTheRunningAmount) {
  auto step = income(IncomeCadence::biweekly, "2026-02-13");
  step.federal_metadata = fc::FederalMetadata{.next_step_increase_date = "2026-03-10",
                                              .next_step_increase_delta_cents = 5'000};
  const std::vector<cp::Occurrence> want_step = {
      {"2026-02-13", 100'000}, {"2026-02-27", 100'000}, {"2026-03-13", 105'000}, {"2026-03-27", 105'000}};
  EXPECT_EQ(cp::income_occurrences_in_window(step, "2026-02-01", "2026-03-31", 2.0), want_step);

  auto cola = income(IncomeCadence::biweekly, "2025-12-19");
  cola.federal_metadata = fc::FederalMetadata{.cola_expected_january = true};
  const std::vector<cp::Occurrence> want_cola = {
      {"2025-12-19", 100'000}, {"2026-01-02", 102'000}, {"2026-01-16", 102'000}, {"2026-01-30", 102'000}};
  EXPECT_EQ(cp::income_occurrences_in_window(cola, "2025-12-01", "2026-01-31", 2.0), want_cola);

  // An anchor years back gives the first occurrence in the window one COLA only.
  cola.next_expected_date = "2023-01-06";
  auto far = cp::income_occurrences_in_window(cola, "2026-01-01", "2026-01-31", 2.0);
  ASSERT_FALSE(far.empty());
  for (const auto& o : far) EXPECT_EQ(o.amount_cents, 102'000) << o.date;

  // Every within-grade increase of the window, not only the next: GS-12 step 5 to 6 on
  // 2027-09-12, then step 7 two years (104 weeks) later, on 2029-09-09, by its share of the table.
  auto steps = income(IncomeCadence::biweekly, "2027-09-02");
  steps.federal_metadata = fc::FederalMetadata{.grade = 12, .step = 5, .locality = "DCB",
                                               .next_step_increase_date = "2027-09-12",
                                               .next_step_increase_delta_cents = 3'000};
  const auto walked = cp::income_occurrences_in_window(steps, "2027-09-01", "2029-09-30", 0.0);
  const auto pay = [](uint32_t step) {
    return static_cast<int64_t>(*tobrink::services::calculations::federal_pay::gs_annual_salary("GS-12", step, "DCB"));
  };
  const int64_t gain = static_cast<int64_t>(std::nearbyint(103'000.0 * (pay(7) - pay(6)) / pay(6)));
  for (const auto& o : walked)
    EXPECT_EQ(o.amount_cents, o.date < "2027-09-12" ? 100'000 : o.date < "2029-09-09" ? 103'000 : 103'000 + gain) << o.date;
  EXPECT_GT(walked.back().date, "2029-09-09");

  // Pay entered in December whose next payday is in January still gets January's raise.
  auto entered = income(IncomeCadence::biweekly, "2027-01-08");
  entered.federal_metadata = fc::FederalMetadata{.cola_expected_january = true};
  entered.updated_at = "2026-12-20T10:00:00.000Z";
  for (const auto& o : cp::income_occurrences_in_window(entered, "2026-12-20", "2027-02-28", 2.0))
    EXPECT_EQ(o.amount_cents, 102'000) << o.date;

  // Step and COLA on one occurrence: the delta first, the COLA on the sum.
  auto both = income(IncomeCadence::biweekly, "2025-12-26");
  both.federal_metadata = fc::FederalMetadata{.next_step_increase_date = "2026-01-01",
                                              .next_step_increase_delta_cents = 10'000,
                                              .cola_expected_january = true};
  auto b = cp::income_occurrences_in_window(both, "2025-12-01", "2026-01-31", 10.0);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].amount_cents, 100'000);
  EXPECT_EQ(b[1].amount_cents, 121'000);

  // Neither acts on a monthly stream.
  auto monthly = income(IncomeCadence::monthly, "2025-12-15");
  monthly.federal_metadata = both.federal_metadata;
  for (const auto& o : cp::income_occurrences_in_window(monthly, "2025-12-01", "2026-03-31", 10.0))
    EXPECT_EQ(o.amount_cents, 100'000) << o.date;

  // The step saturates instead of overflowing.
  auto big = income(IncomeCadence::biweekly, "2026-01-02", std::numeric_limits<int64_t>::max() - 1);
  big.federal_metadata = fc::FederalMetadata{.next_step_increase_date = "2026-01-01",
                                             .next_step_increase_delta_cents = 5};
  EXPECT_EQ(cp::income_occurrences_in_window(big, "2026-01-01", "2026-01-10", 0.0).at(0).amount_cents,
            std::numeric_limits<int64_t>::max());
}

TEST(ForecastOccurrences, ColaRounding) {
  struct Case {
    int64_t amount;
    double percent;
    int64_t want;
  };
  const Case cases[] = {
      {100'000, 2.0, 102'000},
      {100'001, 2.5, 102'501},  // 102501.025 rounds down
      {50, 1.0, 50},            // 50.5 rounds half to even
      {150, 1.0, 152},          // 151.5 rounds half to even
      {-100, 2.0, -102},
      {100'000, -100.0, 0},
      {std::numeric_limits<int64_t>::max(), 2.0, std::numeric_limits<int64_t>::max()},  // result beyond 64 bits
  };
  for (const auto& c : cases) EXPECT_EQ(cp::apply_cola(c.amount, c.percent), c.want) << c.amount << " " << c.percent;
}

TEST(ForecastOccurrences, ColaWarningsLeaveTheAmount) {
  auto cola = income(IncomeCadence::biweekly, "2025-12-19");
  cola.federal_metadata = fc::FederalMetadata{.cola_expected_january = true};
  {
    tobrink::testing::LogCapture logs;
    for (const auto& o : cp::income_occurrences_in_window(cola, "2025-12-01", "2026-01-31", std::nan("")))
      EXPECT_EQ(o.amount_cents, 100'000);
    const auto* e = logs.find(cp::kColaNonFinite);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*e->field("cola_percent"), "NaN");
  }
  {
    tobrink::testing::LogCapture logs;
    EXPECT_EQ(cp::apply_cola(std::numeric_limits<int64_t>::max(), 1e30), std::numeric_limits<int64_t>::max());
    const auto* e = logs.find(cp::kColaMulOverflow);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*e->field("amount"), "9223372036854775807");
  }
}

TEST(ForecastOccurrences, BillWalks) {
  struct Case {
    const char* what;
    fc::ForecastBill bill;
    const char* start;
    const char* end;
    Dates want;
  };
  const Case cases[] = {
      {"30 days is monthly on the anchor's day", bill(30, "2026-01-31"), "2026-02-01", "2026-03-31",
       {"2026-02-28", "2026-03-31"}},
      {"28 days is monthly too", bill(28, "2025-11-10"), "2026-01-01", "2026-02-28", {"2026-01-10", "2026-02-10"}},
      {"27 days steps", bill(27, "2026-01-01"), "2026-01-01", "2026-03-01",
       {"2026-01-01", "2026-01-28", "2026-02-24"}},
      {"0 steps one day", bill(0, "2026-01-01"), "2026-01-02", "2026-01-04", {"2026-01-02", "2026-01-03", "2026-01-04"}},
      {"negative steps one day", bill(-7, "2026-01-01"), "2026-01-01", "2026-01-02", {"2026-01-01", "2026-01-02"}},
      {"anchor before the window", bill(7, "2025-12-30"), "2026-01-01", "2026-01-14", {"2026-01-06", "2026-01-13"}},
      {"anchor after the window", bill(7, "2026-02-01"), "2026-01-01", "2026-01-31", {}},
      {"monthly anchor after the window", bill(31, "2026-02-01"), "2026-01-01", "2026-01-31", {}},
      {"anchor not a date", bill(30, "2026-02-30"), "2026-01-01", "2026-03-31", {}},
  };
  for (const auto& c : cases) {
    auto occ = cp::bill_occurrences_in_window(c.bill, c.start, c.end);
    EXPECT_EQ(dates(occ), c.want) << c.what;
    for (const auto& o : occ) EXPECT_EQ(o.amount_cents, 5'000);
  }
}

// The planned annuity's January raises, worked by hand from the law: a raise takes
// effect on December 1 and is first paid in January; the first is prorated by the
// months on the rolls before that December 1 (at most 12), to a tenth of a percent; FERS
// pays the rise up to 2 %, 2 % for a rise up to 3 %, else the rise less one point. A
// month's annuity is paid on the first of the month after it: one first paid on
// September 1 has been on the rolls since August 1.
TEST(IncomeOccurrences, TheAnnuityRisesEachJanuaryAsItsLawSays) {
  using Law = fc::AnnuityColaLaw;
  struct Case {
    const char* what;
    Law law;
    std::optional<std::string> from;
    const char* first_paid;
    int64_t monthly;
    double rise;
    std::vector<std::pair<const char*, int64_t>> paid;  // month's payment
  };
  const Case cases[] = {
      // Aug..Nov 2041 on the rolls: 2.5 × 4 / 12 = 0.833 → 0.8 %: 300,000 × 1.008 = 302,400;
      // then the whole 2.5 %: 302,400 × 1.025 = 309,960.
      {"CSRS: prorated first, then the whole rise", Law::full, std::nullopt, "2041-09-01", 300'000, 2.5,
       {{"2041-12-01", 300'000}, {"2042-01-01", 302'400}, {"2042-12-01", 302'400}, {"2043-01-01", 309'960}}},
      // Born 1982-03-10, 62 on 2044-03-10: the Decembers of 2041..2043 raise nothing; on
      // 2044-12-01 the annuity has been paid 40 months, counted as 12: the full 2 % of a
      // 2.5 % rise. 200,000 × 1.02 = 204,000; × 1.02 = 208,080.
      {"FERS under 62: flat until the January after 62", Law::fers, "2044-03-10", "2041-09-01", 200'000, 2.5,
       {{"2042-01-01", 200'000}, {"2044-01-01", 200'000}, {"2044-12-01", 200'000}, {"2045-01-01", 204'000},
        {"2046-01-01", 208'080}}},
      // 62 on 2044-12-02 or 2044-12-09, after that December 1: the raise waits a year.
      {"FERS: 62 the day after December 1", Law::fers, "2044-12-02", "2041-09-01", 200'000, 2.5,
       {{"2045-01-01", 200'000}, {"2046-01-01", 204'000}}},
      {"FERS: 62 on December 9", Law::fers, "2044-12-09", "2041-09-01", 200'000, 2.5,
       {{"2045-01-01", 200'000}, {"2046-01-01", 204'000}}},
      // 62 on December 1 itself, or the day before: that December's raise, whole after 40
      // months on the rolls: 200,000 × 1.02 = 204,000 from January.
      {"FERS: 62 on December 1", Law::fers, "2044-12-01", "2041-09-01", 200'000, 2.5,
       {{"2044-12-01", 200'000}, {"2045-01-01", 204'000}}},
      {"FERS: 62 on November 30", Law::fers, "2044-11-30", "2041-09-01", 200'000, 2.5,
       {{"2044-12-01", 200'000}, {"2045-01-01", 204'000}}},
      // Born 1982-05-15, retiring at 62 on 2044-05-31: on the rolls from June 1, first paid
      // July 1. June..November is 6 months: 2 × 6 / 12 = 1.0 %: 200,000 × 1.01 = 202,000;
      // then 2 %: 202,000 × 1.02 = 206,040.
      {"FERS: begun at 62 in June", Law::fers, "2044-05-15", "2044-07-01", 200'000, 2.5,
       {{"2044-12-01", 200'000}, {"2045-01-01", 202'000}, {"2046-01-01", 206'040}}},
      // A law-enforcement retiree at 50 is raised at once: 2 × 4 / 12 = 0.667 → 0.7 %:
      // 250,000 × 1.007 = 251,750; then 2 %: 251,750 × 1.02 = 256,785.
      {"FERS special category: at any age", Law::fers, std::nullopt, "2041-09-01", 250'000, 2.5,
       {{"2041-12-01", 250'000}, {"2042-01-01", 251'750}, {"2043-01-01", 256'785}}},
      // On the rolls from December 1, first paid on January 1: no month before that
      // December's raise, so the first is the next year's, whole: 100,000 × 1.025 = 102,500.
      {"on the rolls from December 1", Law::full, std::nullopt, "2042-01-01", 100'000, 2.5,
       {{"2042-01-01", 100'000}, {"2043-01-01", 102'500}}},
      // On the rolls from November 1, first paid December 1: one month before the raise,
      // 2.5 / 12 = 0.208 → 0.2 %: 100,000 × 1.002 = 100,200.
      {"on the rolls one month before December 1", Law::full, std::nullopt, "2041-12-01", 100'000, 2.5,
       {{"2041-12-01", 100'000}, {"2042-01-01", 100'200}}},
      // Paid since 2041-01-01: the raise of 2041-12-01 counts 12 months and is whole.
      {"FERS: a rise of 1.5 % is paid whole", Law::fers, std::nullopt, "2041-01-01", 100'000, 1.5,
       {{"2042-01-01", 101'500}}},
      {"FERS: a rise of 3 % pays 2 %", Law::fers, std::nullopt, "2041-01-01", 100'000, 3.0,
       {{"2042-01-01", 102'000}}},
      {"FERS: 3.04 % reads as 3.0 % and pays 2 %", Law::fers, std::nullopt, "2041-01-01", 100'000, 3.04,
       {{"2042-01-01", 102'000}}},
      {"FERS: a rise of 4 % pays 3 %", Law::fers, std::nullopt, "2041-01-01", 100'000, 4.0,
       {{"2042-01-01", 103'000}}},
      {"CSRS: a rise of 4 % pays 4 %", Law::full, std::nullopt, "2041-01-01", 100'000, 4.0,
       {{"2042-01-01", 104'000}}},
      {"no rise, no raise", Law::full, std::nullopt, "2041-01-01", 100'000, 0.0, {{"2042-01-01", 100'000}}},
      {"prices that fall never cut it", Law::full, std::nullopt, "2041-01-01", 100'000, -1.0,
       {{"2042-01-01", 100'000}}},
  };
  for (const auto& c : cases) {
    auto annuity = income(IncomeCadence::monthly, c.first_paid, c.monthly);
    annuity.annuity_cola = fc::AnnuityCola{c.law, c.from};
    for (const auto& [day, want] : c.paid) {
      // A window of that one day: the raises before it still count.
      const auto got = cp::income_occurrences_in_window(annuity, day, day, c.rise);
      ASSERT_EQ(got.size(), 1u) << c.what << " " << day;
      EXPECT_EQ(got[0].amount_cents, want) << c.what << " " << day;
    }
  }
  // A stream without the law's raise is paid flat, whatever the yearly rise.
  const auto flat = cp::income_occurrences_in_window(income(IncomeCadence::monthly, "2040-12-01"), "2045-01-01",
                                                     "2045-01-31", 2.5);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].amount_cents, 100'000);
}
