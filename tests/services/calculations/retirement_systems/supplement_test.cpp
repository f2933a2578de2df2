#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/json.hpp"
#include "services/calculations/retirement_systems/supplement/annuity_supplement.hpp"

namespace rs = tobrink::services::calculations::retirement_systems;
namespace sup = rs::supplement;
namespace json = tobrink::json;
using rs::SpecialCategory;

namespace {

sup::SupplementInput input(int64_t age, double yos, int64_t mra, std::string type,
                           std::optional<double> pia = std::nullopt, SpecialCategory category = SpecialCategory::regular) {
  return {age, yos, mra, std::move(type), pia, category};
}

sup::SupplementInput foreign_service(int64_t age, double yos, std::string type = "voluntary_immediate") {
  auto in = input(age, yos, 57, std::move(type));
  in.system = rs::RetirementSystem::fsps;
  return in;
}

}  // namespace

TEST(AnnuitySupplement, ValidationInOrder) {
  struct Case {
    sup::SupplementInput in;
    const char* message;
  } cases[] = {
      {input(200, 30, 57, "mra_plus10"), "retirementType mra_plus10 not supported by annuity supplement"},
      {input(57, 30, 57, "phased"), "retirementType phased not supported by annuity supplement"},
      {input(131, 30, 57, "voluntary_immediate"), "retirementAge 131 is out of range"},
      {input(-1, 30, 57, "voluntary_immediate"), "retirementAge -1 is out of range"},
      {input(57, -0.5, 57, "voluntary_immediate"), "yearsOfService must be a non-negative finite number"},
      {input(57, std::nan(""), 57, "voluntary_immediate"), "yearsOfService must be a non-negative finite number"},
      {input(57, 30, 0, "voluntary_immediate"), "mraYears 0 is out of range"},
      {input(57, 30, 71, "voluntary_immediate"), "mraYears 71 is out of range"},
      {input(57, 30, -3, "voluntary_immediate"), "mraYears -3 is out of range"},
  };
  for (const auto& c : cases) {
    auto r = sup::compute_annuity_supplement(c.in);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), tobrink::core::Status::invalid_input(c.message));
  }
  auto civilian = input(57, 30, 57, "voluntary_immediate");
  civilian.civilian_years_of_service = -1;
  auto r = sup::compute_annuity_supplement(civilian);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), tobrink::core::Status::invalid_input("civilianYearsOfService must be a non-negative finite number"));
  for (auto ok : {input(130, 0, 1, "deferred"), input(57, -0.0, 70, "voluntary_immediate")})
    EXPECT_TRUE(sup::compute_annuity_supplement(ok));
}

TEST(AnnuitySupplement, Eligibility) {
  struct Case {
    const char* name;
    sup::SupplementInput in;
    bool eligible;
    const char* reason_start;
    uint32_t years_until_stop;
  } cases[] = {
      {"mra+30", input(57, 30, 57, "voluntary_immediate"), true, nullptr, 5},
      {"56 with 30", input(56, 30, 57, "voluntary_immediate"), false, "Does not meet MRA+30", 0},
      {"29.9 years is not 30", input(57, 29.9, 57, "voluntary_immediate"), false, "Does not meet MRA+30", 0},
      {"60+20", input(60, 20, 57, "voluntary_immediate"), true, nullptr, 2},
      {"vera at 62", input(62, 30, 57, "vera"), false, "Retirement at or after age 62", 0},
      {"vera at 61", input(61, 30, 57, "vera"), true, nullptr, 1},
      {"mra+10", input(58, 15, 57, "mra_plus_10_postponed"), false, "MRA+10 retirees", 0},
      {"deferred", input(58, 15, 57, "deferred"), false, "Deferred retirees", 0},
      {"disability", input(58, 15, 57, "disability"), false, "Disability retirees", 0},
      // Early-outs are entitled from the MRA, whatever their service.
      {"dsr at mra with 25", input(57, 25, 57, "dsr"), true, nullptr, 5},
      {"dsr before mra", input(52, 25, 57, "vera"), true, nullptr, 5},
      // Special provisions are entitled from retirement.
      {"leo 50+20", input(50, 20, 57, "voluntary_immediate", std::nullopt, SpecialCategory::leo), true, nullptr, 12},
      {"atc any age 25", input(48, 25, 57, "voluntary_immediate", std::nullopt, SpecialCategory::atc), true, nullptr,
       14},
      {"leo 49+20", input(49, 20, 57, "voluntary_immediate", std::nullopt, SpecialCategory::leo), false,
       "Does not meet MRA+30", 0},
      {"regular 50+20", input(50, 20, 57, "voluntary_immediate"), false, "Does not meet MRA+30", 0},
      // The Foreign Service pays it from any immediate retirement before 62: a member
      // leaving at 51 with 25 years draws it for 11 years.
      {"foreign service 51 with 25", foreign_service(51, 25), true, nullptr, 11},
      {"foreign service 50+20", foreign_service(50, 20), true, nullptr, 12},
      {"foreign service any age 25", foreign_service(47, 25), true, nullptr, 15},
      {"foreign service 49+20", foreign_service(49, 20), false, "Does not meet age 50 with 20 years", 0},
      {"foreign service mra+10", foreign_service(58, 15, "mra_plus_10"), false, "MRA+10 retirees", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = sup::compute_annuity_supplement(c.in);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->eligible, c.eligible);
    EXPECT_EQ(r->amount.has_value(), c.eligible);
    // A Foreign Service member reads the Foreign Service's own law.
    EXPECT_EQ(r->citation.rfind("22 U.S.C. § 4071d(c)", 0) == 0, c.in.system.has_value()) << r->citation;
    if (c.eligible) {
      EXPECT_FALSE(r->ineligibility_reason);
      EXPECT_EQ(r->amount->years_until_stop, c.years_until_stop);
    } else {
      ASSERT_TRUE(r->ineligibility_reason);
      EXPECT_EQ(r->ineligibility_reason->rfind(c.reason_start, 0), 0u) << *r->ineligibility_reason;
    }
  }
}

