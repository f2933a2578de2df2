/*
 * Checks how pay, contribution fraction, years of service and retirement system yield the
 * automatic and matching money, the split into vested and unvested, and the notes that go with it.
 * Amounts are whole cents and are compared exactly; several derived fractions get a tolerance of
 * 1e-12. The notes are compared word for word, so rewording one in the calculation means changing
 * it here too. The rounding that turns a fraction of an amount into cents has its own table at the
 * end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/json.hpp"
#include "services/calculations/tsp/agency_contributions.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations;
using namespace tobrink::services::calculations::tsp;

namespace {

// In cents, so 1% of pay is 100,000 and the full 4% match is 400,000.
constexpr Money kPay = 10'000'000;

// The braces fill the argument struct by position, so pay, fraction, years and system must keep
// this order; the two doubles would swap without a compile error.
AgencyContributions run(double fraction, double yos, TspSystem system = TspSystem::fers, Money pay = kPay) {
  return compute_agency_contributions({pay, fraction, yos, system});
}

}  // namespace

TEST(AgencyContributions, FersAmountsAndVesting) {
  struct Case {
    double fraction, yos;
    Money automatic, match, vested, unvested, missed;
    bool below, note;
  };
  // The first 3% of pay is matched in full and the next 2% at half: at 0.04 that is 3% + 0.5% =
  // 3.5%, or 350,000, with 50,000 missed. A negative fraction earns the same match as zero.
  // Vesting includes exactly 3 years. With NaN the whole match is missed, yet the "below" flag
  // stays false, just as ordered comparisons with NaN are false.
  const Case cases[] = {
      {0.05, 4, 100'000, 400'000, 500'000, 0, 0, false, false},
      {0.04, 4, 100'000, 350'000, 450'000, 0, 50'000, true, false},
      {0.03, 3, 100'000, 300'000, 400'000, 0, 100'000, true, false},
      {0.10, 3, 100'000, 400'000, 500'000, 0, 0, false, false},
      {-0.5, 3, 100'000, 0, 100'000, 0, 400'000, true, false},
      {0.0, 2.9, 100'000, 0, 0, 100'000, 400'000, true, true},
      {std::numeric_limits<double>::quiet_NaN(), 5, 100'000, 0, 100'000, 0, 400'000, false, false},
  };
  for (const auto& c : cases) {
    auto r = run(c.fraction, c.yos);
    SCOPED_TRACE(::testing::Message() << c.fraction << " @ " << c.yos);
    EXPECT_EQ(r.automatic_cents, c.automatic);
    EXPECT_EQ(r.match_cents, c.match);
    EXPECT_EQ(r.total_cents, c.automatic + c.match);
    EXPECT_EQ(r.vested_cents, c.vested);
    EXPECT_EQ(r.unvested_cents, c.unvested);
    EXPECT_EQ(r.missed_match_cents, c.missed);
    EXPECT_EQ(r.below_full_match, c.below);
    EXPECT_EQ(r.vesting_note.has_value(), c.note);
    EXPECT_FALSE(r.brs_match_warning);
    EXPECT_FALSE(r.is_brs);
    EXPECT_EQ(r.max_match_rate, 0.04);
  }
  // A match of 0.035 out of 0.04 is 0.875 of the maximum, and 0.05 - 0.04 leaves 0.01 still to
  // contribute.
  auto four = run(0.04, 4);
  EXPECT_NEAR(four.match_fraction_of_max, 0.875, 1e-12);
  EXPECT_NEAR(four.additional_employee_fraction_for_full_match, 0.01, 1e-12);
  // The gap uses the unclamped fraction.
  EXPECT_NEAR(run(-0.5, 3).additional_employee_fraction_for_full_match, 0.55, 1e-12);
  EXPECT_EQ(run(0.05, 4).additional_employee_fraction_for_full_match, 0.0);

  EXPECT_EQ(*run(0, 2.9).vesting_note,
            "FERS automatic 1% vests at 3 years of service. At current YOS 2.90, the 1% is unvested and will be "
            "forfeited if the participant separates before reaching 3 YOS.");
}

TEST(AgencyContributions, BrsMatchingStartsInMonth25) {
  // At exactly 2.0 years the two thresholds differ: the automatic 1% is already vested, but
  // matching has not begun.
  auto at24 = run(0.05, 2.0, TspSystem::brs);
  EXPECT_EQ(at24.match_cents, 0);
  ASSERT_TRUE(at24.brs_match_warning);
  EXPECT_EQ(*at24.brs_match_warning,
            "BRS matching contributions begin at completion of 2 years of service (month 25). Current YOS 2.00 is "
            "before that threshold; only the automatic 1% contribution accrues until then.");
  // The effective rate still counts: full match rate, nothing "below", all of it missed.
  EXPECT_EQ(at24.missed_match_cents, 400'000);
  EXPECT_EQ(at24.match_fraction_of_max, 1.0);
  EXPECT_FALSE(at24.below_full_match);
  EXPECT_FALSE(at24.vesting_note);  // 2 years vests under BRS
  EXPECT_EQ(at24.vested_cents, 100'000);
  EXPECT_TRUE(at24.is_brs);

  // 2.09 * 12 = 25.08 months, past the first 24, so the full match is paid.
  auto at25 = run(0.05, 2.09, TspSystem::brs);
  EXPECT_EQ(at25.match_cents, 400'000);
  EXPECT_FALSE(at25.brs_match_warning);

  // Below 2 years both texts appear, since neither matching nor vesting has been reached.
  auto early = run(0.05, 1.5, TspSystem::brs);
  EXPECT_TRUE(early.brs_match_warning);
  ASSERT_TRUE(early.vesting_note);
  EXPECT_EQ(*early.vesting_note,
            "BRS automatic 1% vests at 2 years of service. At current YOS 1.50, the 1% is unvested and will be "
            "forfeited if the participant separates before reaching 2 YOS.");
  EXPECT_EQ(early.unvested_cents, 100'000);
  EXPECT_EQ(early.vested_cents, 0);
}

TEST(AgencyContributions, CitationsBySystem) {
  // Comparing the dumped text also pins the key order and shows that the FERS citation has no
  // agency key at all, not a null one.
  EXPECT_EQ(json::dump(to_json(run(0.05, 4).citation)),
            R"j({"statute":"5 U.S.C. § 8432(c); 5 U.S.C. § 8432(g) (vesting)","url":"https://www.law.cornell.edu/uscode/text/5/8432","opmHandbook":"CSRS/FERS Handbook Chapter 80"})j");
  const Citation brs = run(0.05, 4, TspSystem::brs).citation;
  EXPECT_EQ(brs.statute, "10 U.S.C. § 1415(e) (automatic); § 1415(f) (match); NDAA-FY2016 P.L. 114-92");
  EXPECT_EQ(brs.agency, "DoD / FRTIB");
  EXPECT_FALSE(brs.opm_handbook);
  const Citation copy = clone_citation(brs);
  EXPECT_EQ(copy, brs);
}

TEST(AgencyContributions, MoneyTimesFraction) {
  struct Case {
    Money amount;
    double fraction;
    Money want;
  };
  // The fraction is rounded to parts per million before the product is rounded to cents: 0.035
  // becomes 35,000 and gives 350,000. The tiny rate proves the order, because 1,000,000 *
  // 0.0000005 is 0.5, which rounding half to even alone would turn into 0 instead of 1. Infinite
  // and NaN fractions give 0.
  const Case cases[] = {
      {10'000'000, 0.035, 350'000},
      {101, 0.5, 50},            // 50.5 goes to the even 50
      {103, 0.5, 52},            // 51.5 goes to the even 52
      {1'000'000, 0.0000005, 1},  // the rate 0.5 rounds away from zero to 1
      {1'000'000, -0.0000005, -1},
      {1'000'000, std::numeric_limits<double>::infinity(), 0},
      {1'000'000, std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(money_times_fraction(c.amount, c.fraction), c.want) << c.fraction;
}
