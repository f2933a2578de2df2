/*
 * Pins the yearly rows of compute_balance_projection to the cent, along with the warnings, their
 * years and citations, and the parsing of the year in a date. Most tests start from years_input, a
 * plain full year that raises no warning, and change the fields their rule reads, so a flag or a
 * changed amount comes from those fields. Tables of cases cover the contribution limits, the
 * match, the Roth catch-up rule and part years. WeightedReturn reads just the rate of the first
 * row, and DateYearPrefix calls the parser directly without a projection.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/log.hpp"
#include "services/calculations/tsp/projection.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations::tsp;

namespace {

// FERS, 4 years of service, all in G, 5 % on 100,000 dollars, the whole of 2026.
ProjectionInput years_input() {
  // The pay growth rate is left at its default, which the tests rely on: the second year's pay
  // comes out as 10,300,000, so the default is 3 %. Changing that default changes the expected
  // figures of the tests that span several years.
  ProjectionInput in;
  in.as_of_date = "2026-01-01";
  in.birth_date = "1980-06-01";
  in.retirement_date = "2026-12-31";
  in.current_balance_cents = 10'000'000;
  in.allocation_g = 1.0;
  in.annual_basic_pay_cents = 10'000'000;
  in.current_years_of_service = 4;
  in.employee_contribution_fraction = 0.05;
  in.roth_fraction = 0;
  return in;
}

// The year is written without padding, so it needs four digits to make a date whose first four
// characters can be read back as the year.
std::string year_text(int year, const char* rest = "-06-30") { return std::to_string(year) + rest; }

const ProjectionWarning* find_warning(const ProjectionResult& r, ProjectionFlag flag) {
  for (const auto& w : r.warnings)
    if (w.code == flag) return &w;
  return nullptr;
}

}  // namespace

TEST(BalanceProjection, OneYearInFull) {
  const ProjectionResult r = compute_balance_projection(years_input());
  ASSERT_EQ(r.years.size(), 1u);
  const ProjectionYear& y = r.years[0];
  EXPECT_EQ(y.year, 2026);
  EXPECT_EQ(y.age_at_year_end, 46);
  EXPECT_EQ(y.years_of_service_at_year_start, 4.0);
  EXPECT_EQ(y.begin_balance_cents, 10'000'000);
  EXPECT_EQ(y.weighted_return, 0.025);
  // Growth is earned on the opening balance alone: 10,000,000 x 2.5 %. The year's contributions
  // are added without growth, so the end balance is 10,000,000 + 250,000 + 500,000 + 500,000.
  EXPECT_EQ(y.growth_cents, 250'000);
  EXPECT_EQ(y.employee_contribution_cents, 500'000);
  EXPECT_EQ(y.employee_contribution_traditional_cents, 500'000);
  EXPECT_EQ(y.employee_contribution_roth_cents, 0);
  EXPECT_EQ(y.agency_automatic_cents, 100'000);
  EXPECT_EQ(y.agency_match_cents, 400'000);
  EXPECT_EQ(y.agency_total_cents, 500'000);
  EXPECT_EQ(y.total_annual_additions_cents, 1'000'000);
  EXPECT_EQ(y.end_balance_cents, 11'250'000);
  EXPECT_EQ(r.projected_balance_cents, 11'250'000);
  EXPECT_EQ(r.vested_cents, 11'250'000);
  EXPECT_EQ(r.unvested_cents, 0);
  EXPECT_EQ(r.average_weighted_return, 0.025);
  // Four years of service are past the 3-year vesting, the deferral is far below its limit and no
  // L fund is held, so nothing is left to warn about.
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(r.warning_language, kProjectionDisclaimer);
}

TEST(BalanceProjection, LaterYearsCarryBalanceAndGrowPay) {
  ProjectionInput in = years_input();
  in.retirement_date = "2027-12-31";
  const ProjectionResult r = compute_balance_projection(in);
  ASSERT_EQ(r.years.size(), 2u);
  const ProjectionYear& y = r.years[1];
  // The second year opens with the first year's end balance. Growth is 11,250,000 x 2.5 % =
  // 281,250, and employee and agency each add 515,000, which gives 12,561,250.
  EXPECT_EQ(y.begin_balance_cents, 11'250'000);
  EXPECT_EQ(y.years_of_service_at_year_start, 5.0);
  EXPECT_EQ(y.growth_cents, 281'250);
  EXPECT_EQ(y.employee_contribution_cents, 515'000);  // pay 10,300,000
  EXPECT_EQ(y.agency_automatic_cents, 103'000);
  EXPECT_EQ(y.agency_match_cents, 412'000);
  EXPECT_EQ(y.end_balance_cents, 12'561'250);
  EXPECT_EQ(r.projected_balance_cents, 12'561'250);

  // An explicit rate of zero must be taken as flat pay and not be mistaken for an unset rate: the
  // automatic 1 % stays at 100,000.
  in.annual_contribution_growth_rate = 0.0;
  EXPECT_EQ(compute_balance_projection(in).years[1].agency_automatic_cents, 100'000);
}

// The retirement year ends on the retirement day: growth and contributions after it are
// not credited (the as-of year likewise starts on the as-of day).
TEST(BalanceProjection, TheRetirementYearEndsOnTheRetirementDay) {
  struct Case {
    const char* name;
    const char* as_of;
    const char* retirement;
    std::size_t rows;
    Money growth, employee, match, end;
  };
  // The 126,028 in the second row fits a day fraction that is also taken to the millionth: 92/365
  // becomes 0.252055, and 500,000 × 0.252055 = 126,027.5 goes to the even cent. The exact fraction
  // would give 126,027.
  const Case cases[] = {
      // 11,250,000 at the start of 2027; 90 of 365 days: pay 10,300,000 × 5 % × 90/365, growth
      // at 2.5 % × 90/365 taken to the millionth (0.006164).
      {"next March", "2026-01-01", "2027-03-31", 2, 69'345, 126'986, 101'589, 11'573'317},
      // 92 days of 2026, both ends in the one year.
      {"within the as-of year", "2026-07-01", "2026-09-30", 1, 63'010, 126'028, 100'822, 10'315'066},
      {"the last day of the year", "2026-01-01", "2027-12-31", 2, 281'250, 515'000, 412'000, 12'561'250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectionInput in = years_input();
    in.as_of_date = c.as_of;
    in.retirement_date = c.retirement;
    const ProjectionResult r = compute_balance_projection(in);
    ASSERT_EQ(r.years.size(), c.rows);
    const ProjectionYear& y = r.years.back();
    EXPECT_EQ(y.growth_cents, c.growth);
    EXPECT_EQ(y.employee_contribution_cents, c.employee);
    EXPECT_EQ(y.agency_match_cents, c.match);
    // At a 5 % deferral the automatic 1 % and the 4 % match together equal the member's own
    // contribution, so one expected figure serves both, in part years too.
    EXPECT_EQ(y.agency_total_cents, c.employee);
    EXPECT_EQ(y.end_balance_cents, c.end);
    EXPECT_EQ(r.projected_balance_cents, c.end);
  }
}

TEST(BalanceProjection, RetirementBeforeAsOfProjectsNothing) {
  ProjectionInput in = years_input();
  in.retirement_date = "2025-12-31";
  // An L fund normally brings the glide note. Setting one here proves that the check of the dates
  // comes before any warning is collected.
  in.allocation_l_funds[LFund::l2050] = 1.0;  // no warning either
  const ProjectionResult r = compute_balance_projection(in);
  EXPECT_TRUE(r.years.empty());
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(r.projected_balance_cents, 10'000'000);
  EXPECT_EQ(r.vested_cents, 10'000'000);
  EXPECT_EQ(r.unvested_cents, 0);
  // With no rows there is nothing to average; the result must be 0 and not the outcome of a
  // division by zero.
  EXPECT_EQ(r.average_weighted_return, 0.0);
  EXPECT_EQ(r.warning_language, kRetirementBeforeAsOf);
}

TEST(BalanceProjection, YearsAfterSeparationOnlyGrow) {
  ProjectionInput in = years_input();
  in.separation_date = "2027-06-30";
  in.retirement_date = "2029-12-31";
  const ProjectionResult r = compute_balance_projection(in);
  ASSERT_EQ(r.years.size(), 4u);
  EXPECT_GT(r.years[1].total_annual_additions_cents, 0);
  for (std::size_t i = 2; i < 4; ++i) {
    const ProjectionYear& y = r.years[i];
    // Service in the rows keeps rising after the separation, to 6 and 7 here. Vesting does not
    // follow it, but uses the service reached at the separation.
    EXPECT_EQ(y.years_of_service_at_year_start, 4.0 + static_cast<double>(i));
    EXPECT_GT(y.growth_cents, 0);
    EXPECT_EQ(y.employee_contribution_cents, 0);
    EXPECT_EQ(y.agency_total_cents, 0);
    EXPECT_EQ(y.total_annual_additions_cents, 0);
    EXPECT_EQ(y.end_balance_cents, y.begin_balance_cents + y.growth_cents);
  }
  EXPECT_TRUE(r.warnings.empty());  // 5 years at separation: vested
}

// Desired deferral 50,000,000 on 100,000,000 of pay: the 402(g) limit with the catch-up
// of the age. The cap is reached early in the year and the match stops with the
// deferrals: 4,000,000 for the year × employee ÷ desired. None of these reach § 415(c).
TEST(BalanceProjection, ElectiveLimitsCatchupAndAnnualAdditions) {
  struct Case {
    int year, age;
    Money employee, match, additions;
    bool additions_flag;
  };
  // First row: the full match of 4,000,000 × 2,450,000 ÷ 50,000,000 gives 196,000, and the
  // additions are 2,450,000 + 1,000,000 + 196,000 = 3,646,000. Ages 61 and 62 get the larger
  // catch-up of 1,125,000; at 64 it is back to 800,000.
  const Case cases[] = {
      {2026, 49, 2'450'000, 196'000, 3'646'000, false},
      {2026, 50, 3'250'000, 260'000, 4'510'000, false},
      {2026, 61, 3'575'000, 286'000, 4'861'000, false},
      {2026, 64, 3'250'000, 260'000, 4'510'000, false},
      {2025, 61, 3'475'000, 278'000, 4'753'000, false},
      {2024, 55, 3'050'000, 244'000, 4'294'000, false},
      // After the last table year its limits stay in force.
      {2027, 50, 3'250'000, 260'000, 4'510'000, false},
      {2040, 62, 3'575'000, 286'000, 4'861'000, false},
      // Before the tables: the 402(g) fallback.
      {2023, 50, 3'250'000, 260'000, 4'510'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.year << " age " << c.age);
    ProjectionInput in = years_input();
    in.as_of_date = year_text(c.year, "-01-01");
    in.retirement_date = year_text(c.year, "-12-31");
    // A birthday on 1 March lies within the projected year, so the member reaches exactly the age
    // of the case by its end.
    in.birth_date = year_text(c.year - c.age, "-03-01");
    in.annual_basic_pay_cents = 100'000'000;
    in.employee_contribution_fraction = 0.5;
    const ProjectionResult r = compute_balance_projection(in);
    ASSERT_EQ(r.years.size(), 1u);
    const ProjectionYear& y = r.years[0];
    EXPECT_EQ(y.employee_contribution_cents, c.employee);
    EXPECT_EQ(y.agency_automatic_cents, 1'000'000);
    EXPECT_EQ(y.agency_match_cents, c.match);
    EXPECT_EQ(y.total_annual_additions_cents, c.additions);

    // The deferral limit is expected as the very first warning. That works because four years of
    // service and a balance in G bring no earlier note.
    ASSERT_FALSE(r.warnings.empty());
    const ProjectionWarning& first = r.warnings[0];
    EXPECT_EQ(first.code, ProjectionFlag::hit_elective_deferral_limit);
    EXPECT_EQ(first.year, c.year);
    ASSERT_TRUE(first.citation);
    EXPECT_EQ(first.citation->statute, "IRC \u00a7 402(g)");
    const ProjectionWarning* cap = find_warning(r, ProjectionFlag::hit_annual_additions_limit);
    EXPECT_EQ(cap != nullptr, c.additions_flag);
    if (cap) {
      EXPECT_EQ(cap->year, c.year);
      EXPECT_NE(cap->message.find("reached in " + std::to_string(c.year) + "."), std::string::npos) << cap->message;
    }
  }
}

// The match is paid per pay period on that period's deferral: once the deferrals stop
// at the cap, so does the match. 20,000,000 of pay, age 46 in 2026 unless given.
TEST(BalanceProjection, MatchStopsWithTheDeferralsAtTheCap) {
  struct Case {
    double fraction;
    const char* birth;
    Money employee, match;
  } cases[] = {
      {0.05, "1980-06-01", 1'000'000, 800'000},
      {0.1225, "1980-06-01", 2'450'000, 800'000},  // reaches the cap with the last pay period
      {0.20, "1980-06-01", 2'450'000, 490'000},    // capped after 61.25 % of the year
      {0.50, "1980-06-01", 2'450'000, 196'000},
      {0.20, "1970-06-01", 3'250'000, 650'000},    // age 56: the catch-up carries on after 402(g)
  };
  // A 20 % deferral would be 4,000,000. The cap of 2,450,000 is 61.25 % of that, so the match is
  // 800,000 × 0.6125 = 490,000. At age 56 the limit is 3,250,000, or 81.25 %, and the match
  // 650,000.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fraction << " " << c.birth);
    ProjectionInput in = years_input();
    in.annual_basic_pay_cents = 20'000'000;
    in.employee_contribution_fraction = c.fraction;
    in.birth_date = c.birth;
    // The row is copied because the result is a temporary that ends with this statement; a
    // reference into its years would be left dangling.
    const ProjectionYear y = compute_balance_projection(in).years[0];
    EXPECT_EQ(y.employee_contribution_cents, c.employee);
    EXPECT_EQ(y.agency_automatic_cents, 200'000);
    EXPECT_EQ(y.agency_match_cents, c.match);
    // The automatic 1 % depends on pay and not on deferrals, so it stays at 200,000 in all rows,
    // including those where the match is cut.
    EXPECT_EQ(y.total_annual_additions_cents, c.employee + 200'000 + c.match);
  }
}

// § 415(c) counts the regular deferral and the agency money, not the catch-up: the
// excess comes off the match, then the automatic 1 %, and the catch-up rides on top.
TEST(BalanceProjection, AnnualAdditionsTakeBackOrder) {
  struct Case {
    const char* name;
    Money pay;
    double fraction;
    const char* birth;
    Money employee, roth, automatic, match, additions;
  } cases[] = {
      {"under 50: the match is cut to the limit", 300'000'000, 0.01, "1980-06-01", 2'450'000, 1'225'000, 3'000'000,
       1'750'000, 7'200'000},
      {"61 with 550,000 of catch-up above the limit", 300'000'000, 0.01, "1965-06-01", 3'000'000, 1'500'000,
       3'000'000, 1'750'000, 7'750'000},
      {"the match alone is not enough: the automatic 1 % goes next", 500'000'000, 0.05, "1970-01-01", 3'250'000,
       1'625'000, 4'750'000, 0, 8'000'000},
      {"the automatic 1 % alone exceeds the limit", 2'000'000'000, 0.05, "1970-01-01", 3'250'000, 1'625'000,
       4'750'000, 0, 8'000'000},
  };
  // Third row: 2,450,000 regular + 5,000,000 automatic + 2,600,000 match is 10,050,000, which is
  // 2,850,000 over the limit of 7,200,000. The match gives up all its 2,600,000 and the automatic
  // part the other 250,000, leaving 4,750,000. The 800,000 of catch-up then brings the additions
  // to 8,000,000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectionInput in = years_input();
    in.annual_basic_pay_cents = c.pay;
    in.employee_contribution_fraction = c.fraction;
    // The cut must not touch the member's own money: half of the full deferral is still Roth, for
    // example 1,625,000 of 3,250,000.
    in.roth_fraction = 0.5;
    in.birth_date = c.birth;
    const ProjectionResult r = compute_balance_projection(in);
    const ProjectionYear& y = r.years[0];
    EXPECT_EQ(y.employee_contribution_cents, c.employee);
    EXPECT_EQ(y.employee_contribution_roth_cents, c.roth);
    EXPECT_EQ(y.agency_automatic_cents, c.automatic);
    EXPECT_EQ(y.agency_match_cents, c.match);
    EXPECT_EQ(y.total_annual_additions_cents, c.additions);
    EXPECT_NE(find_warning(r, ProjectionFlag::hit_annual_additions_limit), nullptr);
  }
}

TEST(BalanceProjection, RothCatchupMandate) {
  struct Case {
    int year;
    std::optional<Money> fica;
    bool mandate;
    Money roth, traditional;
  };
  // Age 55, pay 100,000,000 at 50 %, a quarter Roth.
  const Case cases[] = {
      {2026, 15'000'000, false, 812'500, 2'437'500},
      {2026, 15'000'001, true, 1'412'500, 1'837'500},
      {2026, std::nullopt, false, 812'500, 2'437'500},
      {2025, 15'000'001, false, 775'000, 2'325'000},
      // The mandate is permanent law: every year from 2026 on.
      {2027, 15'000'001, true, 1'412'500, 1'837'500},
      {2031, 90'000'000, true, 1'412'500, 1'837'500},
  };
  for (const auto& c : cases) {
    // The trace prints -1 for a case without wages, so it can be told from wages of zero.
    SCOPED_TRACE(::testing::Message() << c.year << " fica " << (c.fica ? static_cast<int64_t>(*c.fica) : -1));
    ProjectionInput in = years_input();
    in.as_of_date = year_text(c.year, "-01-01");
    in.retirement_date = year_text(c.year, "-12-31");
    in.birth_date = year_text(c.year - 55, "-01-01");
    in.annual_basic_pay_cents = 100'000'000;
    in.employee_contribution_fraction = 0.5;
    in.roth_fraction = 0.25;
    in.prior_year_fica_wages_cents = c.fica;
    const ProjectionResult r = compute_balance_projection(in);
    const ProjectionYear& y = r.years[0];
    EXPECT_EQ(y.employee_contribution_roth_cents, c.roth);
    EXPECT_EQ(y.employee_contribution_traditional_cents, c.traditional);
    const ProjectionWarning* w = find_warning(r, ProjectionFlag::roth_catchup_mandate_triggered);
    ASSERT_EQ(w != nullptr, c.mandate);
    if (w) {
      EXPECT_EQ(w->year, c.year);
      // The message must name the year of the projection, not a fixed 2026; the rows for 2027 and
      // 2031 would show the difference.
      EXPECT_NE(w->message.find("applies starting " + std::to_string(c.year) + "."), std::string::npos);
      ASSERT_TRUE(w->citation);
      EXPECT_EQ(w->citation->statute, "SECURE 2.0 Act of 2022 \u00a7 603 (P.L. 117-328); IRC \u00a7 414(v)(7)");
    }
  }
}

TEST(BalanceProjection, MandateWarningCarriesTheFirstYear) {
  ProjectionInput in = years_input();
  in.as_of_date = "2025-01-01";
  in.retirement_date = "2028-12-31";
  in.birth_date = "1970-01-01";
  in.annual_basic_pay_cents = 100'000'000;
  in.employee_contribution_fraction = 0.5;
  // The one wage figure serves all projected years. It is above the 15,000,000 threshold, so the
  // mandate holds from 2026 to 2028 and could be reported three times.
  in.prior_year_fica_wages_cents = 20'000'000;
  const ProjectionResult r = compute_balance_projection(in);
  int mandates = 0;
  for (const auto& w : r.warnings) mandates += w.code == ProjectionFlag::roth_catchup_mandate_triggered;
  EXPECT_EQ(mandates, 1);
  // Each flag keeps the first year it applies to: the deferral limit is already reached in 2025,
  // the mandate starts a year later.
  EXPECT_EQ(find_warning(r, ProjectionFlag::roth_catchup_mandate_triggered)->year, 2026);
  EXPECT_EQ(find_warning(r, ProjectionFlag::hit_elective_deferral_limit)->year, 2025);
}

TEST(BalanceProjection, VestingOfTheAutomaticContribution) {
  {
    // 1 year of service, 5 to go: the note once, in the first year; vested at the end.
    ProjectionInput in = years_input();
    in.current_years_of_service = 1;
    in.retirement_date = "2031-12-31";
    const ProjectionResult r = compute_balance_projection(in);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].code, ProjectionFlag::automatic_1pct_unvested);
    EXPECT_EQ(r.warnings[0].year, 2026);
    // The message gives the service at the start of the first year, with two decimals.
    EXPECT_NE(r.warnings[0].message.find("FERS automatic 1% vests at 3 years of service. At current YOS 1.00"),
              std::string::npos);
    ASSERT_TRUE(r.warnings[0].citation);
    EXPECT_EQ(r.warnings[0].citation->opm_handbook, "CSRS/FERS Handbook Chapter 80");
    EXPECT_EQ(r.unvested_cents, 0);
    EXPECT_EQ(r.vested_cents, r.projected_balance_cents);
  }
  {
    // Half a year and retirement this year: that year's automatic 1 % is unvested.
    ProjectionInput in = years_input();
    in.current_years_of_service = 0.5;
    const ProjectionResult r = compute_balance_projection(in);
    EXPECT_EQ(r.unvested_cents, 100'000);
    EXPECT_EQ(r.vested_cents, r.projected_balance_cents - 100'000);
    // Money is unvested here too, but no separation date was given, so the separation flag must
    // stay away.
    EXPECT_EQ(find_warning(r, ProjectionFlag::separation_before_vesting), nullptr);
  }
  {
    // Leaving after 2 years with retirement far off: service counts to the separation,
    // so the automatic contributions are forfeited.
    ProjectionInput in = years_input();
    in.current_years_of_service = 1;
    // Service is the starting value plus the years passed: 1 + (2027 - 2026) = 2, short of 3.
    // Counting on to the retirement in 2036 would wrongly make the member vested.
    in.separation_date = "2027-08-01";
    in.retirement_date = "2036-12-31";
    const ProjectionResult r = compute_balance_projection(in);
    const ProjectionWarning* w = find_warning(r, ProjectionFlag::separation_before_vesting);
    ASSERT_NE(w, nullptr);
    // The flag carries the as-of year, 2026, although the separation is in 2027.
    EXPECT_EQ(w->year, 2026);
    EXPECT_FALSE(w->citation);
    // 2027's automatic 1 % runs to the separation day: 103,000 × 213 ÷ 365.
    EXPECT_EQ(r.unvested_cents, 100'000 + 60'106);
    EXPECT_EQ(r.vested_cents, r.projected_balance_cents - 160'106);

    in.separation_date = "2028-08-01";  // 3 years at separation
    const ProjectionResult vested = compute_balance_projection(in);
    EXPECT_EQ(find_warning(vested, ProjectionFlag::separation_before_vesting), nullptr);
    EXPECT_EQ(vested.unvested_cents, 0);
  }
  {
    // BRS at 1.5 years: no match yet, and the 1 % vests at 2.
    ProjectionInput in = years_input();
    in.system = TspSystem::brs;
    // Separation falls in the as-of year, so no year is added and service stays at 1.5, below the
    // 2 years BRS asks for. That year's 1 % of 10,000,000 is therefore unvested.
    in.current_years_of_service = 1.5;
    in.separation_date = "2026-12-31";
    in.retirement_date = "2030-12-31";
    const ProjectionResult r = compute_balance_projection(in);
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0].code, ProjectionFlag::automatic_1pct_unvested);
    EXPECT_EQ(r.warnings[1].code, ProjectionFlag::brs_match_blocked_pre_month25);
    EXPECT_EQ(r.warnings[1].citation->agency, "DoD / FRTIB");
    EXPECT_EQ(r.years[0].agency_match_cents, 0);
    EXPECT_EQ(r.unvested_cents, 100'000);
  }
}

TEST(BalanceProjection, LifecycleFundNoteComesFirstWithoutYear) {
  ProjectionInput in = years_input();
  in.allocation_g = 0;
  in.allocation_l_funds[LFund::l2050] = 1.0;
  // One year of service adds a vesting note, so that there is a second warning to test the order
  // against.
  in.current_years_of_service = 1;
  const ProjectionResult r = compute_balance_projection(in);
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0].code, ProjectionFlag::lfund_glide_approximation);
  EXPECT_FALSE(r.warnings[0].year);
  EXPECT_FALSE(r.warnings[0].citation);
  EXPECT_EQ(r.years[0].weighted_return, l_fund_historical_return(LFund::l2050));
}

TEST(BalanceProjection, ShortScheduleRepeatsItsLastYear) {
  ProjectionInput in = years_input();
  in.retirement_date = "2029-12-31";
  in.salary_schedule_cents = std::vector<Money>{5'000'000, 6'000'000};
  const ProjectionResult r = compute_balance_projection(in);
  ASSERT_EQ(r.years.size(), 4u);
  // The automatic 1 % mirrors the pay used: 5,000,000, then 6,000,000 for the second year and each
  // one after it. The default growth is not applied to the repeated element.
  const Money expected[] = {50'000, 60'000, 60'000, 60'000};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.years[i].agency_automatic_cents, expected[i]) << i;

  // An empty schedule is flat growth.
  in.salary_schedule_cents = std::vector<Money>{};
  ProjectionInput flat = in;
  flat.salary_schedule_cents.reset();
  // The whole results are compared, rows and warnings alike, so an empty schedule may not differ
  // from an absent one anywhere.
  EXPECT_TRUE(compute_balance_projection(in) == compute_balance_projection(flat));
}

TEST(BalanceProjection, BirthYearZeroMakesAgesZero) {
  ProjectionInput in = years_input();
  // No year can be read from this text. The age must then be 0, and not 2026 as a birth year of
  // zero would give, and the projection still runs.
  in.birth_date = "n/a";
  EXPECT_EQ(compute_balance_projection(in).years[0].age_at_year_end, 0);
}

TEST(WeightedReturn, RatesByMode) {
  // Returns the first year's rate for an input adjusted by the given function. G is cleared first,
  // since years_input puts everything there and its 2.5 % would otherwise mix into the other
  // funds.
  auto rate = [](auto change) {
    ProjectionInput in = years_input();
    in.allocation_g = 0;
    change(in);
    return compute_balance_projection(in).years[0].weighted_return;
  };
  EXPECT_EQ(rate([](ProjectionInput& in) { in.allocation_g = 1; }), 0.025);
  EXPECT_EQ(rate([](ProjectionInput& in) {
              in.allocation_g = 1;
              in.return_mode = ProjectionReturnMode::conservative;
            }),
            0.005);
  EXPECT_DOUBLE_EQ(rate([](ProjectionInput& in) { in.allocation_c = in.allocation_s = 0.25; }),
                   rate([](ProjectionInput& in) { in.allocation_c = in.allocation_s = 0.5; }) / 2);
  // A negative allocation must give a rate of 0, not a negative return.
  EXPECT_EQ(rate([](ProjectionInput& in) { in.allocation_i = -1; }), 0.0);

  // User-specified rates replace the historical ones fund by fund; none: historical.
  EXPECT_EQ(rate([](ProjectionInput& in) {
              in.allocation_c = 1;
              in.return_mode = ProjectionReturnMode::user_specified;
            }),
            0.103);
  // C uses its override of -20 %, which may be negative, while G has none and keeps 2.5 %: 0.0125
  // - 0.1 = -0.0875.
  EXPECT_DOUBLE_EQ(rate([](ProjectionInput& in) {
                     in.allocation_c = 0.5;
                     in.allocation_g = 0.5;
                     in.return_mode = ProjectionReturnMode::user_specified;
                     in.return_overrides = ReturnOverrides{{{CoreFund::c, -0.2}}, {}};
                   }),
                   0.5 * 0.025 - 0.1);
  // Overrides play no part outside the user-specified mode.
  EXPECT_EQ(rate([](ProjectionInput& in) {
              in.allocation_c = 1;
              in.return_overrides = ReturnOverrides{{{CoreFund::c, 0.5}}, {}};
            }),
            0.103);

  const double l2030 = l_fund_historical_return(LFund::l2030);
  // The rate of an L fund is a blend of the core fund rates, with weights that add up to 1. Here
  // it comes to about 6.51 %.
  EXPECT_DOUBLE_EQ(l2030, 0.3881 * 0.025 + 0.0569 * 0.035 + 0.2886 * 0.103 + 0.0721 * 0.10 + 0.1943 * 0.085);
  // The conservative 2 points come off the blend once, leaving about 4.51 %. An override, as in
  // the next check, replaces the blend altogether.
  EXPECT_EQ(rate([](ProjectionInput& in) {
              in.allocation_l_funds[LFund::l2030] = 1;
              in.return_mode = ProjectionReturnMode::conservative;
            }),
            l2030 - 0.02);
  EXPECT_EQ(rate([](ProjectionInput& in) {
              in.allocation_l_funds[LFund::l2030] = 1;
              in.return_mode = ProjectionReturnMode::user_specified;
              in.return_overrides = ReturnOverrides{{}, {{LFund::l2030, 0.07}}};
            }),
            0.07);
}

TEST(DateYearPrefix, FirstFourCharacters) {
  struct Case {
    const char* text;
    std::optional<int32_t> year;
  };
  // Just the first four bytes are read, and a single leading sign may take one of them: \"+123\"
  // is 123. Shorter text, a leading space or any other character among the four gives no year. The
  // last literal is split in two because the digits after it would otherwise be read as part of
  // the hex escape.
  const Case cases[] = {
      {"2031-05-01", 2031}, {"1999", 1999},         {"+123-01-01", 123}, {"-123", -123}, {"0000-01-01", 0},
      {"203", std::nullopt}, {"", std::nullopt},     {"20x1-01-01", std::nullopt},     {" 123", std::nullopt},
      {"++12", std::nullopt}, {"12-3", std::nullopt}, {"\xc3\xa9" "12", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(date_year_prefix(c.text), c.year) << c.text;
}
