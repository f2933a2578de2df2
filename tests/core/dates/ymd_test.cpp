/*
 * Checks the date readers from strict to loose, and the day arithmetic beside them.
 * parse_ymd_calendar takes real dates only, parse_ymd_shape reads fixed character positions
 * without judging the numbers, and parse_ymd_shape_in_range adds simple limits to that. Choosing
 * the wrong reader changes which inputs are refused, so the tables hold inputs on which they
 * differ.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"

using namespace tobrink::core::dates;

// The reader accepts short months and days, and the writer pads them: 2026-2-3 becomes 2026-02-03.
// A minus sign takes one of the four year columns, so year -1 is written -001.
TEST(IsoDate, CalendarReaderAndWriter) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: not a date
  };
  const Case cases[] = {
      {"2024-02-29", "2024-02-29"}, {"2026-2-3", "2026-02-03"}, {"0001-01-01", "0001-01-01"},
      {"+2026-01-01", "2026-01-01"}, {"-0001-12-31", "-001-12-31"},
      {"2025-02-29", nullptr},      {"2025-13-01", nullptr},    {"2025-00-10", nullptr},
      {"2025-01-32", nullptr},      {"20250-01-01", nullptr},   {"2025-01-01x", nullptr},
      {" 2025-01-01", nullptr},     {"2025-001-01", nullptr},   {"", nullptr},
  };
  for (const auto& c : cases) {
    auto day = parse_ymd_calendar(c.text);
    if (!c.written) {
      EXPECT_FALSE(day) << c.text;
    } else {
      // Stops the test before an empty result is dereferenced below.
      ASSERT_TRUE(day) << c.text;
      EXPECT_EQ(format_ymd(*day), c.written);
    }
  }
  // 2026 is not a leap year, so the day before 1 March is the 28th.
  EXPECT_EQ(format_ymd(*add_days(*parse_ymd_calendar("2026-03-01"), -1)), "2026-02-28");
  // Five-digit years need a sign.
  const auto last = parse_ymd_calendar("+32767-12-31");
  // These two days are the ends of the supported range. A step inwards works, while a step
  // outwards gives no date instead of wrapping.
  const auto first = parse_ymd_calendar("-32767-01-01");
  ASSERT_TRUE(last && first);
  // The writer adds no plus sign, so this text would not be read back by parse_ymd_calendar.
  EXPECT_EQ(format_ymd(*add_days(*last, -1)), "32767-12-30");
  EXPECT_FALSE(add_days(*last, 1));
  EXPECT_FALSE(add_days(*first, -1));
}

// Shape means digits and dashes in their places, so 30 February passes.
TEST(CivilianDates, ShapeAndPositionalReading) {
  EXPECT_TRUE(is_ymd_shape("2024-02-30"));
  EXPECT_FALSE(is_ymd_shape("2024-2-03"));
  EXPECT_FALSE(is_ymd_shape("2024-02-03 "));
  EXPECT_FALSE(is_ymd_shape("2014/01/01"));

  struct Case {
    std::string text;
    std::optional<Ymd> want;
  };
  // Characters 0-3, 5-6 and 8-9 are read as numbers, and text after the tenth is ignored. A sign
  // may fill a column: in -999-+1-02 the month is +1. A minus is taken for the year but refused
  // for the day, and month 13 or day 45 comes back as it stands.
  const Case cases[] = {
      {"+123-05-06", Ymd{123, 5, 6}},
      {"2024-13-45", Ymd{2024, 13, 45}},
      {"2024-01-15T08:00:00", Ymd{2024, 1, 15}},
      {"-999-+1-02", Ymd{-999, 1, 2}},
      {"2024-01", std::nullopt},
      {"2024-1-015", std::nullopt},
      {"2024-01--1", std::nullopt},
      {"abcd-01-01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ymd_shape(c.text), c.want) << c.text;
}

// Only differences are compared, so the starting point of the count is left open. A span has 366
// days when it contains 29 February: March 2023 to March 2024 does, March 2024 to March 2025 does
// not. 1985 to 1986 gives 365 plus the one extra day.
TEST(CivilianDates, DayNumbersCountCalendarDays) {
  EXPECT_EQ(civil_day_number(2025, 1, 1) - civil_day_number(2024, 1, 1), 366);
  EXPECT_EQ(civil_day_number(2024, 3, 1) - civil_day_number(2023, 3, 1), 366);
  EXPECT_EQ(civil_day_number(2025, 3, 1) - civil_day_number(2024, 3, 1), 365);
  EXPECT_EQ(civil_day_number(1986, 1, 2) - civil_day_number(1985, 1, 1), 366);
  EXPECT_EQ(civil_day_number(2001, 1, 1) - civil_day_number(2000, 1, 1), 366);
  EXPECT_EQ(civil_day_number(1901, 1, 1) - civil_day_number(1900, 1, 1), 365);
}

// The limits are month 1 to 12 and day 1 to 31 whatever the month, so 31 February passes and day
// 32 does not.
TEST(CivilianDates, ShapeInRangeRefusesImpossibleFields) {
  struct Case {
    const char* text;
    std::optional<Ymd> want;
  };
  const Case cases[] = {
      {"2024-02-31", Ymd{2024, 2, 31}},  {"2024-+2-+1", Ymd{2024, 2, 1}}, {"-024-12-01T00", Ymd{-24, 12, 1}},
      {"2024-00-10", std::nullopt},      {"2024-13-10", std::nullopt},    {"2024-01-00", std::nullopt},
      {"2024-01-32", std::nullopt},      {"2024--1-10", std::nullopt},    {"2024-01--1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ymd_shape_in_range(c.text), c.want) << c.text;
}

// The century rule holds for negative years too: -4 is a leap year, -100 is not. A month outside 1
// to 12 has 0 days.
TEST(Calendar, MonthLengthsFollowGregorianLeapYears) {
  struct Case {
    int64_t year;
    uint32_t month;
    uint32_t days;
  };
  const Case cases[] = {
      {2024, 2, 29}, {2025, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {-4, 2, 29}, {-100, 2, 28},
      {2025, 1, 31}, {2025, 4, 30}, {2025, 12, 31}, {2025, 0, 0},  {2025, 13, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
}
