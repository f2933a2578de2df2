#include <gtest/gtest.h>

#include <limits>

#include "services/calculations/military/reserve.hpp"
#include "services/calculations/military/wire_text.hpp"

using namespace tobrink::services::calculations::military;
using G = MilitaryGrade;
using K = MilitaryStepKind;
using W = MilitaryWarningCode;

namespace {

ReserveInput member(std::string diems, int64_t points, std::size_t records = 40) {
  ReserveInput in;
  in.diems = std::move(diems);
  in.grade = G::e7;
  in.total_retirement_points = points;
  in.qualifying_years = 22;
  in.high36_months = std::vector<BasicPayMonth>(records, {"2025-01", 500000});
  return in;
}

std::vector<K> kinds(const ReserveRetirementResult& r) {
  std::vector<K> out;
  for (const auto& s : r.breakdown) out.push_back(s.kind);
  return out;
}

TEST(MilitaryReserve, WorkedExample) {
  auto r = compute_reserve_non_regular(member("2005-06-01", 7200));
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->points_equivalent_years, 20);
  EXPECT_EQ(r->pay_base, 500000);
  EXPECT_DOUBLE_EQ(r->multiplier, 0.5);
  EXPECT_EQ(r->monthly_gross_retired_pay, 250000);
  EXPECT_EQ(r->annual_gross_retired_pay, 3000000);
  EXPECT_DOUBLE_EQ(r->retired_pay_eligibility_age, 60);
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(kinds(*r), (std::vector<K>{K::pay_base, K::reserve_points_ratio, K::multiplier, K::monthly_gross,
                                       K::monthly_rounding, K::annual_gross}));
  EXPECT_EQ(r->breakdown[0].inputs.at("recordCount"), "40");
  EXPECT_EQ(r->breakdown[2].inputs.at("perYearMultiplier"), "0.0250");
  EXPECT_EQ(r->breakdown[2].inputs.at("pointsEquivalentYears"), "20.0000");
  EXPECT_EQ(r->breakdown[3].inputs.at("payBase"), "5000");
  EXPECT_EQ(r->breakdown[3].inputs.at("effectiveMultiplier"), "0.500000");
  EXPECT_EQ(r->breakdown[5].inputs.at("monthly"), "2500");
}

