#include <gtest/gtest.h>

#include <set>

#include "core/json/json.hpp"
#include "core/programming_error.hpp"
#include "services/calculations/federal_pay/pay_table.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations::federal_pay;

TEST(GsPayTableText, IsOneCompactLineOfTheExpectedSize) {
  const std::string_view text = gs_2026_table_text();
  EXPECT_EQ(text.size(), 67669u);
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  // Re-writing it compactly gives the same bytes: no white space between tokens.
  EXPECT_EQ(json::dump(*parsed), text);
  ASSERT_NE(parsed->find("locality_areas"), nullptr);
  ASSERT_NE(parsed->find("table"), nullptr);
}

TEST(GsPayTableText, HoldsEveryAreaAndScheduleInFull) {
  const GsPayTable& t = gs_pay_table();
  EXPECT_EQ(t.locality_areas.size(), 58u);
  EXPECT_EQ(t.table.size(), 59u);
  for (const auto& [code, area] : t.locality_areas) {
    EXPECT_EQ(area.code, code);
    EXPECT_TRUE(t.table.contains(code)) << code;
  }
  for (const auto& [code, grid] : t.table)
    for (const auto& row : grid)
      for (uint32_t cell : row) EXPECT_GT(cell, 0u) << code;
  EXPECT_EQ(t.table.at("GS")[14][9], 164301u);
}

TEST(GsPayTableText, CappedCellsAndExactHalves) {
  const GsPayTable& t = gs_pay_table();
  int capped = 0;
  std::set<std::string> capped_areas;
  for (const auto& [code, grid] : t.table) {
    if (code == "GS") continue;
    for (const auto& row : grid)
      for (uint32_t cell : row) {
        EXPECT_LE(cell, 197200u);
        if (cell == 197200) {
          ++capped;
          capped_areas.insert(code);
        }
      }
  }
  EXPECT_EQ(capped, 97);
  EXPECT_EQ(capped_areas.size(), 37u);

  // SF reaches the cap from GS-14 step 9 on, NY from GS-15 step 5 on.
  const GsGrid& sf = t.table.at("SF");
  EXPECT_EQ(sf[13][7], 193930u);
  EXPECT_EQ(sf[13][8], 197200u);
  for (int g = 0; g < 13; ++g) EXPECT_LT(sf[g][9], 197200u);
  const GsGrid& ny = t.table.at("NY");
  EXPECT_EQ(ny[14][3], 191782u);
  EXPECT_EQ(ny[14][4], 197200u);
  EXPECT_LT(ny[13][9], 197200u);

  // Exact halves go up: 27550 x 1.35 = 37192.5 and 58875 x 1.188 = 69943.5.
  EXPECT_EQ(t.table.at("HOU")[0][8], 37193u);
  EXPECT_EQ(t.table.at("VB")[7][7], 69944u);
}

TEST(GsPayTable, AnnualSalaryLookups) {
  struct Case {
    const char* grade;
    uint32_t step;
    const char* locality;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {"GS-13", 5, "DCB", 138024u}, {"GS-13", 5, "DC", 138024u},    {"GS-13", 5, "RUS", 120629u},
      {"GS-13", 5, "XYZ", 120629u}, {"GS-13", 5, "dcb", 120629u},   {"GS-13", 5, "", 120629u},
      {"GS-13", 5, "GS", 120629u},  {"GS-13", 5, "REST", 120629u},  {"GS-1", 9, "HOU", 37193u},
      {"GS-14", 8, "SF", 193930u},  {"GS-14", 9, "SF", 197200u},    {"GS-15", 1, "NY", 174347u},
      {"GS-15", 2, "NYC", 180159u}, {"GS-15", 3, "NY", 185970u},    {"GS-15", 4, "NY", 191782u},
      {"GS-15", 5, "NY", 197200u},  {"GS-15", 10, "NY", 197200u},   {"GS-07", 1, "RUS", 50460u},
      {"GS-+7", 1, "RUS", 50460u},  {"GS-13", 0, "DCB", std::nullopt}, {"GS-13", 11, "DCB", std::nullopt},
      {"GS-0", 1, "DCB", std::nullopt}, {"GS-16", 1, "DCB", std::nullopt}, {"gs-7", 1, "DCB", std::nullopt},
      {"GS-", 1, "DCB", std::nullopt},  {"GS-+", 1, "DCB", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gs_annual_salary(c.grade, c.step, c.locality), c.want) << c.grade << " " << c.step << " " << c.locality;
}

TEST(GsPayTable, GradeLabels) {
  struct Case {
    const char* label;
    std::optional<uint32_t> row;
  };
  const Case cases[] = {
      {"GS-1", 0u},  {"GS-15", 14u}, {"GS-07", 6u},  {"GS-+7", 6u},        {"GS-0007", 6u},
      {"GS-0", {}},  {"GS-16", {}},  {"gs-7", {}},   {"GS-", {}},          {"GS-+", {}},
      {"GS--7", {}}, {"GS-7 ", {}},  {" GS-7", {}},  {"GS-18446744073709551617", {}}, {"GS-++7", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_gs_grade_label(c.label), c.row) << c.label;
}

TEST(GsPayTable, LocalityCodesAndLabels) {
  EXPECT_EQ(canonical_locality_code("SF"), "SF");
  EXPECT_EQ(canonical_locality_code("NYC"), "NY");
  EXPECT_EQ(canonical_locality_code("DC"), "DCB");
  EXPECT_EQ(canonical_locality_code("REST"), "RUS");
  EXPECT_EQ(canonical_locality_code("GS"), "RUS");
  EXPECT_EQ(canonical_locality_code("sf"), "RUS");
  EXPECT_EQ(locality_label("NYC"), "New York-Newark, NY-NJ-CT-PA");
  EXPECT_EQ(locality_label("zz"), "Rest of U.S.");
  EXPECT_EQ(locality_label("SN"), "Spokane-Spokane Valley-Coeur d'Alene, WA-ID");
}

TEST(GsPayTable, DamagedTextStopsTheBuild) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string areas = R"("locality_areas":{"RUS":{"code":"RUS","label":"Rest of U.S."}})";
  const Case cases[] = {
      {"{", std::string(kTableParseFailure) + ": "},
      {R"({"table":{}})", std::string(kTableParseFailure) + ": missing field `locality_areas`"},
      {"{" + areas + R"(,"table":{"RUS":{"GS-16":[1,2,3,4,5,6,7,8,9,10]}}})", "unknown grade label in table: GS-16"},
      {"{" + areas + R"(,"table":{"RUS":{"GS-2":[1,2,3]}}})", "grade GS-2 in locality RUS has 3 steps, expected 10"},
  };
  for (const auto& c : cases) {
    try {
      build_gs_pay_table(c.text);
      ADD_FAILURE() << "no stop for " << c.text;
    } catch (const ProgrammingError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
    }
  }
  // A schedule that gives only some grades leaves the others at 0.
  auto partial = build_gs_pay_table("{" + areas + R"(,"table":{"RUS":{"GS-2":[1,2,3,4,5,6,7,8,9,10]}}})");
  EXPECT_EQ(partial.table.at("RUS")[1][9], 10u);
  EXPECT_EQ(partial.table.at("RUS")[0][0], 0u);
}
