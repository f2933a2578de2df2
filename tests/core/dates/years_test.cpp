/*
 * Checks the two year calculations on ISO date text: whole years between two dates, and a date
 * moved by a number of years. Both are table tests in which an empty expected value means the
 * input is refused. The tables pin the rule for 29 February, the use of the date part of a
 * timestamp, and the strict zero-padded form.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/dates/years.hpp"

using tobrink::core::dates::add_years_to_iso_date;
using tobrink::core::dates::whole_years_between;

namespace {

struct YearsCase {
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::optional<int> want;
};

TEST(WholeYearsBetween, Cases) {
  // The year difference drops by one until the anniversary is reached: 2035 - 1970 is 65, but 14
  // June is a day short of 15 June, so 64.
  const YearsCase cases[] = {
      {"1970-06-15", "2035-06-14", 64},  // the day before the birthday
      {"1970-06-15", "2035-06-15", 65},  // on the birthday
      {"1972-02-29", "2033-02-28", 61},  // anniversary falls back to 28 February
      {"1972-02-29", "2033-02-27", 60},
      {"1972-02-29", "2032-02-29", 60},  // leap year: the real anniversary
      {"2030-01-01", "2030-01-01", 0},
      {"2030-01-01", "2029-12-31", std::nullopt},  // end before start
      {"2000-01-01T08:30:00Z", "2010-01-01T00:00:00.000Z", 10},  // first 10 characters
      {std::nullopt, "2030-01-01", std::nullopt},
      {"2030-01-01", std::nullopt, std::nullopt},
      {"2023-02-29", "2030-01-01", std::nullopt},  // not a calendar date
      {"2030-13-01", "2031-01-01", std::nullopt},
      {"2030/01/01", "2031-01-01", std::nullopt},
      {"2030-1-1", "2031-01-01", std::nullopt},
      {"", "2031-01-01", std::nullopt},
  };
  for (const auto& c : cases) {
    // The views borrow the strings in cases, which outlive the loop. An absent date stays unset,
    // so it is tested apart from the empty string.
    std::optional<std::string_view> start, end;
    if (c.start) start = *c.start;
    if (c.end) end = *c.end;
    EXPECT_EQ(whole_years_between(start, end), c.want)
        << c.start.value_or("<absent>") << " .. " << c.end.value_or("<absent>");
  }
}

// years may be zero or negative, and the result is a date alone even when the input carries a
// time.
struct AddCase {
  std::string date;
  int years;
  std::optional<std::string> want;
};

// 29 February moves to the 28th only when the target year lacks it: one year on gives 2025-02-28,
// four years on gives 2028-02-29. Stepping from 9999 to 10000 or from 0000 to -1 gives no result.
TEST(AddYearsToIsoDate, Cases) {
  const AddCase cases[] = {
      {"2024-02-29", 1, "2025-02-28"},
      {"2024-02-29", 4, "2028-02-29"},
      {"2024-02-29", -1, "2023-02-28"},
      {"2024-02-29T10:00:00Z", 1, "2025-02-28"},
      {"2020-05-31", 0, "2020-05-31"},
      {"0001-01-01", 2, "0003-01-01"},  // years keep four digits
      {"9999-12-31", 1, std::nullopt},    // outside the years we can write
      {"0000-01-01", -1, std::nullopt},
      {"2024-02-30", 1, std::nullopt},
      {"2024-2-29", 1, std::nullopt},
      {"not a date", 1, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(add_years_to_iso_date(c.date, c.years), c.want) << c.date << " + " << c.years;
}

}  // namespace