TEST(AnnuitySupplement, Amounts) {
  struct Case {
    const char* name;
    sup::SupplementInput in;
    int64_t annual, monthly;
    std::optional<std::string> reason;
  } cases[] = {
      {"half", input(60, 20, 57, "voluntary_immediate", 24000), 1'200'000, 100'000, std::nullopt},
      {"rounded month", input(60, 25, 57, "voluntary_immediate", 1000), 62'500, 5'200, std::nullopt},
      {"capped fraction", input(57, 50, 57, "voluntary_immediate", 24000), 2'400'000, 200'000, std::nullopt},
      // The years are rounded to the nearest whole year, six months and more up.
      {"5 months dropped", input(60, 20 + 5 / 12.0, 57, "voluntary_immediate", 24000), 1'200'000, 100'000, std::nullopt},
      {"6 months a year", input(60, 20.5, 57, "voluntary_immediate", 24000), 1'260'000, 105'000, std::nullopt},
      {"11 months a year", input(60, 20 + 11 / 12.0, 57, "voluntary_immediate", 24000), 1'260'000, 105'000, std::nullopt},
      {"rounds to zero", input(57, 30, 57, "voluntary_immediate", 0.40), 0, 0, std::string()},
      {"no pia", input(57, 30, 57, "voluntary_immediate"), 0, 0, std::string(sup::kNoPiaReason)},
      {"zero pia", input(57, 30, 57, "voluntary_immediate", 0), 0, 0, std::string(sup::kNoPiaReason)},
      {"negative pia", input(57, 30, 57, "voluntary_immediate", -5), 0, 0, std::string(sup::kNoPiaReason)},
      {"huge pia", input(57, 40, 57, "voluntary_immediate", 1e300), std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::max(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = sup::compute_annuity_supplement(c.in);
    ASSERT_TRUE(r && r->amount);
    EXPECT_EQ(r->amount->annual_cents, c.annual);
    EXPECT_EQ(r->amount->monthly_cents, c.monthly);
    EXPECT_EQ(r->amount->reason_if_no_amount, c.reason);
  }
}

TEST(AnnuitySupplement, ReplyShape) {
  auto eligible = sup::compute_annuity_supplement(input(60, 20, 57, "voluntary_immediate", 24000));
  EXPECT_EQ(json::dump(to_json(*eligible)),
            std::string(R"({"eligible":true,"ineligibilityReason":null,"citation":")") +
                std::string(sup::kImmediateCitation) +
                R"(","amount":{"annualCents":1200000,"monthlyCents":100000,"yearsUntilStop":2,"reasonIfNoAmount":null},)"
                R"("ssEarningsTestLimit2026":24480.0})");
  auto refused = sup::compute_annuity_supplement(input(58, 15, 57, "deferred"));
  const std::string text = json::dump(to_json(*refused));
  EXPECT_NE(text.find(R"("amount":null,"ssEarningsTestLimit2026":24480.0})"), std::string::npos);
}

// Deposited military service counts toward the 30 years that make the supplement due,
// but the amount is earned by civilian service alone.
TEST(AnnuitySupplement, TheAmountCountsCivilianServiceOnly) {
  struct Case {
    double service;
    std::optional<double> civilian;
    bool eligible;
    int64_t annual_cents;
  } cases[] = {
      {34.9, std::nullopt, true, 1'942'500},  // 35 years of 40 of $22,200
      {34.9, 30.5, true, 1'720'500},          // 30 years 6 months of civilian service are 31
      {34.9, 30 + 5 / 12.0, true, 1'665'000}, // 30 years 5 months are 30
      {30.2, 26.2, true, 1'443'000},          // 26 civilian years, military makes up the 30
      {29.9, 29.9, false, 0},
  };
  for (const auto& c : cases) {
    auto in = input(57, c.service, 57, "voluntary_immediate", 22200);
    in.civilian_years_of_service = c.civilian;
    auto r = sup::compute_annuity_supplement(in);
    ASSERT_TRUE(r) << c.service;
    EXPECT_EQ(r->eligible, c.eligible) << c.service;
    if (c.eligible) EXPECT_EQ(r->amount->annual_cents, c.annual_cents) << c.service << " " << c.civilian.value_or(-1);
  }
}
