#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/programming_error.hpp"
#include "services/calculations/retirement_systems/shared/high3.hpp"

namespace rs = tobrink::services::calculations::retirement_systems;
namespace sh = rs::shared;
namespace json = tobrink::json;
using tobrink::core::Code;
using tobrink::core::Status;

namespace {

std::vector<rs::PayRecord> three_years() { return {{"2020-01-01", "2023-01-01", 9'000'000}}; }

}  // namespace

TEST(Days30360, BondBasisWithoutFebruaryRule) {
  struct Case {
    const char* from;
    const char* to;
    int64_t days;
  };
  const Case cases[] = {{"2023-02-28", "2023-03-01", 3},  {"2023-01-01", "2023-12-31", 360},
                        {"2020-01-01", "2023-01-01", 1080}, {"2023-01-31", "2023-02-28", 28},
                        {"2023-01-30", "2023-01-31", 0},  {"2023-05-01", "2023-04-01", 0}};
  for (const auto& c : cases) EXPECT_EQ(sh::days_30_360(c.from, c.to), c.days) << c.from << " " << c.to;
  EXPECT_THROW(sh::days_30_360("x", "2023-01-01"), tobrink::ProgrammingError);
}

TEST(MonthArithmetic, AddMonthsClampsAndMonthStart) {
  EXPECT_EQ(sh::add_months_iso("2020-01-31", 1), "2020-02-29");
  EXPECT_EQ(sh::add_months_iso("2021-01-31", 1), "2021-02-28");
  EXPECT_EQ(sh::add_months_iso("2020-11-15", 36), "2023-11-15");
  EXPECT_EQ(sh::add_months_iso("2020-03-31", -1), "2020-02-29");
  EXPECT_EQ(sh::add_months_iso("0001-01-10", -1), "0000-12-10");
  EXPECT_EQ(sh::month_start("2020-01-15T00:00"), "2020-01-01");
  EXPECT_THROW(sh::month_start("2020-13-01"), tobrink::ProgrammingError);
}

// One rate in two records is that rate: the pieces of a window count its 1,080 days, not
// 30/360 piece by piece (2020-03-31 → 2021-06-11 → 2023-03-31 would be 431 + 650 = 1,081).
TEST(High3, PiecesAddUpToTheWindow) {
  const std::vector<rs::PayRecord> split = {{"2020-03-31", "2021-06-11", 9'000'000}, {"2021-06-11", "2023-03-31", 9'000'000}};
  auto r = sh::compute_high3(split, "2023-03-30");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window_start, "2020-03-31");
  EXPECT_EQ(r->high3, 9'000'000);
}

TEST(High3, FullWindowAndTheFallbackAtTheEdge) {
  auto exact = sh::compute_high3(three_years(), "2023-01-01");
  ASSERT_TRUE(exact);
  EXPECT_EQ(json::to_text(sh::to_json(*exact)),
            R"({"high3":9000000,"windowStart":"2020-01-01","windowEnd":"2023-01-01","contributingRecords":)"
            R"([{"from":"2020-01-01","to":"2023-01-01","annualBasicPay":9000000}],"insufficientHistory":false})");

  // Separating on 2022-12-31 serves that day too: the full window ends with it (formerly
  // this fell back to the short-history average).
  auto last_day = sh::compute_high3(three_years(), "2022-12-31");
  ASSERT_TRUE(last_day);
  EXPECT_EQ(last_day->high3, 9'000'000);
  EXPECT_EQ(last_day->window_start, "2020-01-01");
  EXPECT_EQ(last_day->window_end, "2023-01-01");
  EXPECT_FALSE(last_day->insufficient_history);

  auto two_short = sh::compute_high3(three_years(), "2022-12-30");
  ASSERT_TRUE(two_short);
  EXPECT_EQ(two_short->window_end, "2022-12-30");
  EXPECT_TRUE(two_short->insufficient_history);
}

TEST(High3, WindowSearch) {
  // Starting mid-month: a window may open on the first day of service (formerly only on a
  // month's first, which counted 14 days before the hire as unpaid: 10,660,000).
  auto late = sh::compute_high3(std::vector<rs::PayRecord>{{"2020-01-15", "2023-02-01", 10'800'000}}, "2023-02-01");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->window_start, "2020-01-15");
  EXPECT_EQ(late->high3, 10'800'000);
  auto only_first = sh::compute_high3(std::vector<rs::PayRecord>{{"2020-01-15", "2023-01-15", 10'800'000}}, "2023-01-15");
  ASSERT_TRUE(only_first);
  EXPECT_EQ(only_first->window_start, "2020-01-15");
  EXPECT_EQ(only_first->high3, 10'800'000);

  // Equal averages: the earlier window stays.
  auto flat = sh::compute_high3(std::vector<rs::PayRecord>{{"2020-01-01", "2024-01-01", 5'000'000}}, "2024-01-01");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->window_start, "2020-01-01");

  // A raise in the last year wins the latest full window; windows past the last record
  // (into unpaid time before the as-of date) are searched and lose.
  std::vector<rs::PayRecord> raise = {{"2020-01-01", "2023-01-01", 6'000'000}, {"2023-01-01", "2024-01-01", 9'000'000}};
  auto r = sh::compute_high3(raise, "2025-06-01");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->window_start, "2021-01-01");
  EXPECT_EQ(r->window_end, "2024-01-01");
  EXPECT_EQ(r->high3, 7'000'000);
  ASSERT_EQ(r->contributing_records.size(), 2u);
  EXPECT_EQ(r->contributing_records[0], raise[0]);

  // Given out of order, sorted by `from`.
  std::vector<rs::PayRecord> reversed = {raise[1], raise[0]};
  auto same = sh::compute_high3(reversed, "2025-06-01");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->high3, 7'000'000);
  EXPECT_EQ(same->contributing_records[0], raise[0]);
}

