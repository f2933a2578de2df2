// Reading RFC 3339 date-times into UTC instants.
#include "core/timestamp.hpp"

#include <gtest/gtest.h>

using namespace tobrink;

TEST(Rfc3339, NormalisesToUtcMilliseconds) {
  struct Case {
    const char* text;
    const char* utc;
  } cases[] = {
      {"2026-03-01T10:00:00Z", "2026-03-01T10:00:00.000Z"},
      {"2026-03-01t10:00:00.1z", "2026-03-01T10:00:00.100Z"},
      {"2026-03-01T10:00:00.123456789+00:00", "2026-03-01T10:00:00.123Z"},
      {"2026-03-01T22:30:00-05:00", "2026-03-02T03:30:00.000Z"},
      {"2026-03-01T00:15:00+01:30", "2026-02-28T22:45:00.000Z"},
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00.000Z"},
      {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::normalize_rfc3339_millis(c.text), c.utc) << c.text;
}

TEST(Rfc3339, RefusesEverythingElse) {
  for (const char* bad : {"", "2026-03-01", "2026-03-01T10:00:00", "2026-03-01 10:00:00Z", "2026-03-01T10:00Z",
                          "2026-02-29T10:00:00Z", "2026-13-01T10:00:00Z", "2026-03-01T24:00:00Z", "2026-03-01T10:00:00.Z",
                          "2026-03-01T10:00:00+0500", "2026-03-01T10:00:00Z ", "9999-12-31T23:00:00-05:00",
                          "0000-01-01T00:30:00+01:00", "99999-01-01T00:00:00Z", "+2026-03-01T10:00:00Z"})
    EXPECT_FALSE(core::parse_rfc3339(bad)) << bad;
}

TEST(Rfc3339, KeepsTheWholeRangeOfFourDigitYears) {
  EXPECT_EQ(core::normalize_rfc3339_millis("9999-12-31T18:59:59.999-05:00"), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(core::normalize_rfc3339_millis("0001-01-01T00:00:00Z"), "0001-01-01T00:00:00.000Z");
  EXPECT_EQ(core::normalize_rfc3339_millis("2300-01-01T00:00:00Z"), "2300-01-01T00:00:00.000Z");
}