TEST(MilitaryReserve, QualifyingYears) {
  auto in = member("2005-06-01", 7200);
  in.qualifying_years = 19;
  auto r = compute_reserve_non_regular(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(wire(r.error()),
            "ineligible:Reserve/Guard retired pay requires at least 20 qualifying years; member has 19.");
  in.qualifying_years = 20;
  EXPECT_TRUE(compute_reserve_non_regular(in));
}

TEST(MilitaryReserve, PerYearMultiplierByDiemsAndElection) {
  const struct { const char* diems; bool opt_in; double per_year; } cases[] = {
      {"1980-09-07", true, 0.025}, {"1980-09-08", false, 0.025}, {"2017-12-31", false, 0.025},
      {"2017-12-31", true, 0.020}, {"2018-01-01", false, 0.020}, {"", false, 0.025}, {"1980-9-8", true, 0.020},
  };
  for (const auto& c : cases) {
    auto in = member(c.diems, 7200);
    in.brs_opt_in_elected = c.opt_in;
    in.final_month_basic_pay = Money{500000};
    auto r = compute_reserve_non_regular(in);
    ASSERT_TRUE(r) << c.diems;
    EXPECT_DOUBLE_EQ(r->multiplier, c.per_year * 20) << c.diems;
  }
}

TEST(MilitaryReserve, FinalPayEraBase) {
  auto in = member("1980-09-07", 7200, 0);
  in.final_month_basic_pay = Money{612345};
  auto r = compute_reserve_non_regular(in);
  EXPECT_EQ(r->pay_base, 612345);
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(r->breakdown.front().kind, K::reserve_points_ratio);
  in.final_month_basic_pay.reset();
  auto table = compute_reserve_non_regular(in);
  EXPECT_EQ(table->pay_base, 624570);  // E-7 at proxy 20 years
  ASSERT_EQ(table->warnings.size(), 1u);
  EXPECT_EQ(table->warnings[0].message.rfind("Reserve pay base approximated from current DFAS pay table at E-7 × proxy YOS 20.", 0), 0u);
  EXPECT_EQ(table->breakdown.front().kind, K::reserve_points_ratio);
}

TEST(MilitaryReserve, High36ApproximationAndProxyYears) {
  auto r = compute_reserve_non_regular(member("2005-06-01", 7380, 35));  // 20.5 years, proxy 21
  ASSERT_TRUE(r);
  EXPECT_EQ(r->breakdown[0].label, "Reserve High-36 average (approximated)");
  EXPECT_EQ(r->breakdown[0].inputs.at("proxyYearsOfService"), "21");
  EXPECT_EQ(r->warnings[0].code, W::reserve_frozen_benefit_pay_base_approximation);
  EXPECT_EQ(r->pay_base, (624570 + 624570 + 617730 + 1) / 3);
  auto low = compute_reserve_non_regular(member("2005-06-01", 6990, 36));
  EXPECT_NEAR(low->multiplier, 0.025 * 6990 / 360, 1e-12);
}

// Retired pay may not exceed 75 % of the pay base (10 U.S.C. § 12739(c)).
TEST(MilitaryReserve, MultiplierCappedAt75Percent) {
  auto mid = compute_reserve_non_regular(member("2005-06-01", 9000));
  EXPECT_DOUBLE_EQ(mid->multiplier, 0.625);
  auto big = compute_reserve_non_regular(member("2005-06-01", 16200));
  ASSERT_TRUE(big);
  EXPECT_DOUBLE_EQ(big->multiplier, 0.75);
  EXPECT_EQ(big->monthly_gross_retired_pay, 375000);
  EXPECT_EQ(kinds(*big), (std::vector<K>{K::pay_base, K::reserve_points_ratio, K::multiplier, K::reserve_cap_applied,
                                         K::monthly_gross, K::monthly_rounding, K::annual_gross}));
  EXPECT_DOUBLE_EQ(*big->breakdown[2].result_number, 1.125);
  EXPECT_EQ(*big->breakdown[3].citation.statute, "10 U.S.C. § 12739(c)");
  auto zero = compute_reserve_non_regular(member("2005-06-01", 0));
  EXPECT_EQ(zero->monthly_gross_retired_pay, 0);
  EXPECT_EQ(zero->breakdown.size(), 6u);
}

// Monthly retired pay is paid in whole dollars, rounded down (10 U.S.C. § 12739(d)).
TEST(MilitaryReserve, MonthlyPaidInWholeDollars) {
  auto r = compute_reserve_non_regular(member("2005-06-01", 7201));  // 2,500.34 a month
  ASSERT_TRUE(r);
  EXPECT_EQ(r->monthly_gross_retired_pay, 250000);
  EXPECT_EQ(r->annual_gross_retired_pay, 3000000);  // 12 × the 2,500 paid, not 12 × 2,500.34
  EXPECT_EQ(r->breakdown.back().kind, K::annual_gross);
  EXPECT_EQ(r->breakdown.back().inputs.at("monthly"), "2500");
  const auto& paid = r->breakdown[r->breakdown.size() - 2];
  EXPECT_EQ(paid.kind, K::monthly_rounding);
  EXPECT_EQ(paid.inputs.at("unroundedMonthly"), "2500.34");
  EXPECT_EQ(paid.result_money, 250000);
  EXPECT_EQ(*paid.citation.statute, "10 U.S.C. § 12739(d)");

  // 2 % × 4,200/360 × $6,000 is exactly $1,400: its multiplier held to millionths
  // must not drop it a dollar.
  auto brs = member("2003-07-01", 4200);
  brs.brs_opt_in_elected = true;
  brs.high36_months = std::vector<BasicPayMonth>(40, {"2025-01", 600000});
  auto exact = compute_reserve_non_regular(brs);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->monthly_gross_retired_pay, 140000);
  EXPECT_EQ(exact->annual_gross_retired_pay, 1680000);
}

