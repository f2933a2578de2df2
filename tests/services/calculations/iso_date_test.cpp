#include <gtest/gtest.h>

#include "services/calculations/iso_date.hpp"

using namespace tobrink::services::calculations;

TEST(IsoDate, ShapeCheck) {
  EXPECT_TRUE(validate_iso_date("2026-02-30"));
  EXPECT_TRUE(validate_iso_date("2025-13-45"));
  for (const char* bad : {"2025-1-5", "curent", "2025-01-011", "2025/01/01", "-001-01-01", ""}) {
    auto r = validate_iso_date(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().detail, std::string(bad) + " is not YYYY-MM-DD");
  }
}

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
    auto day = parse_ymd(c.text);
    if (!c.written) {
      EXPECT_FALSE(day) << c.text;
    } else {
      ASSERT_TRUE(day) << c.text;
      EXPECT_EQ(format_ymd(*day), c.written);
    }
  }
  EXPECT_EQ(format_ymd(*add_days(*parse_ymd("2026-03-01"), -1)), "2026-02-28");
  // Five-digit years need a sign.
  const auto last = parse_ymd("+32767-12-31");
  const auto first = parse_ymd("-32767-01-01");
  ASSERT_TRUE(last && first);
  EXPECT_EQ(format_ymd(*add_days(*last, -1)), "32767-12-30");
  EXPECT_FALSE(add_days(*last, 1));
  EXPECT_FALSE(add_days(*first, -1));
}
