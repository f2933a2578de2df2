/*
 * Checks which career milestones follow from a set of facts on a given day, how they are worded
 * and in what order they come. Each test fills a few facts, passes the day explicitly and looks at
 * the returned list by id. Dated milestones come from the birth and service dates and show up only
 * within a window around the day; TSP balance and PSLF payments give undated ones. Facts are
 * independent: one that is missing or unreadable removes its own milestones and leaves the others
 * in place.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "services/milestones/milestones.hpp"

using namespace tobrink;
namespace ms = tobrink::services::milestones;
using namespace std::chrono;

namespace {

// A fixed day keeps the results independent of the clock. The dates and day counts in the tests
// below are worked out from it, so moving it means recomputing them.
constexpr sys_days kToday = sys_days(year(2026) / 1 / 15);

// Keeps the list order, so comparing ids checks the sorting as well as which milestones are
// present.
std::vector<std::string> ids(const std::vector<ms::Milestone>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.id);
  return out;
}

// Null means the milestone was left out. The pointer refers into the list and is valid only as
// long as that list is.
const ms::Milestone* find(const std::vector<ms::Milestone>& list, std::string_view id) {
  for (const auto& m : list)
    if (m.id == id) return &m;
  return nullptr;
}

}  // namespace

TEST(Milestones, NoFactsNoMilestones) { EXPECT_TRUE(ms::compute_milestones({}, kToday).empty()); }

// The window runs from 60 days back to 1826 days ahead, about five years. Status goes by days and
// not by the rounded months: 365 and 366 days both show 12.0 months, yet the first is approaching
// and the second future. The target day itself already counts as achieved.
TEST(Milestones, WindowEdgesAndRounding) {
  // The FERS start date places tsp_vesting_3yr at the target; 5-year vesting is out of range.
  const struct {
    int days;
    std::optional<ms::MilestoneStatus> status;
    double months;
  } cases[] = {
      {365, ms::MilestoneStatus::approaching, 12.0}, {366, ms::MilestoneStatus::future, 12.0},
      {0, ms::MilestoneStatus::achieved, 0.0},       {-60, ms::MilestoneStatus::achieved, -2.0},
      {-61, std::nullopt, 0},                        {1, ms::MilestoneStatus::approaching, 0.0},
      {1827, std::nullopt, 0},                       {1826, ms::MilestoneStatus::future, 60.0},
  };
  for (const auto& c : cases) {
    const auto target = kToday + days(c.days);
    const year_month_day ymd{target};
    // Three years before the target, so that the code under test adds them back and lands on it.
    // None of the targets is a 29 February, which would not survive the trip. Month and day are
    // padded because an unpadded date is not read.
    const std::string start = std::to_string(int(ymd.year()) - 3) + fmt::format("-{:02}-{:02}", unsigned(ymd.month()), unsigned(ymd.day()));
    ms::MilestoneFacts f;
    f.fers_start_date = start;
    const auto list = ms::compute_milestones(f, kToday);
    const auto* m = find(list, "tsp_vesting_3yr");
    // An absent milestone has no status or months to compare, so the loop moves on before the
    // pointer is used.
    if (!c.status) {
      EXPECT_EQ(m, nullptr) << c.days;
      continue;
    }
    ASSERT_NE(m, nullptr) << c.days;
    EXPECT_EQ(m->status, *c.status) << c.days;
    EXPECT_EQ(m->months_until, c.months) << c.days;
  }
}

TEST(Milestones, DatedPathsFromBirthAndService) {
  ms::MilestoneFacts f;
  f.birth_date = "1964-02-29";
  f.fers_start_date = "1996-09-01";
  const auto list = ms::compute_milestones(f, sys_days(year(2024) / 1 / 15));
  // MRA 56 for 1964: 2020-02-29 is long past; MRA+30 is the service date + 30 years.
  EXPECT_EQ(find(list, "mra_reached"), nullptr);
  ASSERT_NE(find(list, "mra_plus_30"), nullptr);
  EXPECT_EQ(find(list, "mra_plus_30")->target_date_iso, "2026-09-01");
  // Age 60 falls in a leap year and keeps 29 February, while age 62 does not and moves back to the
  // 28th. Twenty years of service were complete in 2016, so age 60 decides age_60_with_20.
  EXPECT_EQ(find(list, "tsp_super_catchup_start")->target_date_iso, "2024-02-29");
  EXPECT_EQ(find(list, "age_60_with_20")->target_date_iso, "2024-02-29");
  EXPECT_EQ(find(list, "age_62")->target_date_iso, "2026-02-28");
}

// Both conditions must hold, so the later date is the target. With service from 1990 the 30 years
// end in 2020 and the MRA decides; with service from 2000 they end on 2030-03-15, after the MRA.
TEST(Milestones, LaterOfTheTwoDates) {
  ms::MilestoneFacts f;
  f.birth_date = "1970-03-01";  // MRA 57: 2027-03-01
  f.fers_start_date = "1990-01-01";
  auto list = ms::compute_milestones(f, kToday);
  EXPECT_EQ(find(list, "mra_plus_30")->target_date_iso, "2027-03-01");
  f.fers_start_date = "2000-03-15";
  list = ms::compute_milestones(f, kToday);
  EXPECT_EQ(find(list, "mra_plus_30")->target_date_iso, "2030-03-15");
  // Age 60 is 2030-03-01, 20 years of service 2020: the later is age 60.
  EXPECT_EQ(find(list, "age_60_with_20")->target_date_iso, "2030-03-01");
}

TEST(Milestones, CatchupWindowOutsideFiveYearsIsLeftOut) {
  ms::MilestoneFacts f;
  f.birth_date = "1971-06-10";
  const auto list = ms::compute_milestones(f, kToday);
  EXPECT_EQ(find(list, "tsp_super_catchup_start"), nullptr);  // 64.8 months away
  EXPECT_EQ(find(list, "tsp_catchup_start"), nullptr);        // 2021
}

// The unpadded birth date counts as no date at all. The Roth mandate goes with it, although the
// wages are high enough, and the two service milestones remain.
TEST(Milestones, UnreadableDatesLeaveOutTheirMilestones) {
  ms::MilestoneFacts f;
  f.birth_date = "1970-1-5";
  f.prior_year_fica_dollars = 200'000;
  f.fers_start_date = "2023-02-01";
  EXPECT_EQ(ids(ms::compute_milestones(f, kToday)), (std::vector<std::string>{"tsp_vesting_3yr", "fers_vesting_5yr"}));
}

// The dates put age 50 on 2026-02-01 and five years of service on 2026-03-01, both inside the
// window, so find returns an entry for each text.
TEST(Milestones, CorrectedLegalTexts) {
  ms::MilestoneFacts f;
  f.birth_date = "1976-02-01";
  f.fers_start_date = "2021-03-01";
  const auto list = ms::compute_milestones(f, kToday);
  EXPECT_EQ(find(list, "tsp_catchup_start")->description,
            "Age 50+ unlocks the IRC § 414(v) catch-up contribution (additional $8,000 in 2026 on top of the regular "
            "elective deferral limit).");
  EXPECT_EQ(find(list, "fers_vesting_5yr")->description,
            "After 5 years of creditable service, you're vested in a deferred FERS annuity payable at 62 (at MRA with "
            "10 or more years), even if you separate before retirement age.");
}

// At most two entries appear: the highest threshold reached and the next one above it. Reaching is
// inclusive, above the last threshold there is no next entry, and a zero or negative balance gives
// nothing.
TEST(Milestones, TspThresholds) {
  const struct {
    double balance;
    std::vector<std::string> ids;
  } cases[] = {
      {99'999.99, {"tsp_balance_next_100000"}},
      {100'000, {"tsp_balance_100000", "tsp_balance_next_250000"}},
      {7'000'000, {"tsp_balance_5000000"}},
      {0, {}},
      {-5, {}},
  };
  for (const auto& c : cases) {
    ms::MilestoneFacts f;
    f.tsp_balance_dollars = c.balance;
    EXPECT_EQ(ids(ms::compute_milestones(f, kToday)), c.ids) << c.balance;
  }
  // The one cent still missing is shown as $1: the distance is rounded up, so it does not read as
  // $0 before the threshold is reached.
  ms::MilestoneFacts f;
  f.tsp_balance_dollars = 99'999.99;
  EXPECT_EQ(json::to_text(ms::compute_milestones(f, kToday)),
            R"([{"id":"tsp_balance_next_100000","category":"tsp_threshold","status":"future",)"
            R"("title":"Next TSP threshold: $100K","description":"$1 away from the next milestone at $100,000.",)"
            R"("targetDateIso":null,"monthsUntil":null,"citation":null}])");
  f.tsp_balance_dollars = 1'250'000;
  const auto list = ms::compute_milestones(f, kToday);
  EXPECT_EQ(list[0].title, "TSP balance crossed $1000K");
  EXPECT_EQ(list[0].description, "Your TSP balance is at or above $1,000,000.");
  EXPECT_EQ(list[1].description, "$750,000 away from the next milestone at $2,000,000.");
}

// Reached marks are all listed, but only the nearest open one: at 72 payments 100 appears and 120
// does not. 72 / 120 is 60%, with 48 left to 120 and 28 to 100.
TEST(Milestones, PslfCounts) {
  ms::MilestoneFacts f;
  f.pslf_payments = 72;
  auto list = ms::compute_milestones(f, kToday);
  EXPECT_EQ(ids(list), (std::vector<std::string>{"pslf_60_reached", "pslf_100_future"}));
  EXPECT_EQ(list[0].title, "PSLF: 60 of 120 qualifying payments");
  EXPECT_EQ(list[0].description, "60% of 120 qualifying payments tracked. 48 payments remaining.");
  EXPECT_EQ(list[1].title, "PSLF: 100-payment milestone");
  EXPECT_EQ(list[1].description, "28 qualifying payments away.");
  EXPECT_EQ(list[1].citation, "20 USC § 1087e(m)");

  // Beyond 120 the percentage stops at 100 and the remainder at 0 instead of going negative.
  f.pslf_payments = 130;
  list = ms::compute_milestones(f, kToday);
  EXPECT_EQ(ids(list), (std::vector<std::string>{"pslf_60_reached", "pslf_100_reached", "pslf_120_reached"}));
  EXPECT_EQ(list[2].title, "PSLF: 120 qualifying payments — eligible for forgiveness");
  EXPECT_EQ(list[0].description, "100% of 120 qualifying payments tracked. 0 payments remaining.");

  f.pslf_payments = 0;
  EXPECT_TRUE(ms::compute_milestones(f, kToday).empty());
}

// Wages must exceed 150,000, so the exact amount is not enough. Age is counted by calendar date: a
// birthday on the day itself counts, one a day later does not.
TEST(Milestones, RothCatchupMandate) {
  const struct {
    double fica;
    const char* birth;
    bool active;
  } cases[] = {
      {150'000.00, "1970-01-01", false}, {150'000.01, "1970-01-01", true},
      {150'000.01, "1976-01-15", true},  // 50 years to the day (more than 50 × 365.25 days)
      {150'000.01, "1976-01-16", false}, {150'000.01, "1970-1-1", false},
  };
  for (const auto& c : cases) {
    ms::MilestoneFacts f;
    f.birth_date = c.birth;
    f.prior_year_fica_dollars = c.fica;
    // The list is a temporary that lives to the end of this statement, so the pointer is compared
    // with null and not kept.
    EXPECT_EQ(find(ms::compute_milestones(f, kToday), "secure_603_active") != nullptr, c.active) << c.fica << c.birth;
  }
}

TEST(Milestones, SortAchievedByNearnessThenUndatedThenFuture) {
  ms::MilestoneFacts f;
  f.fers_start_date = "2021-01-15";  // 5-year vesting today, 3-year vesting 2024: out
  f.birth_date = "1976-03-15";       // catch-up start in two months
  f.tsp_balance_dollars = 150'000;
  f.pslf_payments = 61;
  f.prior_year_fica_dollars = 0;
  // Achieved entries come first, then approaching, then future. The first two entries are achieved
  // but undated, and the last two are undated future ones.
  const auto list = ms::compute_milestones(f, kToday + days(-20));
  // Today minus 20 days: vesting is 20 days ahead (approaching), catch-up about 2.6 months.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"tsp_balance_100000", "pslf_60_reached", "fers_vesting_5yr",
                                                 "tsp_catchup_start", "tsp_balance_next_250000", "pslf_100_future"}));
  // Thirty days later vesting has changed from approaching to achieved, yet the order is the same:
  // within the achieved group the undated entries stand before the dated one. Ten days past is
  // -0.33 months, shown as -0.3.
  const auto later = ms::compute_milestones(f, kToday + days(10));
  EXPECT_EQ(ids(later), (std::vector<std::string>{"tsp_balance_100000", "pslf_60_reached", "fers_vesting_5yr",
                                                  "tsp_catchup_start", "tsp_balance_next_250000", "pslf_100_future"}));
  EXPECT_EQ(later[2].status, ms::MilestoneStatus::achieved);
  EXPECT_EQ(later[2].months_until, -0.3);
}

// Only the date part of a timestamp is used. An unpadded date gives no result, and neither does a
// year past 9999, which would not fit the four-digit form.
TEST(Milestones, AddYearsClampsLeapDays) {
  EXPECT_EQ(ms::add_years_clamped("1964-02-29", 50), "2014-02-28");
  EXPECT_EQ(ms::add_years_clamped("1964-02-29", 60), "2024-02-29");
  EXPECT_EQ(ms::add_years_clamped("1964-02-29T00:00:00Z", 1), "1965-02-28");
  EXPECT_EQ(ms::add_years_clamped("1970-1-5", 1), std::nullopt);
  EXPECT_EQ(ms::add_years_clamped("9990-01-01", 10), std::nullopt);
  EXPECT_EQ(ms::format_thousands(999), "999");
  EXPECT_EQ(ms::format_thousands(1'000'000), "1,000,000");
  EXPECT_EQ(ms::format_thousands(0), "0");
}
