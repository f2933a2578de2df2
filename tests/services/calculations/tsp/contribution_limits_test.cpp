/*
 * Sends year and age through the IPC harness to tsp_get_contribution_limits and checks the answer
 * a caller would receive, either a JSON record or an error text. The accepted cases cover the
 * yearly amounts and the age bands that choose the catch-up. The refusals cover two stages:
 * arguments that do not fit their integer types fail while being decoded, and decoded values are
 * then checked for range and for a year with known limits.
 */
#include <gtest/gtest.h>

#include "support/ipc.hpp"

using tobrink::testing::IpcHarness;

namespace {

std::string limits(IpcHarness& h, const std::string& year, const std::string& age) {
  auto r = h.call("tsp_get_contribution_limits", R"({"year":)" + year + R"(,"ageAtEndOfYear":)" + age + "}");
  return r.ok ? r.text() : r.error();
}

}  // namespace

TEST(ContributionLimitsCommand, TablesAndCatchupClasses) {
  IpcHarness h;
  // The total is the deferral plus the catch-up, in cents: 2,450,000 + 1,125,000 = 3,575,000. At
  // 64 the super band has ended and the standard 800,000 applies again.
  EXPECT_EQ(limits(h, "2026", "61"),
            R"j({"electiveDeferralCents":2450000,"catchupCents":1125000,"totalAllowedCents":3575000,"catchupType":"super","ageAtEndOfYear":61,"catchupClassification":"Age 61 → SECURE 2.0 super catch-up (band 60–63) per IRC § 414(v)(2)(E)"})j");
  EXPECT_EQ(limits(h, "2026", "64"),
            R"j({"electiveDeferralCents":2450000,"catchupCents":800000,"totalAllowedCents":3250000,"catchupType":"standard","ageAtEndOfYear":64,"catchupClassification":"Age 64 → standard catch-up per IRC § 414(v)(2)(B)"})j");
  EXPECT_EQ(limits(h, "2025", "49"),
            R"j({"electiveDeferralCents":2350000,"catchupCents":0,"totalAllowedCents":2350000,"catchupType":"none","ageAtEndOfYear":49,"catchupClassification":"Under 50 — no catch-up (age 49)"})j");

  struct Case {
    const char* year;
    const char* age;
    const char* type;
    int64_t catchup;
    const char* classification;
  };
  // The rows sit on both sides of each band edge: 49 and 50, 59 and 60, and 63 here against 64
  // above. Age 130 is the highest accepted.
  const Case cases[] = {
      {"2026", "59", "standard", 800'000, "Age 59 → standard catch-up per IRC § 414(v)(2)(B)"},
      {"2026", "60", "super", 1'125'000, "Age 60 → SECURE 2.0 super catch-up (band 60–63) per IRC § 414(v)(2)(E)"},
      {"2026", "63", "super", 1'125'000, "Age 63 → SECURE 2.0 super catch-up (band 60–63) per IRC § 414(v)(2)(E)"},
      {"2026", "50", "standard", 800'000, "Age 50 → standard catch-up per IRC § 414(v)(2)(B)"},
      {"2026", "49", "none", 0, "Under 50 — no catch-up (age 49)"},
      // The 60-63 band begins with 2025: a 62-year-old of 2024 has the standard catch-up.
      {"2024", "62", "standard", 750'000, "Age 62 → standard catch-up per IRC § 414(v)(2)(B)"},
      {"2025", "60", "super", 1'125'000, "Age 60 → SECURE 2.0 super catch-up (band 60–63) per IRC § 414(v)(2)(E)"},
      {"2025", "62", "super", 1'125'000, "Age 62 → SECURE 2.0 super catch-up (band 60–63) per IRC § 414(v)(2)(E)"},
      {"2024", "130", "standard", 750'000, "Age 130 → standard catch-up per IRC § 414(v)(2)(B)"},
  };
  for (const auto& c : cases) {
    auto r = h.call("tsp_get_contribution_limits", std::string(R"({"year":)") + c.year + R"(,"ageAtEndOfYear":)" + c.age + "}");
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value.find("catchupType")->as_string(), c.type) << c.year << " " << c.age;
    EXPECT_EQ(r.value.find("catchupCents")->as_integer(), c.catchup) << c.year << " " << c.age;
    EXPECT_EQ(r.value.find("catchupClassification")->as_string(), c.classification) << c.year << " " << c.age;
  }
}

TEST(ContributionLimitsCommand, Refusals) {
  IpcHarness h;
  // 2023 and 2027 lie within the valid year range but have no limits to give, so they get their
  // own error and not an out-of-range one.
  EXPECT_EQ(limits(h, "2027", "40"), "pending_irs_notice:2027");
  EXPECT_EQ(limits(h, "2023", "40"), "pending_irs_notice:2023");
  EXPECT_EQ(limits(h, "1899", "40"), "invalid_input:year 1899 is out of range");
  // Both values are out of range here; the year is reported because it is checked first.
  EXPECT_EQ(limits(h, "2101", "200"), "invalid_input:year 2101 is out of range");
  EXPECT_EQ(limits(h, "2026", "131"), "invalid_input:ageAtEndOfYear 131 is out of range");
  // A negative or fractional age fails while the arguments are decoded, so the message names the
  // argument and command and carries no invalid_input prefix.
  EXPECT_EQ(limits(h, "2026", "-1"),
            "invalid args `ageAtEndOfYear` for command `tsp_get_contribution_limits`: invalid value: integer `-1`, "
            "expected u32");
  EXPECT_EQ(limits(h, "2026", "12.5"),
            "invalid args `ageAtEndOfYear` for command `tsp_get_contribution_limits`: invalid type: floating point "
            "`12.5`, expected u32");
  // 3,000,000,000 does not fit a signed 32-bit year, whose maximum is 2,147,483,647, so the range
  // check is not reached.
  EXPECT_EQ(limits(h, "3000000000", "40"),
            "invalid args `year` for command `tsp_get_contribution_limits`: invalid value: integer `3000000000`, "
            "expected i32");
}
