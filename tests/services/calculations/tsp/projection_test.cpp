/*
 * Checks compute_balance_projection against figures worked out by hand, with pay held flat and the
 * balance mostly in G. A test takes base_input, changes the fields its rule depends on, runs the
 * projection, then reads the yearly rows, the totals and the warnings. Amounts are cents and go
 * through c before they are compared; a flag is looked up with has_flag or find_flag, or by
 * position where the order of the warnings matters. The tests share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "services/calculations/tsp/projection.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations;
using namespace tobrink::services::calculations::tsp;

namespace {

// Gives both sides of a comparison the type of the expected figures. The cast holds only for
// values that fit 64 bits; the amounts compared here are a few million cents at most.
int64_t c(Money m) { return static_cast<int64_t>(m); }

// One FERS participant fully in G, nothing in the balance, flat pay.
ProjectionInput base_input(const std::string& as_of, const std::string& retirement, int birth_year) {
  ProjectionInput in;
  in.as_of_date = as_of;
  in.retirement_date = retirement;
  // With a birthday in June the age at the end of a year is the plain difference of the years:
  // 1976 gives 50 for 2026.
  in.birth_date = std::to_string(birth_year) + "-06-15";
  in.allocation_g = 1.0;
  // Flat pay makes a full FERS year easy to work out: 500,000 employee, 100,000 automatic and
  // 400,000 match. The ten years of service below keep the vesting notes away unless a test lowers
  // them.
  in.annual_basic_pay_cents = 10'000'000;
  in.annual_contribution_growth_rate = 0.0;
  in.current_years_of_service = 10;
  in.employee_contribution_fraction = 0.05;
  return in;
}

bool has_flag(const ProjectionResult& r, ProjectionFlag flag) {
  return std::any_of(r.warnings.begin(), r.warnings.end(), [&](const ProjectionWarning& w) { return w.code == flag; });
}

// Returns the first warning with the flag, or null when there is none. The pointer leads into
// r.warnings, so the result must outlive it.
const ProjectionWarning* find_flag(const ProjectionResult& r, ProjectionFlag flag) {
  for (const auto& w : r.warnings)
    if (w.code == flag) return &w;
  return nullptr;
}

}  // namespace

TEST(TspBalanceProjection, RowsAndCompounding) {
  ProjectionInput in = base_input("2026-05-01", "2027-12-31", 1980);
  in.current_balance_cents = 1'000'000;
  // No pay means no contributions, so the balance moves by growth alone. The second year earns
  // 1,016,781 x 2.5 % = 25,419.5, rounded to 25,420, which makes 1,042,201.
  in.annual_basic_pay_cents = 0;
  const ProjectionResult r = compute_balance_projection(in);
  ASSERT_EQ(r.years.size(), 2u);
  // The first year earns from 1 May on (245 of 365 days: 2.5 % x 245/365 = 1.6781 %);
  // the second earns in full on the first year's end balance.
  EXPECT_EQ(c(r.years[0].growth_cents), 16'781);
  EXPECT_EQ(c(r.years[0].end_balance_cents), 1'016'781);
  EXPECT_EQ(c(r.years[1].growth_cents), 25'420);
  EXPECT_EQ(c(r.projected_balance_cents), 1'042'201);

  // Both end years count: an as-of day and a retirement day in the same year still give one row.
  EXPECT_EQ(compute_balance_projection(base_input("2026-01-01", "2026-12-31", 1980)).years.size(), 1u);

  // Retirement before the as-of day gives no rows and no warnings. The balance comes back
  // unchanged and fully vested, and the text says why.
  ProjectionInput early = base_input("2026-01-01", "2025-12-31", 1980);
  early.current_balance_cents = 500;
  const ProjectionResult e = compute_balance_projection(early);
  EXPECT_TRUE(e.years.empty());
  EXPECT_TRUE(e.warnings.empty());
  EXPECT_EQ(c(e.projected_balance_cents), 500);
  EXPECT_EQ(c(e.vested_cents), 500);
  EXPECT_EQ(e.warning_language, kRetirementBeforeAsOf);
}

TEST(TspBalanceProjection, ElectiveDeferralAndCatchup) {
  struct Case {
    int birth_year;
    int64_t employee;
    bool capped;
  };
  // 2026, desired deferral 100 % of 10,000,000 cents.
  const Case cases[] = {
      {1977, 2'450'000, true},              // 49: no catch-up
      {1976, 2'450'000 + 800'000, true},    // 50: standard catch-up
      {1965, 2'450'000 + 1'125'000, true},  // 61: ages 60 to 63
      {1962, 2'450'000 + 800'000, true},    // 64: standard again
  };
  for (const Case& k : cases) {
    ProjectionInput in = base_input("2026-01-01", "2026-12-31", k.birth_year);
    // The member wants to defer the whole 10,000,000, more than any limit in the table, so the
    // result is the limit itself: at 61 that is 2,450,000 + 1,125,000 = 3,575,000.
    in.employee_contribution_fraction = 1.0;
    const ProjectionResult r = compute_balance_projection(in);
    ASSERT_EQ(r.years.size(), 1u);
    EXPECT_EQ(c(r.years[0].employee_contribution_cents), k.employee) << k.birth_year;
    EXPECT_EQ(has_flag(r, ProjectionFlag::hit_elective_deferral_limit), k.capped) << k.birth_year;
  }
  // Under the limit: nothing is capped and no flag.
  const ProjectionResult under = compute_balance_projection(base_input("2026-01-01", "2026-12-31", 1980));
  EXPECT_EQ(c(under.years[0].employee_contribution_cents), 500'000);
  EXPECT_FALSE(has_flag(under, ProjectionFlag::hit_elective_deferral_limit));
}

TEST(TspBalanceProjection, RothCatchupMandate) {
  struct Case {
    int year;
    int64_t fica;
    int64_t roth, traditional;
    bool mandate;
  };
  // Age 50 at year end, all-Traditional election, desired deferral above the limit.
  const Case cases[] = {
      {2026, 15'000'000, 0, 2'450'000 + 800'000, false},
      {2026, 15'000'001, 800'000, 2'450'000, true},
      {2025, 15'000'001, 0, 2'350'000 + 750'000, false},
  };
  // Wages of exactly 15,000,000 leave the election alone; one cent more moves the 800,000 of
  // catch-up to Roth while the regular 2,450,000 stays Traditional. The same wages in 2025 change
  // nothing, as the mandate starts in 2026.
  for (const Case& k : cases) {
    const std::string y = std::to_string(k.year);
    ProjectionInput in = base_input(y + "-01-01", y + "-12-31", k.year - 50);
    in.employee_contribution_fraction = 1.0;
    in.prior_year_fica_wages_cents = k.fica;
    const ProjectionResult r = compute_balance_projection(in);
    ASSERT_EQ(r.years.size(), 1u);
    EXPECT_EQ(c(r.years[0].employee_contribution_roth_cents), k.roth) << k.year << " " << k.fica;
    EXPECT_EQ(c(r.years[0].employee_contribution_traditional_cents), k.traditional) << k.year << " " << k.fica;
    const ProjectionWarning* w = find_flag(r, ProjectionFlag::roth_catchup_mandate_triggered);
    EXPECT_EQ(w != nullptr, k.mandate) << k.year << " " << k.fica;
    if (w) {
      // A fixed year is enough, because the one row that expects the mandate is a 2026 row.
      EXPECT_EQ(w->year, 2026);
    }
  }
}

TEST(TspBalanceProjection, AnnualAdditionsLimitTakesTheMatchFirst) {
  ProjectionInput in = base_input("2026-01-01", "2026-12-31", 1965);
  in.annual_basic_pay_cents = 300'000'000;
  // 1 % of 300,000,000 is 3,000,000: 2,450,000 regular plus 550,000 of the 1,125,000 catch-up
  // allowed at 61. The wish is met in full, so the match before the cut is the full 3,000,000.
  in.employee_contribution_fraction = 0.01;
  const ProjectionResult r = compute_balance_projection(in);
  ASSERT_EQ(r.years.size(), 1u);
  const ProjectionYear& y = r.years[0];
  // 2,450,000 regular + 3,000,000 automatic + 3,000,000 match is 1,250,000 over 7,200,000;
  // the 550,000 of catch-up is outside the limit.
  EXPECT_EQ(c(y.total_annual_additions_cents), 7'200'000 + 550'000);
  EXPECT_EQ(c(y.employee_contribution_cents), 3'000'000);
  EXPECT_EQ(c(y.agency_automatic_cents), 3'000'000);
  EXPECT_EQ(c(y.agency_match_cents), 3'000'000 - 1'250'000);
  const ProjectionWarning* w = find_flag(r, ProjectionFlag::hit_annual_additions_limit);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->year, 2026);
}

TEST(TspBalanceProjection, PayScheduleAndSeparation) {
  ProjectionInput in = base_input("2026-01-01", "2029-12-31", 1980);
  // The schedule takes the place of the basic pay: 5 % of 5,000,000 is 250,000, where the
  // 10,000,000 from base_input would have given 500,000.
  in.salary_schedule_cents = std::vector<Money>{5'000'000, 6'000'000};
  const ProjectionResult r = compute_balance_projection(in);
  ASSERT_EQ(r.years.size(), 4u);
  const int64_t expected[] = {250'000, 300'000, 300'000, 300'000};  // the last element repeats
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(c(r.years[i].employee_contribution_cents), expected[i]) << i;

  ProjectionInput sep = base_input("2026-01-01", "2029-12-31", 1980);
  sep.current_balance_cents = 1'000'000;
  // Separation in mid-2027 leaves contributions in row 1, while rows 2 and 3 (2028 and 2029) have
  // growth alone.
  sep.separation_date = "2027-06-30";
  const ProjectionResult s = compute_balance_projection(sep);
  ASSERT_EQ(s.years.size(), 4u);
  EXPECT_GT(c(s.years[1].total_annual_additions_cents), 0);
  for (std::size_t i = 2; i < 4; ++i) {
    const ProjectionYear& y = s.years[i];
    EXPECT_GT(c(y.growth_cents), 0);
    EXPECT_EQ(c(y.employee_contribution_cents), 0);
    EXPECT_EQ(c(y.agency_automatic_cents), 0);
    EXPECT_EQ(c(y.agency_match_cents), 0);
    EXPECT_EQ(c(y.total_annual_additions_cents), 0);
    // The service shown in a row goes on counting after the separation: 12 and 13 here, though the
    // member left in 2027.
    EXPECT_EQ(y.years_of_service_at_year_start, 10.0 + static_cast<double>(i));
    EXPECT_EQ(c(y.end_balance_cents), c(y.begin_balance_cents + y.growth_cents));
  }
}

TEST(TspBalanceProjection, Vesting) {
  ProjectionInput long_way = base_input("2026-01-01", "2031-12-31", 1980);
  // Service is 1 year in 2026 and 2 in 2027, both short of the 3 needed, yet the note appears
  // once, with the first year. By the end the member is vested, so nothing is held back.
  long_way.current_years_of_service = 1;
  const ProjectionResult r = compute_balance_projection(long_way);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].code, ProjectionFlag::automatic_1pct_unvested);
  EXPECT_EQ(r.warnings[0].year, 2026);
  EXPECT_EQ(c(r.unvested_cents), 0);
  EXPECT_EQ(c(r.vested_cents), c(r.projected_balance_cents));

  ProjectionInput short_way = base_input("2026-01-01", "2026-12-31", 1980);
  // Half a year of service is still short of 3 years when the projection ends, so the year's
  // automatic 1 % (100,000) is unvested. The match and the member's own money stay vested.
  short_way.current_years_of_service = 0.5;
  const ProjectionResult s = compute_balance_projection(short_way);
  ASSERT_EQ(s.years.size(), 1u);
  EXPECT_EQ(c(s.unvested_cents), c(s.years[0].agency_automatic_cents));
  EXPECT_EQ(c(s.unvested_cents), 100'000);
  EXPECT_EQ(c(s.vested_cents), c(s.projected_balance_cents - s.unvested_cents));

  // BRS before month 25: no match and the automatic 1 % unvested, each flagged once.
  ProjectionInput brs = base_input("2026-01-01", "2027-12-31", 1980);
  brs.system = TspSystem::brs;
  // Service at the start of the year decides the match: 1.5 years gives none for 2026, 2.5 gives
  // the full 4 % of 10,000,000 for 2027.
  brs.current_years_of_service = 1.5;
  const ProjectionResult b = compute_balance_projection(brs);
  ASSERT_EQ(b.years.size(), 2u);
  EXPECT_EQ(c(b.years[0].agency_match_cents), 0);
  EXPECT_EQ(c(b.years[1].agency_match_cents), 400'000);
  ASSERT_EQ(b.warnings.size(), 2u);
  EXPECT_EQ(b.warnings[0].code, ProjectionFlag::automatic_1pct_unvested);
  EXPECT_EQ(b.warnings[1].code, ProjectionFlag::brs_match_blocked_pre_month25);
  EXPECT_EQ(b.warnings[1].year, 2026);
  EXPECT_EQ(c(b.unvested_cents), 0);  // 1.5 + 1 years reaches the 2-year vesting
}

TEST(TspBalanceProjection, ReturnsByAllocationAndMode) {
  ProjectionInput lfund = base_input("2026-01-01", "2027-12-31", 1980);
  lfund.allocation_g = 0;
  lfund.allocation_l_funds = {{LFund::l2050, 1.0}};
  const ProjectionResult l = compute_balance_projection(lfund);
  ASSERT_FALSE(l.warnings.empty());
  EXPECT_EQ(l.warnings[0].code, ProjectionFlag::lfund_glide_approximation);
  // The glide note concerns the whole projection, so it has no year, and it comes before notes
  // tied to a year.
  EXPECT_FALSE(l.warnings[0].year.has_value());
  EXPECT_DOUBLE_EQ(l.years[0].weighted_return, l_fund_historical_return(LFund::l2050));

  ProjectionInput full = base_input("2026-01-01", "2026-12-31", 1980);
  full.allocation_g = 0;
  full.allocation_c = 1.0;
  ProjectionInput half = full;
  // Allocations are not scaled up to 1: half the money in C and the rest nowhere earns half the
  // return.
  half.allocation_c = 0.5;
  EXPECT_DOUBLE_EQ(compute_balance_projection(half).years[0].weighted_return * 2,
                   compute_balance_projection(full).years[0].weighted_return);

  ProjectionInput conservative = base_input("2026-01-01", "2028-12-31", 1980);
  // The conservative mode takes 2 points off the rate of G: 2.5 % becomes 0.5 %, in each year and
  // so in the average.
  conservative.return_mode = ProjectionReturnMode::conservative;
  const ProjectionResult g = compute_balance_projection(conservative);
  for (const ProjectionYear& y : g.years) EXPECT_DOUBLE_EQ(y.weighted_return, 0.005);
  EXPECT_DOUBLE_EQ(g.average_weighted_return, 0.005);
}

// A projection made in December counts what is left of the year, not a whole year's
// contributions and growth on today's balance. $100,000 pay, 5 % employee, FERS (1 %
// automatic + 4 % match = 5 %), $10,000 in G at 2.5 %.
TEST(TspBalanceProjection, TheFirstYearCountsFromTheAsOfDay) {
  struct Case {
    const char* as_of;
    int64_t employee, agency, growth;  // cents, the first year
  } cases[] = {
      {"2026-01-01", 500'000, 500'000, 25'000},  // the whole year
      // 15 of 365 days (17-31 Dec): 5 % x 15/365 = 0.2055 %; 2.5 % x 15/365 = 0.1027 %.
      {"2026-12-17", 20'548, 20'548, 1'027},
      {"2026-12-31", 1'370, 1'370, 68},  // 1 of 365 days: 0.0137 % of pay; 0.0068 % growth
      // 2024 is a leap year: 1 Jul - 31 Dec is 184 of 366 days (50.2732 %).
      {"2024-07-01", 251'366, 251'366, 12'568},
  };
  for (const auto& k : cases) {
    ProjectionInput in = base_input(k.as_of, std::string(k.as_of).substr(0, 4) + "-12-31", 1980);
    in.current_balance_cents = 1'000'000;
    const ProjectionResult r = compute_balance_projection(in);
    ASSERT_EQ(r.years.size(), 1u) << k.as_of;
    const ProjectionYear& y = r.years[0];
    EXPECT_EQ(c(y.employee_contribution_cents), k.employee) << k.as_of;
    EXPECT_EQ(c(y.agency_total_cents), k.agency) << k.as_of;
    EXPECT_EQ(c(y.growth_cents), k.growth) << k.as_of;
    // The split into Traditional and Roth, and the one into automatic and match below, must add up
    // to the totals to the cent even when a part year forces rounding.
    EXPECT_EQ(c(y.employee_contribution_traditional_cents + y.employee_contribution_roth_cents), k.employee) << k.as_of;
    EXPECT_EQ(c(y.agency_automatic_cents + y.agency_match_cents), k.agency) << k.as_of;
    EXPECT_EQ(c(y.end_balance_cents), 1'000'000 + k.growth + k.employee + k.agency) << k.as_of;
  }
}

// Agency contributions are paid only to FERS and BRS members (5 U.S.C. § 8432(c)): a
// CSRS member's projection carries his own deferral and nothing else.
TEST(TspBalanceProjection, NoAgencyMoneyForCsrsMembers) {
  ProjectionInput in = base_input("2026-01-01", "2027-12-31", 1960);
  in.current_years_of_service = 1;  // FERS would still be vesting its 1 %
  // Switching off the agency money must also silence the vesting note, which one year of service
  // would otherwise bring, as there is no automatic 1 % left to vest.
  in.agency_contributions = false;
  const ProjectionResult r = compute_balance_projection(in);
  ASSERT_EQ(r.years.size(), 2u);
  for (const auto& y : r.years) {
    EXPECT_EQ(c(y.agency_total_cents), 0) << y.year;
    EXPECT_EQ(c(y.employee_contribution_cents), 500'000) << y.year;  // 5 % of $100,000
  }
  EXPECT_EQ(c(r.unvested_cents), 0);
  EXPECT_FALSE(has_flag(r, ProjectionFlag::automatic_1pct_unvested));
  // The retirement system arrives as text in several spellings, with an underscore or a space;
  // both forms of the CSRS offset must be recognised.
  for (const char* text : {"CSRS", "CSRS_OFFSET", "CSRS Offset", "FSRDS"}) EXPECT_TRUE(no_agency_contributions(text)) << text;
  for (const char* text : {"FERS", "FERS_FRAE", "FSPS", "BRS"}) EXPECT_FALSE(no_agency_contributions(text)) << text;
}
