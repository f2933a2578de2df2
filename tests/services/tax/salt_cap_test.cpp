#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/tax/salt_cap.hpp"

using namespace tobrink;
namespace tax = tobrink::services::tax;

TEST(SaltCap, FollowsTheLawOfEachYear) {
  const struct {
    int32_t year;
    uint32_t cap, separate;
    std::optional<uint32_t> phase_down_above;
  } cases[] = {
      {2018, 10'000, 5'000, std::nullopt},   {2024, 10'000, 5'000, std::nullopt},
      {2025, 40'000, 20'000, 500'000},       {2026, 40'400, 20'200, 505'000},
      {2027, 40'804, 20'402, 510'050},       {2029, 41'624, 20'812, 520'302},
      {2030, 10'000, 5'000, std::nullopt},   {2040, 10'000, 5'000, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto cap = tax::salt_cap_for_year(c.year);
    ASSERT_TRUE(cap) << c.year;
    EXPECT_EQ(cap->cap, c.cap) << c.year;
    EXPECT_EQ(cap->married_separate_cap, c.separate) << c.year;
    EXPECT_EQ(cap->phase_down_above, c.phase_down_above) << c.year;
    EXPECT_EQ(cap->floor, 10'000u) << c.year;
  }
  EXPECT_FALSE(tax::salt_cap_for_year(2017));
}

TEST(SaltCap, SaysTheCapOfTheYearInWords) {
  EXPECT_EQ(tax::salt_cap_sentence(2026),
            "For 2026 the combined SALT deduction (state and local income, real estate and personal property taxes) is "
            "capped at $40,400 ($20,200 if married filing separately). Above $505,000 of modified adjusted gross income "
            "($252,500 if married filing separately) the cap shrinks by 30 % of the excess, but not below $10,000 ($5,000 "
            "if married filing separately).");
  EXPECT_EQ(tax::salt_cap_sentence(2030),
            "For 2030 the combined SALT deduction (state and local income, real estate and personal property taxes) is "
            "capped at $10,000 ($5,000 if married filing separately).");
  EXPECT_EQ(tax::salt_cap_sentence(2017), "For 2017 there is no cap on the combined SALT deduction.");
  EXPECT_EQ(json::dump(tax::to_json(*tax::salt_cap_for_year(2024))),
            R"({"year":2024,"cap":10000,"marriedSeparateCap":5000,"floor":10000,"sentence":)"
            R"("For 2024 the combined SALT deduction (state and local income, real estate and personal property taxes) is )"
            R"(capped at $10,000 ($5,000 if married filing separately)."})");
}
