#include "services/dashboard/federal_cards.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/json/json.hpp"

using namespace tobrink;
using namespace tobrink::services::dashboard;
using namespace std::chrono;

TEST(FederalCards, Tsp) {
  struct Case {
    double balance;
    std::optional<double> settings;
    const char* json;
  } cases[] = {
      {0, 5.0, R"({"status":"data-missing","balanceCents":null,"contributionPct":0.05,"projectionAt62Cents":null,"matchFullAt":0.05})"},
      {10000, 3.0, R"({"status":"attention","balanceCents":1000000,"contributionPct":0.03,"projectionAt62Cents":null,"matchFullAt":0.05})"},
      {10000, 5.0, R"({"status":"on-pace","balanceCents":1000000,"contributionPct":0.05,"projectionAt62Cents":null,"matchFullAt":0.05})"},
      {10000, 0.0, R"({"status":"attention","balanceCents":1000000,"contributionPct":0.0,"projectionAt62Cents":null,"matchFullAt":0.05})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::dump(json::to_value(build_tsp_section(c.balance, c.settings))), c.json);
}

TEST(FederalCards, FersExample) {
  FersInputs in{"1970-06-15", "2005-06-15", 100000.0, std::nullopt, std::nullopt};
  auto s = build_fers_section(in, core::TimePoint(sys_days(year(2026) / 6 / 15)) + hours(12));
  EXPECT_EQ(s.mra_date_iso, "2027-06-15");
  // 22 years to the day at the MRA, both days counted: 264 months at 1 % of $100,000, an
  // MRA+10 annuity less 5 % for each of the 5 years under 62: 22,000 × 0.75.
  EXPECT_EQ(s.annual_projection_cents, 1650000);
  EXPECT_EQ(s.years_to_mra, 1);
  EXPECT_EQ(s.status, SectionStatus::on_pace);
  // The card's career bar runs from the hire date.
  EXPECT_EQ(s.service_start_iso, "2005-06-15");
  EXPECT_NE(json::dump(to_json(s)).find(R"("serviceStartIso":"2005-06-15")"), std::string::npos);
  in.fers_start_date.reset();
  auto no_start = build_fers_section(in, core::TimePoint(sys_days(year(2026) / 6 / 15)));
  EXPECT_TRUE(no_start.mra_date_iso);
  EXPECT_FALSE(no_start.service_start_iso);
  EXPECT_FALSE(no_start.annual_projection_cents);
  EXPECT_EQ(no_start.status, SectionStatus::data_missing);
}

// What is due at the MRA: 30 years unreduced, 10 reduced by the months under 62, fewer
// than 10 nothing (the card asks for the planned date instead). Sick leave adds to the
// annuity, not to the years that make it due.
TEST(FederalCards, RoughEstimateAtTheMra) {
  struct Case {
    const char* hire;
    std::optional<double> sick_hours;
    std::optional<int64_t> cents;
  } cases[] = {
      {"1997-06-15", std::nullopt, 3000000},  // 360 months: 30,000 unreduced
      {"1997-07-15", 174.0, 2250000},         // 359 months and one of sick leave: 30,000 less 25 %
      {"2017-06-15", std::nullopt, 750000},   // 120 months: 10,000 less 25 %
      {"2017-06-16", std::nullopt, 750000},   // 119 months and 30 days make 120
      {"2017-06-17", 2087.0, std::nullopt},   // 119 months and 29 days: not due at the MRA, sick leave or not
  };
  for (const auto& c : cases) {
    auto s = build_fers_section(FersInputs{"1970-06-15", c.hire, 100000.0, c.sick_hours, std::nullopt},
                                core::TimePoint(sys_days(year(2026) / 6 / 15)) + hours(12));
    EXPECT_EQ(s.annual_projection_cents, c.cents) << c.hire;
    EXPECT_EQ(s.status, c.cents ? SectionStatus::on_pace : SectionStatus::data_missing) << c.hire;
  }
}

TEST(FederalCards, YearsToMraForDatesFarFromNow) {
  // Dates centuries away lie outside the nanosecond clock's range; the count stays in days.
  struct Case {
    const char* birth;
    const char* mra;
    int64_t years;
  } cases[] = {
      {"1970-06-15", "2027-06-15", 1},
      {"0001-01-01", "0056-01-01", 0},       // long past counts 0
      {"2300-06-15", "2357-06-15", 331},     // 120,894 whole days
  };
  for (const auto& c : cases) {
    auto s = build_fers_section(FersInputs{c.birth, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                core::TimePoint(sys_days(year(2026) / 6 / 15)) + hours(12));
    EXPECT_EQ(s.mra_date_iso, c.mra) << c.birth;
    EXPECT_EQ(s.years_to_mra, c.years) << c.birth;
  }
}

TEST(FederalCards, Slrp) {
  struct Case {
    std::optional<std::string> years;
    std::optional<int32_t> current;
    int64_t received, gaps;
  } cases[] = {
      {"[2019,2021]", 2021, 2000000, 1},
      {"[2021,2019]", 2021, 2000000, 1},  // the latest year, wherever it is stored
      {"[2020,2020,2021]", 2021, 2000000, 0},
      {"[2015,2016,2017,2018,2019,2020,2021]", 2021, 6000000, 0},
      {std::nullopt, std::nullopt, 0, 0},
      {"[2020,\"x\"]", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    auto s = build_slrp_section(PslfRow{std::nullopt, std::nullopt, std::nullopt, c.years});
    EXPECT_EQ(s.current_year, c.current) << c.years.value_or("none");
    EXPECT_EQ(s.received_cents, c.received);
    EXPECT_EQ(s.gap_year_count, c.gaps);
    EXPECT_EQ(s.max_years, 6u);
    EXPECT_EQ(s.status, c.current ? SectionStatus::on_pace : SectionStatus::data_missing);
  }
}

TEST(FederalCards, Pslf) {
  auto now = core::TimePoint(sys_days(year(2026) / 3 / 10));
  EXPECT_FALSE(build_pslf_section(PslfRow{120, 200.0, 30000.0, std::nullopt}, now).forgiveness_projected_iso);
  EXPECT_FALSE(build_pslf_section(PslfRow{40, 200.0, std::nullopt, std::nullopt}, now).forgiveness_projected_iso);
  auto s = build_pslf_section(PslfRow{100, 200.0, 30000.0, std::nullopt}, now);
  EXPECT_EQ(s.forgiveness_projected_iso, "2027-11-10");
  EXPECT_EQ(s.status, SectionStatus::on_pace);
  EXPECT_EQ(build_pslf_section(PslfRow{}, now).status, SectionStatus::data_missing);
}
