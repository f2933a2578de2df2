#include <gtest/gtest.h>

#include "services/calculations/mra.hpp"

namespace calc = tobrink::services::calculations;

TEST(MraDate, TableStepsCarriesAndClamps) {
  struct Case {
    std::string birth;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"1947-12-31", "2002-12-31"},
      {"1948-01-15", "2003-03-15"},
      {"1950-12-31", "2006-06-30"},
      {"1952-08-31", "2008-06-30"},
      {"1953-01-01", "2009-01-01"},
      {"1964-12-31", "2020-12-31"},
      {"1965-12-29", "2022-02-28"},
      {"1969-03-10", "2026-01-10"},
      {"1960-02-29", "2016-02-29"},
      {"1972-02-29", "2029-02-28"},
      {"1960-01-15T08:00:00", "2016-01-15"},
      {"1960-1-5", std::nullopt},
      {"", std::nullopt},
      {"1961-02-30", std::nullopt},
      {"1961-13-01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(calc::mra_date(c.birth), c.want) << c.birth;
}

TEST(MraDate, AgeByBirthYear) {
  struct Case {
    int year;
    uint32_t years, months;
  };
  const Case cases[] = {{1900, 55, 0}, {1947, 55, 0}, {1948, 55, 2}, {1952, 55, 10}, {1953, 56, 0},
                        {1964, 56, 0}, {1965, 56, 2}, {1969, 56, 10}, {1970, 57, 0}, {2001, 57, 0}};
  for (const auto& c : cases) {
    const auto age = calc::mra_age(c.year);
    EXPECT_EQ(age.years, c.years) << c.year;
    EXPECT_EQ(age.months, c.months) << c.year;
  }
}
