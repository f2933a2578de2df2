#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/calculations/finance_aggregations/trends.hpp"

using namespace tobrink;
namespace fa = tobrink::services::calculations::finance_aggregations;

namespace {

fa::TrendTxn txn(const char* date, double amount, std::vector<std::string> cats = {},
                 std::optional<std::string> merchant = std::nullopt, std::optional<std::string> raw = std::nullopt) {
  return {date, std::move(cats), std::move(raw), std::move(merchant), amount};
}

template <typename T>
std::string text(const T& v) {
  return json::to_text(v);
}

}  // namespace

TEST(Trends, EmptyListGivesZerosAndSevenWeekdays) {
  const std::vector<fa::TrendTxn> none;
  EXPECT_EQ(fa::total_spend(none), 0.0);
  EXPECT_TRUE(fa::spend_by_category(none, std::nullopt).empty());
  EXPECT_TRUE(fa::spend_by_merchant(none, std::nullopt).empty());
  EXPECT_TRUE(fa::spend_by_month(none).empty());
  EXPECT_TRUE(fa::spend_by_day(none).empty());
  EXPECT_EQ(text(fa::spend_by_day_of_week(none)),
            R"([{"dow":0,"total":0.0,"count":0},{"dow":1,"total":0.0,"count":0},{"dow":2,"total":0.0,"count":0},)"
            R"({"dow":3,"total":0.0,"count":0},{"dow":4,"total":0.0,"count":0},{"dow":5,"total":0.0,"count":0},)"
            R"({"dow":6,"total":0.0,"count":0}])");
}

TEST(Trends, OnlyOutflowsCountAndGroupsRoundHalfAwayFromZero) {
  const std::vector<fa::TrendTxn> txns = {
      txn("2026-03-01", 0.5, {"Food"}, "Cafe"), txn("2026-03-01", 1.5, {"Food"}, "Cafe"),
      txn("2026-03-07", 2.5, {"Rent"}, std::nullopt, "ACH RENT"), txn("2026-03-07", -40, {"Food"}, "Cafe"),
      txn("2026-03-07", 0, {"Food"}, "Cafe"),
  };
  EXPECT_EQ(fa::total_spend(txns), 4.5);
  EXPECT_EQ(text(fa::spend_by_category(txns, std::nullopt)),
            R"([{"category":"Rent","total":3.0},{"category":"Food","total":2.0}])");
  EXPECT_EQ(text(fa::spend_by_merchant(txns, std::nullopt)),
            R"([{"merchant":"ACH RENT","total":3.0,"count":1},{"merchant":"Cafe","total":2.0,"count":2}])");
  EXPECT_EQ(text(fa::spend_by_day(txns)),
            R"([{"day":"2026-03-01","total":2.0,"count":2},{"day":"2026-03-07","total":3.0,"count":1}])");
  const auto week = fa::spend_by_day_of_week(txns);
  EXPECT_EQ(week[0].count, 2u);  // 2026-03-01 is a Sunday
  EXPECT_EQ(week[6].count, 1u);  // 2026-03-07 a Saturday
  EXPECT_EQ(week[6].total, 3.0);
}

TEST(Trends, TotalRoundsToCents) {
  EXPECT_EQ(fa::total_spend({txn("d", 0.1), txn("d", 0.2), txn("d", 0.005)}), 0.31);
  EXPECT_EQ(fa::total_spend({txn("d", 1.005)}), 1.0);  // 100.49999... cents
}

TEST(Trends, KeysFallBackAndLimitsCut) {
  const std::vector<fa::TrendTxn> txns = {
      txn("2026-01-05", 10, {}, std::nullopt, std::nullopt), txn("2026-01-05", 20, {""}, "", ""),
      txn("2026-01-05", 30, {"Travel"}, "amazon", "x"), txn("2026-01-05", 40, {"Travel"}, "Amazon"),
  };
  EXPECT_EQ(text(fa::spend_by_category(txns, std::nullopt)),
            R"([{"category":"Travel","total":70.0},{"category":"Other","total":30.0}])");
  EXPECT_EQ(text(fa::spend_by_merchant(txns, 2)),
            R"([{"merchant":"Amazon","total":40.0,"count":1},{"merchant":"Unknown","total":30.0,"count":2}])");
  EXPECT_TRUE(fa::spend_by_category(txns, 0).empty());
  EXPECT_EQ(fa::spend_by_category(txns, 50).size(), 2u);
}

TEST(Trends, TiesCompareRoundedTotalsAndKeepFirstSeenOrder) {
  const std::vector<fa::TrendTxn> txns = {txn("d", 9.6, {"A"}), txn("d", 10.4, {"B"}), txn("d", 10.2, {"C"})};
  EXPECT_EQ(text(fa::spend_by_category(txns, std::nullopt)),
            R"([{"category":"A","total":10.0},{"category":"B","total":10.0},{"category":"C","total":10.0}])");
}

TEST(Trends, DatedBreakdownsNeedTheirLength) {
  const std::vector<fa::TrendTxn> txns = {txn("2026-02-", 5), txn("2026-", 7), txn("2026-02-28", 1),
                                          txn("2025-12-31", 2)};
  EXPECT_EQ(text(fa::spend_by_month(txns)),
            R"([{"month":"2025-12","total":2.0},{"month":"2026-02","total":6.0}])");
  EXPECT_EQ(fa::spend_by_day(txns).size(), 2u);
  int counted = 0;
  for (const auto& d : fa::spend_by_day_of_week(txns)) counted += static_cast<int>(d.count);
  EXPECT_EQ(counted, 2);
  EXPECT_EQ(fa::total_spend(txns), 15.0);
}

TEST(Trends, WeekdayReadsDigitsWithoutCheckingSeparatorsOrCalendar) {
  const struct {
    const char* date;
    int dow;  // -1: skipped
  } cases[] = {
      {"2026-03-01", 0}, {"2026-03-07", 6}, {"2024-02-29", 4}, {"2000-01-01", 6}, {"1900-03-01", 4},
      {"2026/03/02", 1},  // separators are not looked at
      {"2026-+3-+2", 1},  // a plus sign is read
      {"2026-02-30", 1},  // read as 2 March
      {"-001-03-01", 1},  // year -1 (proleptic)
      {"2026-03-0x", -1}, {"2026--3-01", -1}, {"abcd-03-01", -1},
  };
  for (const auto& c : cases) {
    const auto week = fa::spend_by_day_of_week({txn(c.date, 1)});
    int got = -1;
    for (const auto& d : week)
      if (d.count) got = d.dow;
    EXPECT_EQ(got, c.dow) << c.date;
  }
}