TEST(MilitaryReserve, ReducedEligibilityAge) {
  const struct { std::optional<int64_t> days; double age; bool row; std::size_t warnings; } cases[] = {
      {std::nullopt, 60, false, 0}, {0, 60, false, 0}, {89, 60, true, 0}, {90, 59.75, true, 0}, {3690, 50, true, 1}};
  for (const auto& c : cases) {
    auto in = member("2005-06-01", 7200);
    in.active_duty_days_post_2008 = c.days;
    auto r = compute_reserve_non_regular(in);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->retired_pay_eligibility_age, c.age);
    EXPECT_EQ(r->breakdown.back().kind == K::reduced_age_reduction, c.row);
    EXPECT_EQ(r->warnings.size(), c.warnings);
  }
  auto in = member("2005-06-01", 7200);
  in.active_duty_days_post_2008 = 89;
  auto r = compute_reserve_non_regular(in);
  EXPECT_EQ(r->breakdown.back().inputs.at("qualifyingAggregates"), "0");
  EXPECT_EQ(r->breakdown.back().inputs.at("monthsReduced"), "0");
}

TEST(MilitaryReserve, NegativePointsOrDaysAreRefused) {
  auto points = compute_reserve_non_regular(member("2005-06-01", -360));
  ASSERT_FALSE(points);
  EXPECT_EQ(wire(points.error()), "invalid_input:totalRetirementPoints:retirement points must not be negative; got -360");
  auto in = member("2005-06-01", 7200);
  in.active_duty_days_post_2008 = -5;
  EXPECT_EQ(wire(compute_reserve_non_regular(in).error()),
            "invalid_input:activeDutyDaysPost2008:days of qualifying active duty must not be negative; got -5");
}

TEST(MilitaryReducedAge, Table) {
  const struct { int64_t days; double age; int64_t aggregates; bool floor; } cases[] = {
      {0, 60, 0, false},    {89, 60, 0, false},    {90, 59.75, 1, false}, {179, 59.75, 1, false},
      {180, 59.5, 2, false}, {3600, 50, 40, false}, {3690, 50, 41, true},  {36000, 50, 400, true},
  };
  for (const auto& c : cases) {
    auto r = reduced_eligibility_age(c.days);
    EXPECT_DOUBLE_EQ(r.reduced_age, c.age) << c.days;
    EXPECT_EQ(r.qualifying_aggregates, c.aggregates);
    EXPECT_EQ(r.months_reduced, c.aggregates * 3);
    EXPECT_EQ(r.floor_reached, c.floor);
    EXPECT_EQ(r.warnings.size(), c.floor ? 1u : 0u);
  }
  EXPECT_EQ(reduced_eligibility_age(3690).warnings[0].message,
            "Reduced retirement age floor of 50 reached — further qualifying duty does not lower eligibility age "
            "further. Uncapped reduction would have put eligibility at age 49.75.");
  EXPECT_NE(reduced_eligibility_age(14400).warnings[0].message.find("at age 20.00."), std::string::npos);
  EXPECT_NE(reduced_eligibility_age(36000).warnings[0].message.find("at age -40.00."), std::string::npos);
}

TEST(MilitaryAnnualPoints, Caps) {
  const struct { const char* end; int64_t inactive_cap; int64_t total_cap; } caps[] = {
      {"2007-10-30", 130, 365}, {"2007-10-29", 90, 365}, {"2000-10-30", 90, 366}, {"2000-10-29", 75, 366},
      {"1996-09-23", 75, 366},  {"1996-09-22", 60, 366}, {"", 60, 366},
      {"2023-12-31", 130, 365}, {"2100-06-30", 130, 365}, {"2008", 130, 366},     {"2007", 90, 365},
      // The 366-day limit belongs to an anniversary year that holds a 29 February (10 U.S.C.
      // § 12733): the year ending 2024-01-15 runs from 2023-01-16 and holds none.
      {"2024-01-15", 130, 365}, {"2024-02-28", 130, 365}, {"2024-02-29", 130, 366},
      {"2024-03-01", 130, 366}, {"2025-02-28", 130, 366}, {"2025-03-01", 130, 365},
  };
  for (const auto& c : caps) {
    auto r = compute_annual_points({0, 0, 0, 0, c.end});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->inactive_cap, c.inactive_cap) << c.end;
    EXPECT_EQ(r->total_cap, c.total_cap) << c.end;
  }
}

