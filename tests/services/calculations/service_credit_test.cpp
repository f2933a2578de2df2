/*
 * Pins the arithmetic that turns hours, dates and month counts into creditable service: floors,
 * 30-day months, inclusive day counts, and the refusal of unreadable or negative input. Table rows
 * stream their input into the failure text, so a failing row names itself. The tests climb from
 * single conversions to sums: hours become months and leftover days, and those days join days of
 * service before a part month is dropped. The date functions return an optional that is empty for
 * input they refuse. No state passes between tests.
 */
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "services/calculations/service_credit.hpp"

namespace calc = tobrink::services::calculations;
namespace rs = tobrink::services::calculations::retirement_systems;
namespace tlog = tobrink::log;

// The rows fit floor(hours * 12 / 2087): 1,000 hours give 5.75, so 5, and 2,087 hours give exactly
// 12, which a flat 174 hours a month would miss at 11.99. Hours above 100,000 count as 100,000,
// hence 574 even for the largest uint32_t.
TEST(SickLeave, WholeMonthsAndTheSanityCap) {
  struct Case {
    uint32_t hours;
    uint32_t months;
    bool logged;
  };
  const Case cases[] = {{0, 0, false},      {173, 0, false},    {174, 1, false},
                        {1000, 5, false},   {2087, 12, false},  {100000, 574, false},
                        {100001, 574, true}, {4294967295u, 574, true}};
  for (const auto& c : cases) {
    // A new sink per row keeps a warning from an earlier row out of this row's count.
    tlog::CaptureSink sink;
    EXPECT_EQ(calc::sick_leave_whole_months(c.hours), c.months) << c.hours;
    const auto events = sink.find(calc::kSickLeaveClampMessage, calc::kServiceCreditTarget);
    // The count must hold before events[0] is read. Exactly 100,000 hours logs nothing, since the
    // cap is reached but not exceeded.
    ASSERT_EQ(events.size(), c.logged ? 1u : 0u) << c.hours;
    if (c.logged) {
      EXPECT_EQ(events[0].level, tlog::Level::Warn);
      EXPECT_EQ(*events[0].field("hours"), std::to_string(c.hours));
    }
  }
}

TEST(WholeMonthsBetween, CountsFullMonthsNeverNegative) {
  struct Case {
    std::string from, to;
    std::optional<uint32_t> want;
  };
  // 62 years are 744 months, and stopping one day short of the 20th gives 743. A time after the
  // tenth character is ignored, but an unpadded month is refused. In the last row the tenth byte
  // is the first half of a two-byte UTF-8 character, so a cut after ten bytes would split it.
  const Case cases[] = {
      {"1960-05-20", "2022-05-19", 743u},
      {"1960-05-20", "2022-05-20", 744u},
      {"2022-05-20", "1960-05-20", 0u},
      {"1960-05-20", "2022-5-20", std::nullopt},
      {"1960-05-20T10:00", "2022-05-20", 744u},
      {"1960-05-2\xC3\xA9", "2022-05-20", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(calc::whole_months_between(c.from, c.to), c.want) << c.from << " " << c.to;
}

TEST(ServiceTotals, SumsDepositedServiceOnly) {
  rs::ServiceCreditInput in;
  in.creditable_civilian_months = 60;
  in.undeposited_military_months = 30;
  in.undeposited_non_deduction_months = 7;
  auto t = calc::compute_service_totals(in);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->total_months, 60u);

  // The undeposited 30 and 7 stay set from above, so the total of 105 shows again that they are
  // left out.
  in.unused_sick_leave_hours = 2087;
  in.deposited_military_months = 24;
  in.deposited_non_deduction_months = 6;
  in.redeposited_refunded_months = 3;
  t = calc::compute_service_totals(in);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->civilian_months, 60u);
  EXPECT_EQ(t->sick_leave_months, 12u);
  EXPECT_EQ(t->total_months, 60u + 12 + 24 + 6 + 3);
  EXPECT_EQ(t->months_without_sick_leave, 93u);
}

