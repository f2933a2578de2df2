#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/programming_error.hpp"
#include "services/calculations/military/pay_tables.hpp"
#include "services/calculations/military/wire_text.hpp"

using namespace tobrink::services::calculations::military;
using G = MilitaryGrade;

namespace {

std::vector<BasicPayMonth> months(std::initializer_list<Money> amounts) {
  std::vector<BasicPayMonth> out;
  int i = 0;
  for (Money a : amounts) out.push_back({"m" + std::to_string(i++), a});
  return out;
}

TEST(MilitaryPayTable, EmbeddedDocumentHasEveryGradeAndBand) {
  const auto& t = pay_tables();
  ASSERT_EQ(t.year_of_service_bands.size(), 22u);
  EXPECT_EQ(t.year_of_service_bands.front(), "<2");
  EXPECT_EQ(t.year_of_service_bands.back(), "40+");
  ASSERT_EQ(t.table.size(), 27u);
  for (const auto& g : kMilitaryGradeTexts) {
    auto row = t.table.find(std::string(g.text));
    ASSERT_NE(row, t.table.end()) << g.text;
    EXPECT_EQ(row->second.size(), 22u) << g.text;
  }
  EXPECT_EQ(t.citation.effective_year, 2026);
  // Most cells are not yet checked against the published 2026 tables.
  EXPECT_EQ(t.citation.pending_primary_source_verification, true);
  EXPECT_DOUBLE_EQ(*t.executive_schedule_level_ii_cap_monthly_2026, 18999.90);
}

TEST(MilitaryPayTable, BandsOfYearsOfService) {
  const struct { double years; const char* band; } cases[] = {
      {0, "<2"}, {0.5, "<2"}, {1.99, "<2"}, {2, "2-3"}, {3.5, "3-4"}, {20, "20-22"},
      {39.99, "38-40"}, {40, "40+"}, {100, "40+"},
  };
  for (const auto& c : cases) EXPECT_EQ(*band_for_years(pay_tables(), c.years), c.band) << c.years;
}

TEST(MilitaryPayTable, CellsAndPendingCells) {
  const struct { G grade; double years; Money cents; } cells[] = {
      {G::e1, 0, 240720},      {G::e1, 25, 240720},     {G::e1, 40, 240720},    {G::o6, 30, 1540830},
      {G::o10, 25, 1899990},   {G::e4, 4, 365850},      {G::e4, 3, 348240},     {G::e9, 10, 691020},
      {G::e9, 39, 1072920},    {G::o8, 22, 1899990},    {G::o1e, 4, 522240},    {G::o1e, 14, 648450},
      {G::e7, 20, 624570},     {G::e7, 19, 617730},     {G::e5, 10, 439530},
  };
  for (const auto& c : cells) {
    auto pay = monthly_basic_pay(c.grade, c.years);
    ASSERT_TRUE(pay) << grade_text(c.grade) << " " << c.years;
    EXPECT_EQ(*pay, c.cents) << grade_text(c.grade) << " " << c.years;
  }
  const struct { G grade; double years; const char* text; } pending[] = {
      {G::e9, 9, "pending_dod_data:E-9:8-10"},   {G::o3e, 3, "pending_dod_data:O-3E:3-4"},
      {G::e8, 7, "pending_dod_data:E-8:6-8"},    {G::w5, 19, "pending_dod_data:W-5:18-20"},
      {G::o10, 19.5, "pending_dod_data:O-10:18-20"},
  };
  for (const auto& c : pending) {
    auto pay = monthly_basic_pay(c.grade, c.years);
    ASSERT_FALSE(pay);
    EXPECT_EQ(wire(pay.error()), c.text);
  }
}

TEST(MilitaryPayTable, RefusesNegativeOrNonFiniteYears) {
  for (double y : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto pay = monthly_basic_pay(G::e5, y);
    ASSERT_FALSE(pay);
    EXPECT_EQ(pay.error().code, core::Code::invalid_input);
    EXPECT_TRUE(pay.error().detail.starts_with("yos:")) << pay.error().detail;
  }
  EXPECT_EQ(wire(monthly_basic_pay(G::e5, -1).error()),
            "invalid_input:yos:YOS must be a non-negative finite number; got -1");
  EXPECT_TRUE(monthly_basic_pay(G::e5, -0.0));
}

TEST(MilitaryPayTable, LookupFailuresOfAHandMadeTable) {
  PayTablesJson t;
  t.year_of_service_bands = {"<2", "2-x", "40+"};
  t.table["E-1"] = {{"<2", 100.0}, {"40+", 3000.0}};
  t.executive_schedule_level_ii_cap_monthly_2026 = 2000.0;
  EXPECT_EQ(wire(monthly_basic_pay(t, G::e2, 1).error()), "missing_rule:pay-table grade E-2");
  EXPECT_EQ(wire(monthly_basic_pay(t, G::e1, 5).error()), "missing_rule:pay-table band for YOS 5");
  EXPECT_EQ(*monthly_basic_pay(t, G::e1, 45), 200000);  // Level II cap
  t.table["E-1"].erase("<2");
  EXPECT_EQ(wire(monthly_basic_pay(t, G::e1, 1).error()), "missing_rule:pay-table E-1 × <2");
}

TEST(MilitaryPayBase, ApproximateHigh36) {
  auto e4 = approximate_high_36(G::e4, 4);
  ASSERT_TRUE(e4);
  EXPECT_EQ(e4->band1_pay, 365850);
  EXPECT_EQ(e4->band2_pay, 348240);
  EXPECT_EQ(e4->band3_pay, 330300);
  EXPECT_EQ(e4->average, 348130);
  EXPECT_EQ(approximate_high_36(G::e1, 0.5)->average, 240720);
  // The first lookup succeeds, the second (9.5 years) meets a pending cell.
  EXPECT_EQ(wire(approximate_high_36(G::e9, 10.5).error()), "pending_dod_data:E-9:8-10");
}

TEST(MilitaryPayBase, High36FromRecordsTakesTheBest36) {
  std::vector<BasicPayMonth> records;
  for (int i = 0; i < 40; ++i) records.push_back({"m", i < 4 ? Money{1} : Money{500001}});
  std::swap(records[0], records[39]);
  EXPECT_EQ(high_36_from_records(records), 500001);
  // 36 × 100 + 18 cents: 100.5 rounds to the even 100; 36 × 101 + 18: 101.5 rounds to 102.
  std::vector<BasicPayMonth> half(36, {"m", 100});
  half[0].monthly_basic_pay += 18;
  EXPECT_EQ(high_36_from_records(half), 100);
  std::vector<BasicPayMonth> half_up(36, {"m", 101});
  half_up[5].monthly_basic_pay += 18;
  EXPECT_EQ(high_36_from_records(half_up), 102);
  EXPECT_THROW(high_36_from_records(months({1, 2, 3})), tobrink::ProgrammingError);
}

}  // namespace
