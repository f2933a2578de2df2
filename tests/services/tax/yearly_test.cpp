#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/tax/yearly.hpp"

using namespace tobrink;
namespace tax = tobrink::services::tax;
namespace tp = tobrink::services::tsp_profile;

namespace {

tp::SalaryHistoryEntry row(int64_t id, const char* start, const char* end, int64_t cents) {
  tp::SalaryHistoryEntry e;
  e.id = id;
  e.start_date = start;
  e.end_date = end;
  e.annual_salary_cents = cents;
  return e;
}

}  // namespace

TEST(DayWeightedSalary, DividesByTheDaysOfTheYear) {
  const struct {
    const char* what;
    std::vector<tp::SalaryHistoryEntry> rows;
    int32_t year;
    int64_t cents;
  } cases[] = {
      {"half a year open", {row(1, "2025-07-01", "current", 10'000'000)}, 2025, 5'041'096},
      {"starts after the year", {row(1, "2025-07-01", "current", 10'000'000)}, 2024, 0},
      {"open all year", {row(1, "2025-07-01", "current", 10'000'000)}, 2026, 10'000'000},
      {"leap year", {row(1, "2024-01-01", "2024-12-31", 10'000'000)}, 2024, 10'000'000},
      {"two rows",
       {row(1, "2025-01-01", "2025-06-30", 8'000'000), row(2, "2025-07-01", "current", 10'000'000)},
       2025,
       9'008'219},
      {"unreadable and ended rows", {row(1, "2025-13-01", "2025-14-01", 1), row(2, "2020-01-01", "2024-12-31", 5)}, 2025, 0},
      {"no rows", {}, 2025, 0},
      {"year 1", {row(1, "0001-01-01", "current", 365)}, 1, 365},
  };
  for (const auto& c : cases) EXPECT_EQ(tax::day_weighted_salary(c.rows, c.year), c.cents) << c.what;
}

// Overlapping rows used to count their shared days once per row, doubling the salary.
TEST(DayWeightedSalary, OverlappingRowsCountEachDayOnce) {
  const struct {
    const char* what;
    std::vector<tp::SalaryHistoryEntry> rows;
    int64_t cents;
  } cases[] = {
      // Both open: the later one takes over on its start date.
      {"two open rows",
       {row(1, "2025-01-01", "current", 8'000'000), row(2, "2025-07-01", "current", 10'000'000)},
       9'008'219},
      // The earlier row still says it runs past the later row's start.
      {"closed rows overlapping",
       {row(1, "2025-01-01", "2025-12-31", 8'000'000), row(2, "2025-07-01", "2025-12-31", 10'000'000)},
       9'008'219},
      // An open row ends where a later row starts, even one that ends inside the year.
      {"open row and a later closed row",
       {row(1, "2024-01-01", "current", 7'300'000), row(2, "2025-01-01", "2025-06-30", 7'300'000)},
       3'620'000},
      // The same period entered twice counts once, at the row entered last.
      {"duplicate period",
       {row(1, "2025-01-01", "2025-12-31", 5'000'000), row(2, "2025-01-01", "2025-12-31", 6'000'000)},
       6'000'000},
      {"row inside another",
       {row(1, "2025-01-01", "2025-12-31", 3'650'000), row(2, "2025-03-01", "2025-03-10", 36'500'000)},
       3'650'000 - 100'000 + 1'000'000},
  };
  for (const auto& c : cases) EXPECT_EQ(tax::day_weighted_salary(c.rows, 2025), c.cents) << c.what;
}

TEST(TspContributions, RatesRothShareAndTheDeferralCap) {
  const struct {
    const char* what;
    int32_t year;
    double rate;
    double roth;
    int64_t salary;
    int64_t traditional, roth_cents, total;
    bool capped;
    tax::CatchUp catch_up{};
  } cases[] = {
      {"plain", 2025, 0.05, 0.25, 10'000'000, 375'000, 125'000, 500'000, false},
      {"capped", 2025, 0.05, 0.5, 60'000'000, 1'175'000, 1'175'000, 2'350'000, true},
      {"no limit that year", 2027, 0.05, 0.5, 60'000'000, 1'500'000, 1'500'000, 3'000'000, false},
      {"rate above one", 2023, 1.5, 0, 1'000'000, 1'000'000, 0, 1'000'000, false},
      {"negative rate", 2023, -0.1, 0.5, 1'000'000, 0, 0, 0, false},
      {"no salary", 2025, 0.05, 0.25, 0, 0, 0, 0, false},
      {"NaN rate", 2025, std::nan(""), 0.25, 10'000'000, 0, 0, 0, false},
      {"2026 limit", 2026, 0.1, 0, 30'000'000, 2'450'000, 0, 2'450'000, true},
      // Above 402(g) the age's catch-up goes in too, split as the rest or all Roth.
      {"catch-up at 60", 2026, 0.4, 0, 8'712'800, 3'485'120, 0, 3'485'120, false, {1'125'000, false}},
      {"past the catch-up", 2026, 0.5, 0, 10'000'000, 3'250'000, 0, 3'250'000, true, {800'000, false}},
      {"catch-up split", 2026, 0.1, 0.5, 30'000'000, 1'500'000, 1'500'000, 3'000'000, false, {800'000, false}},
      {"catch-up Roth only", 2026, 0.2, 0, 20'000'000, 2'450'000, 800'000, 3'250'000, true, {800'000, true}},
  };
  for (const auto& c : cases) {
    const auto t = tax::tsp_contributions(c.year, c.rate, c.roth, c.salary, c.catch_up);
    EXPECT_EQ(t.traditional_cents, c.traditional) << c.what;
    EXPECT_EQ(t.roth_cents, c.roth_cents) << c.what;
    EXPECT_EQ(t.total_cents, c.total) << c.what;
    EXPECT_EQ(t.capped_at_402g, c.capped) << c.what;
    EXPECT_EQ(t.salary_available, c.salary > 0) << c.what;
  }
  const auto t = tax::tsp_contributions(2023, 1.5, 0.25, 10'000'000);
  EXPECT_EQ(t.contribution_rate, 1.5);  // as stored, not clamped
  EXPECT_EQ(json::to_text(t), R"({"year":2023,"contributionRate":1.5,"rothFraction":0.25,"traditionalCents":7500000,)"
                              R"("rothCents":2500000,"totalCents":10000000,"salaryCents":10000000,"salaryAvailable":true,)"
                              R"("cappedAt402g":false})");
  auto back = json::from_text<tax::TspContributionTotalsForYear>(json::to_text(t));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
  EXPECT_EQ(json::from_text<tax::TspContributionTotalsForYear>(R"({"year":1})").error().message,
            "missing field `contributionRate`");
}