TEST(MilitaryAnnualPoints, Example) {
  // 10 U.S.C. § 12733(3): 150 drill + 15 membership points are 165 under the 130 limit,
  // so 130 of them count, plus the 20 active-duty days: 150.
  auto r = compute_annual_points({20, 150, 15, 0, "2024-05-31"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->total_points, 150);
  EXPECT_TRUE(r->inactive_cap_applied);
  EXPECT_FALSE(r->total_cap_applied);
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0].message,
            "Inactive-duty, membership and correspondence-course points capped at 130 together for anniversary year "
            "ending 2024-05-31. Raw input was 165; excess ignored.");
  EXPECT_EQ(r->breakdown.inactive_duty_points_capped, 115);

  auto at_cap = compute_annual_points({0, 130, 0, 0, "2024-05-31"});
  EXPECT_FALSE(at_cap->inactive_cap_applied);
  EXPECT_TRUE(at_cap->warnings.empty());
  auto days = compute_annual_points({400, 0, 0, 0, "2023-05-31"});
  EXPECT_EQ(days->total_points, 365);
  ASSERT_EQ(days->warnings.size(), 1u);
  EXPECT_EQ(days->warnings[0].code, W::reserve_total_points_cap_applied);
  auto both = compute_annual_points({300, 200, 15, 0, "2023-05-31"});
  ASSERT_EQ(both->warnings.size(), 2u);
  EXPECT_EQ(both->warnings[0].code, W::reserve_inactive_points_cap_applied);
  EXPECT_EQ(both->breakdown.inactive_duty_points_raw, 200);
}

// Sums beyond the 64-bit range are far above the yearly cap, never a wrapped negative total.
TEST(MilitaryAnnualPoints, HugeInputsStayAtTheCap) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const AnnualPointsInput cases[] = {{kMax, 0, 1, 0, "2023-05-31"}, {kMax, 130, kMax, kMax, "2023-05-31"}};
  for (const auto& c : cases) {
    auto r = compute_annual_points(c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->total_points, 365);
    EXPECT_TRUE(r->total_cap_applied);
  }
  // Huge course points are held to the 130 limit, beside one active-duty day.
  auto courses = compute_annual_points({1, 0, 0, kMax, "2023-05-31"});
  EXPECT_EQ(courses->total_points, 131);
  EXPECT_FALSE(courses->total_cap_applied);
}

// 10 U.S.C. § 12733(3): the 130 (90, 75, 60) limit covers drill, membership and course points
// together; active-duty days count beside it up to 365 or 366.
TEST(MilitaryAnnualPoints, OneLimitForDrillMembershipAndCoursePoints) {
  const struct { AnnualPointsInput in; int64_t total; bool limited; int64_t drill_credited; } cases[] = {
      {{0, 100, 15, 10, "2024-05-31"}, 125, false, 100},  // 125 ≤ 130: all count
      {{0, 110, 15, 10, "2024-05-31"}, 130, true, 105},   // 135 → 130
      {{0, 0, 15, 200, "2024-05-31"}, 130, true, 0},      // courses alone over the limit
      {{40, 80, 15, 0, "2005-05-31"}, 130, true, 75},     // 95 → 90, + 40 days
      {{300, 130, 15, 0, "2023-05-31"}, 365, true, 115},  // 130 + 300 → 365
  };
  for (const auto& c : cases) {
    auto r = compute_annual_points(c.in);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->total_points, c.total) << c.in.retirement_year_end << " " << c.in.inactive_duty_points;
    EXPECT_EQ(r->inactive_cap_applied, c.limited) << c.in.inactive_duty_points;
    EXPECT_EQ(r->breakdown.inactive_duty_points_capped, c.drill_credited) << c.in.inactive_duty_points;
  }
}

TEST(MilitaryAnnualPoints, NegativePointsAreRefused) {
  auto r = compute_annual_points({0, -10, 0, 0, "2024-05-31"});
  ASSERT_FALSE(r);
  EXPECT_EQ(wire(r.error()), "invalid_input:inactiveDutyPoints:inactiveDutyPoints must not be negative; got -10");
}

}  // namespace
