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
