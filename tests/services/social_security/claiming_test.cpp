#include "services/social_security/claiming.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using tobrink::services::social_security::age_months_by_end_of;
using tobrink::services::social_security::benefit_when_annuity_begins_cents;

// Born 1962-10-30 (full retirement age 67, reached in October 2029): $1,510 a month at 62
// and $2,140 at 67 on the statement.
constexpr year_month_day kBorn{year{1962}, October, day{30}};

TEST(SocialSecurityClaiming, AgeByTheEndOfAMonthIsReachedTheDayBeforeTheBirthday) {
  EXPECT_EQ(age_months_by_end_of(kBorn, year{2024} / October), 62 * 12);  // reached October 29
  EXPECT_EQ(age_months_by_end_of(kBorn, year{2027} / January), 64 * 12 + 3);
  // Born on the 1st: each month's age is reached on the last day of the month before.
  EXPECT_EQ(age_months_by_end_of(year{1962} / November / 1, year{2024} / October), 62 * 12);
}

// The benefit payable for the month the annuity begins, the month after the separation.
TEST(SocialSecurityClaiming, TheBenefitWhenTheAnnuityBegins) {
  struct Case {
    const char* name;
    year_month_day birth, separation;
    std::optional<int64_t> full_age;
    int64_t cents;
  } cases[] = {
      // Before 62, and in the first month 62 throughout (November 2024): the figure at 62.
      {"retired at 59", kBorn, year{2022} / June / 30, 214'000, 151'000},
      {"first month 62 throughout", kBorn, year{2024} / October / 31, 214'000, 151'000},
      // January 2027, 64 and 3 months by its end: 33 months before October 2029 at 5/9 %
      // each, 18.33 % off $2,140.
      {"retired at 64", kBorn, year{2026} / December / 31, 214'000, 174'767},
      // No full-age figure: $1,510 ÷ 0.7 = $2,157.14 first.
      {"retired at 64, figure at 62 only", kBorn, year{2026} / December / 31, std::nullopt, 176'167},
      // July 2030, 9 months past full age at 8 % a year: 6 % more.
      {"retired past full age", kBorn, year{2030} / June / 30, 214'000, 226'840},
      // Born on the 2nd, 62 is reached on November 1, 2024, 62 throughout that month; the
      // month after already pays 59 months early: 29.58 % off $2,140.
      {"reached on a first", year{1962} / November / 2, year{2024} / November / 30, 214'000, 150'692},
  };
  for (const auto& c : cases)
    EXPECT_EQ(benefit_when_annuity_begins_cents(c.birth, c.separation, 151'000, c.full_age), c.cents) << c.name;
}

}  // namespace
