/*
 * Checks a loan forgiveness projection that counts down to 120 payments, along with the helpers
 * that parse timestamps, dollar amounts and year lists. The projection cases pass their own moment
 * so results don't depend on the day of the run; one case passes none and pins the shared clock
 * instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/clock.hpp"
#include "services/calculations/pslf/pslf.hpp"

using namespace tobrink::services::calculations::pslf;
using namespace std::chrono;

namespace {

sys_seconds at(int y, unsigned m, unsigned d) { return sys_days(year{y} / m / d) + hours(12); }

TEST(PslfProjection, WorkedExample) {
  // 20 months after January 31, 2024 falls in September 2025, which has no 31st, so the date
  // becomes the 30th.
  auto p = pslf_projection(250.50, 40000, 100, at(2024, 1, 31));
  EXPECT_EQ(p.payments_remaining, 20u);
  EXPECT_EQ(p.forgiveness_date, "2025-09-30");
  // Still to pay: the 20 payments left, not all 120 (100 are already made).
  EXPECT_DOUBLE_EQ(p.total_paid_through_pslf, 250.50 * 20);
  EXPECT_DOUBLE_EQ(p.savings_vs_payoff, 40000 - 250.50 * 20);
  EXPECT_FALSE(p.already_eligible);
}

TEST(PslfProjection, ForgivenessDates) {
  // Month ends clamp (February 29 plus 12 months gives February 28), and 150 payments leave 0, not
  // a wrapped unsigned difference.
  const struct { sys_seconds as_of; uint32_t payments; const char* date; uint32_t remaining; bool eligible; } cases[] = {
      {at(2024, 2, 29), 108, "2025-02-28", 12, false}, {at(2023, 3, 31), 119, "2023-04-30", 1, false},
      {at(2024, 12, 15), 119, "2025-01-15", 1, false}, {at(2024, 12, 15), 120, "2024-12-15", 0, true},
      {at(2024, 12, 15), 150, "2024-12-15", 0, true},  {at(2020, 1, 31), 0, "2030-01-31", 120, false},
  };
  for (const auto& c : cases) {
    auto p = pslf_projection(100, 1000, c.payments, c.as_of);
    EXPECT_EQ(p.forgiveness_date, c.date) << c.payments;
    EXPECT_EQ(p.payments_remaining, c.remaining);
    EXPECT_EQ(p.already_eligible, c.eligible);
  }
  auto zero = pslf_projection(0, 10000, 10, at(2024, 1, 1));
  EXPECT_DOUBLE_EQ(zero.total_paid_through_pslf, 0);
  EXPECT_DOUBLE_EQ(zero.savings_vs_payoff, 10000);
  // 110 payments of 500 come to 55,000, so the savings are -45,000: a loss is reported, not cut to
  // zero.
  EXPECT_DOUBLE_EQ(pslf_projection(500, 10000, 10, at(2024, 1, 1)).savings_vs_payoff, 10000 - 500 * 110);
}

TEST(PslfProjection, TodayComesFromTheClock) {
  tobrink::core::set_fixed_now(sys_days(year{2026} / 3 / 1) + hours(23));
  EXPECT_EQ(pslf_projection(1, 1, 120, std::nullopt).forgiveness_date, "2026-03-01");
  // Unpins the clock for later tests; the check above is an EXPECT, so a mismatch still reaches
  // this line.
  tobrink::core::set_fixed_now(std::nullopt);
}

TEST(PslfRfc3339, Parse) {
  auto offset = parse_rfc3339("2025-01-15T23:00:00-05:00");
  ASSERT_TRUE(offset);
  // 23:00 at -05:00 is 04:00 UTC on the next day, hence the 16th.
  EXPECT_EQ(year_month_day{floor<days>(*offset)}, year{2025} / 1 / 16);
  EXPECT_TRUE(parse_rfc3339("2025-03-01T12:00:00Z"));
  EXPECT_TRUE(parse_rfc3339("2025-03-01 12:00:00.123z"));
  EXPECT_TRUE(parse_rfc3339("2025-03-01t12:00:00+01:30"));
  for (const char* bad : {"2025-03-01", "2025-03-01T12:00Z", "2025-02-30T12:00:00Z", "2025-03-01T12:00:00", "x"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(PslfMoney, CentsAndSlrpYears) {
  // Cents win when both are given; 9.0 dollars would have been 900.
  EXPECT_EQ(dollars_to_cents_opt(123, 9.0), 123);
  EXPECT_EQ(dollars_to_cents_opt(std::nullopt, 123.456), 12346);
  EXPECT_EQ(dollars_to_cents_opt(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(dollars_to_cents_opt(std::nullopt, std::nan("")), std::nullopt);
  EXPECT_EQ(dollars_to_cents_opt(std::nullopt, 1e300), std::nullopt);
  EXPECT_EQ(cents_from_dollars_f64(99.995), 10000);
  EXPECT_EQ(parse_slrp_years(std::string("[2023,2024]")), (std::vector<int32_t>{2023, 2024}));
  EXPECT_EQ(parse_slrp_years(std::string("[2023.5]")), std::nullopt);
  EXPECT_EQ(parse_slrp_years(std::string("nope")), std::nullopt);
  EXPECT_EQ(parse_slrp_years(std::nullopt), std::nullopt);
  // Years come out sorted and without duplicates; an empty list gives no text instead of "[]".
  EXPECT_EQ(slrp_years_text({2024, 2022, 2024}), "[2022,2024]");
  EXPECT_EQ(slrp_years_text({}), std::nullopt);
}

}  // namespace