// Negative counts used to turn into negative or wrapped-around figures.
TEST(ServiceTotals, NegativeCountsAreInvalidInput) {
  struct Case {
    int64_t rs::ServiceCreditInput::*member;
    std::string key;
  };
  const Case cases[] = {
      {&rs::ServiceCreditInput::creditable_civilian_months, "creditableCivilianMonths"},
      {&rs::ServiceCreditInput::unused_sick_leave_hours, "unusedSickLeaveHours"},
      {&rs::ServiceCreditInput::deposited_military_months, "depositedMilitaryMonths"},
      {&rs::ServiceCreditInput::undeposited_non_deduction_months, "undepositedNonDeductionMonths"},
      {&rs::ServiceCreditInput::redeposited_refunded_months, "redepositedRefundedMonths"},
  };
  for (const auto& c : cases) {
    rs::ServiceCreditInput in;
    // With 120 good months a stray -3 would still leave a positive sum, so checking the total
    // alone would not catch it. In the first row the -3 replaces the 120 itself.
    in.creditable_civilian_months = 120;
    in.*c.member = -3;
    auto t = calc::compute_service_totals(in);
    ASSERT_FALSE(t) << c.key;
    EXPECT_EQ(t.error(), tobrink::core::Status::invalid_input("serviceCredit." + c.key + " must not be negative; got -3"));
  }
}

// 800 hours are 4 months and 104 hours, 17 days; 3,100 hours 17 months and 24 days.
TEST(SickLeave, DaysJoinTheDaysOfServiceBeforeAPartMonthIsDropped) {
  struct Case {
    uint32_t hours, service_days, months;
  };
  // At 3,100 hours, 24 + 5 = 29 days stay at 17 months and 24 + 6 = 30 give 18. 173 hours alone
  // are 29 days, so one day of service completes the first month.
  const Case cases[] = {
      {0, 29, 0},      {800, 0, 4},     {800, 12, 4},    {800, 13, 5},   {800, 19, 5},
      {3100, 5, 17},   {3100, 6, 18},   {3100, 23, 18},  {2087, 0, 12},  {2087, 30, 13},
      {173, 0, 0},     {173, 1, 1},     {200000, 0, 574},
  };
  for (const auto& c : cases)
    EXPECT_EQ(calc::sick_leave_months_with_days(c.hours, c.service_days), c.months) << c.hours << " " << c.service_days;
}

TEST(ServiceMonthsBetween, DaysThatMakeAMonthCountAsOne) {
  struct Case {
    std::string from, to;
    std::optional<uint32_t> months, days_left;
  };
  // Both end dates count: from 2010-09-13, 370 months reach 2041-07-13, and the 13th through the
  // 31st are 19 days. A reversed range is empty here, whereas whole_months_between gives 0.
  const Case cases[] = {
      {"2000-10-01", "2030-09-30", 360u, 0u},  // hired on the 1st, out on the last day: 30 years
      {"1990-01-01", "2019-12-31", 360u, 1u},  // 29 y 11 m 31 d
      {"2010-09-13", "2041-07-12", 370u, 0u},  // 369 months and 30 days
      {"2010-09-13", "2041-07-31", 370u, 19u},
      {"2011-04-04", "2041-07-31", 363u, 28u},
      {"2010-09-13", "2010-09-13", 0u, 1u},
      {"2011-01-05", "2010-12-20", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calc::service_months_between(c.from, c.to), c.months) << c.from << " " << c.to;
    EXPECT_EQ(calc::service_days_left(c.from, c.to), c.days_left) << c.from << " " << c.to;
  }
}

TEST(DaysPastWholeMonths, CountsTheFirstAndLastDay) {
  struct Case {
    std::string from, to;
    std::optional<uint32_t> want;
  };
  // The borrowed month has 30 days whatever the calendar says: 20 December to 5 January is 5 - 20
  // + 30 + 1 = 16. A full 30 is reported as 30 here, while service_days_left turns it into a month
  // and leaves 0.
  const Case cases[] = {
      {"2010-09-13", "2041-07-31", 19u},
      {"1979-08-06", "2027-02-28", 23u},
      {"2010-09-13", "2041-07-12", 30u},  // a month of 30 days borrowed
      {"2010-01-31", "2010-03-01", 1u},
      {"2010-09-13", "2010-09-13", 1u},
      {"2010-12-20", "2011-01-05", 16u},
      {"2011-01-05", "2010-12-20", std::nullopt},
      {"2010-9-13", "2041-07-31", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(calc::days_past_whole_months(c.from, c.to), c.want) << c.from << " " << c.to;
}
