// The calendar's date texts: reading a date prefix, day differences, moving a date,
// and the strict form the commands take as `today`.
#include <gtest/gtest.h>

#include "services/calendar/date_utils.hpp"

using namespace tobrink::services::calendar;

TEST(CalendarDates, DaysBetweenAndAddDays) {
  EXPECT_EQ(days_between_ymd("2026-01-31", "2026-03-01"), 29);
  EXPECT_EQ(days_between_ymd("2026-03-01", "2026-01-31"), -29);
  EXPECT_EQ(days_between_ymd("not a date", "2026-01-31"), 0);
  EXPECT_EQ(days_between_ymd("2026-01-05T23:00:00Z", "2026-01-06"), 1);

  EXPECT_EQ(add_days_ymd("2026-12-31", 1), "2027-01-01");
  EXPECT_EQ(add_days_ymd("2024-03-01", -1), "2024-02-29");
  EXPECT_EQ(add_days_ymd("someday", 5), "someday");
  EXPECT_EQ(add_days_ymd("2026-01-05T10:00:00", 0), "2026-01-05") << "the time of day is gone";
  EXPECT_EQ(add_days_ymd("2026-01-05", INT64_MAX), "2026-01-05") << "a date that cannot be formed: the text back";
  EXPECT_FALSE(shift_ymd("2026-01-05", INT64_MIN).has_value());
}

TEST(CalendarDates, ParseYmdPrefix) {
  using namespace std::chrono;
  EXPECT_FALSE(parse_ymd_prefix("2026-02-30"));
  EXPECT_EQ(parse_ymd_prefix("2026-1-5"), sys_days(year(2026) / 1 / 5));
  EXPECT_EQ(parse_ymd_prefix("2026-01-05T23:59:59+14:00"), sys_days(year(2026) / 1 / 5)) << "the zone never moves it";
  EXPECT_FALSE(parse_ymd_prefix("2026-01-5T10")) << "ten-byte prefix 2026-01-5T";
  EXPECT_FALSE(parse_ymd_prefix("2026-01-0\xC3\xA9"));
}

TEST(CalendarDates, TodayMustBeAPlainDate) {
  EXPECT_TRUE(is_calendar_date("2026-11-04"));
  for (const char* bad : {"", "today", "2026-02-30", "2026-1-5", "2026-11-04T00:00:00Z", "9999-99-99"})
    EXPECT_FALSE(is_calendar_date(bad)) << bad;
}