// 5 U.S.C. § 8331(4), § 8401(3): the highest average over any 3 consecutive years of service,
// each rate weighted by its days (30/360), so a window ending on the separation day counts.
TEST(High3, WindowEndingOnTheSeparationDay) {
  struct Case {
    const char* name;
    std::vector<rs::PayRecord> history;
    const char* separation;
    int64_t high3;
    const char* window_start;
  } cases[] = {
      // (6,000,000 × 720 + 9,000,000 × 360) ÷ 1,080 = 7,000,000.
      {"raise in the last year, out on 31 December",
       {{"2022-01-01", "2024-01-01", 6'000'000}, {"2024-01-01", "2025-01-01", 9'000'000}}, "2024-12-31", 7'000'000,
       "2022-01-01"},
      // [2021-06-16, 2024-06-16): 629 days at 6,000,000 and 451 at 9,000,000 → 7,252,777.8.
      // The former month-start windows stopped at 2024-06-01: 7,211,111.
      {"out mid-month", {{"2021-03-15", "2023-03-15", 6'000'000}, {"2023-03-15", "2024-06-16", 9'000'000}},
       "2024-06-15", 7'252'778, "2021-06-16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = sh::compute_high3(c.history, c.separation);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->high3, c.high3);
    EXPECT_EQ(r->window_start, c.window_start);
    EXPECT_FALSE(r->insufficient_history);
  }
}

TEST(High3, HalfToEvenAverage) {
  // 1 cent a year over one window: 1080 / 1080 = 1; a half cent rounds to even.
  auto r = sh::compute_high3(std::vector<rs::PayRecord>{{"2020-01-01", "2021-07-01", 3}, {"2021-07-01", "2023-01-01", 0}},
                             "2023-01-01");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->high3, 2);  // 3 × 540 / 1080 = 1.5 → 2
  auto fallback = sh::compute_high3(std::vector<rs::PayRecord>{{"2020-01-01", "2020-01-03", 5}, {"2020-01-03", "2020-01-05", 0}},
                                    "2021-01-01");
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->insufficient_history);
  EXPECT_EQ(fallback->high3, 2);  // 5 × 2 / 4 = 2.5 → 2
}

TEST(High3, Errors) {
  struct Case {
    std::vector<rs::PayRecord> history;
    std::string as_of;
    Code code;
    std::string message;
  };
  using enum Code;
  const Case cases[] = {
      {{}, "2023-01-01", invalid_input, "payHistory is empty"},
      {three_years(), "2023-13-01", invalid_input, "invalid asOfDate: 2023-13-01"},
      {{{"2020-1-01", "2023-01-01", 1}}, "2023-01-01", invalid_input, "invalid ISO date in payHistory.from: 2020-1-01"},
      {{{"2020-01-01", "2023-01-32", 1}}, "2023-01-01", invalid_input, "invalid ISO date in payHistory.to: 2023-01-32"},
      {{{"2020-01-01", "2020-01-01", 1}}, "2023-01-01", invalid_input,
       "payHistory record has from >= to: 2020-01-01 → 2020-01-01"},
      {{{"2020-01-01", "2021-02-01", 1}, {"2021-01-01", "2023-01-01", 1}}, "2023-01-01", invalid_input,
       "payHistory records overlap: [2020-01-01, 2021-02-01) and [2021-01-01, 2023-01-01)"},
      {three_years(), "2019-06-01", insufficient_history, "No paid days fall on or before asOfDate."},
      {{{"2020-01-01", "2021-01-01", 9'000'000}, {"2021-01-01", "2023-01-01", -1}}, "2023-01-01", invalid_input,
       "payHistory record has a negative annualBasicPay: -1"},
  };
  for (const auto& c : cases) {
    auto r = sh::compute_high3(c.history, c.as_of);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), (Status{c.code, c.message}));
  }
  // Touching records are fine.
  EXPECT_TRUE(sh::compute_high3(std::vector<rs::PayRecord>{{"2020-01-01", "2021-01-01", 1}, {"2021-01-01", "2023-01-01", 1}},
                                "2023-01-01"));
}

TEST(High3, InsufficientHistoryWarning) {
  auto r = sh::compute_high3(three_years(), "2022-12-30");
  ASSERT_TRUE(r);
  const auto w = sh::high3_insufficient_history_warning(*r);
  const std::string head = R"({"code":"high3_insufficient_history","message":"High-3 is )";
  EXPECT_EQ(json::to_text(rs::to_json(w)).substr(0, head.size()), head);
  EXPECT_EQ(w.message,
            "High-3 is based on only 2020-01-01 → 2022-12-30 of salary history — less than the 3 years (36 months) of "
            "creditable service that OPM requires. The figure shown is a best-effort estimate; add at least 3 years of "
            "consecutive salary entries for an accurate projection.");
  ASSERT_TRUE(w.citation);
  EXPECT_EQ(w.citation->statute, "5 U.S.C. § 8331(4) / § 8401(3)");
  EXPECT_FALSE(w.citation->opm_handbook);
}
