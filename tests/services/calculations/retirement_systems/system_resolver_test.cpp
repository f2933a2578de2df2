#include <gtest/gtest.h>

#include "services/calculations/retirement_systems/system_resolver.hpp"

namespace rs = tobrink::services::calculations::retirement_systems;
using rs::RetirementSystem;
using rs::SpecialCategory;

namespace {

struct Case {
  std::string name;
  std::string hire;
  std::vector<rs::BreakInServiceArg> breaks;
  std::optional<double> before_2013, before_2014, before_1987;
  bool foreign = false;
  std::optional<RetirementSystem> override_system;
  RetirementSystem want;
  std::optional<std::string_view> note;
};

rs::ResolvedSystem resolve(const Case& c, SpecialCategory category = SpecialCategory::regular) {
  rs::ResolverInput in;
  in.hire_date = c.hire;
  in.category = category;
  in.breaks = c.breaks;
  in.years_before_2013 = c.before_2013;
  in.years_before_2014 = c.before_2014;
  in.years_before_1987 = c.before_1987;
  in.foreign_service = c.foreign;
  in.system_override = c.override_system;
  return rs::resolve_retirement_system(in);
}

}  // namespace

TEST(SystemResolver, BaseSystemForeignServiceAndOverride) {
  const auto none = std::nullopt;
  const Case cases[] = {
      {"pre-1984, no breaks", "1983-12-31", {}, none, none, none, false, none, RetirementSystem::csrs, rs::kCsrsNote},
      {"reversed break", "1983-12-31", {{"1990-01-01", "1989-01-01"}}, none, none, none, false, none, RetirementSystem::csrs, none},
      {"366-day break", "1983-06-01", {{"1985-01-01", "1986-01-02"}}, none, none, none, false, none, RetirementSystem::csrs_offset, rs::kCsrsOffsetNote},
      {"365-day break", "1983-06-01", {{"1985-01-01", "1986-01-01"}}, none, none, none, false, none, RetirementSystem::csrs, none},
      {"break ended pre-1984", "1975-06-01", {{"1980-01-01", "1983-12-31"}}, none, none, none, false, none, RetirementSystem::csrs, none},
      {"unreadable break", "1975-06-01", {{"x", "1990-01-01"}}, none, none, none, false, none, RetirementSystem::csrs, none},
      {"1987 first day", "1987-01-01", {}, none, none, none, false, none, RetirementSystem::fers, none},
      {"2012 last day", "2012-12-31", {}, none, none, none, false, none, RetirementSystem::fers, none},
      {"2013 first day", "2013-01-01", {}, none, none, none, false, none, RetirementSystem::fers_rae, none},
      {"2013 last day", "2013-12-31", {}, none, none, none, false, none, RetirementSystem::fers_rae, none},
      {"2014", "2014-01-01", {}, none, none, none, false, none, RetirementSystem::fers_frae, none},
      {"2015 with 5 before 2013", "2015-06-01", {}, 5.0, none, none, false, none, RetirementSystem::fers, none},
      // 5 U.S.C. § 8401(36), (38): 5 years by 2013-12-31 but under 5 by 2012-12-31 is RAE, not FRAE
      // (this case was FERS_FRAE under the former rule).
      {"2015 with 5 before 2014", "2015-06-01", {}, none, 5.0, none, false, none, RetirementSystem::fers_rae, rs::kRaeByPriorServiceNote},
      {"2015 with 4.5 before 2013 and 5.5 before 2014", "2015-06-01", {}, 4.5, 5.5, none, false, none, RetirementSystem::fers_rae, rs::kRaeByPriorServiceNote},
      {"2015 with 5.5 before 2013 and 6.5 before 2014", "2015-06-01", {}, 5.5, 6.5, none, false, none, RetirementSystem::fers, none},
      {"2015 with 3 before 2013 and 4.5 before 2014", "2015-06-01", {}, 3.0, 4.5, none, false, none, RetirementSystem::fers_frae, none},
      {"2015 with 4.99 before 2014", "2015-06-01", {}, none, 4.99, none, false, none, RetirementSystem::fers_frae, none},
      {"2013 with 10 before 2014", "2013-05-01", {}, none, 10.0, none, false, none, RetirementSystem::fers_rae, none},
      {"thirteenth month", "1986-13-01", {}, none, none, none, false, none, RetirementSystem::fers_frae, rs::kNoRuleNote},
      {"thirteenth month, 5 before 2013", "1986-13-01", {}, 5.0, none, none, false, none, RetirementSystem::fers, none},
      {"empty hire", "", {}, none, none, none, true, none, RetirementSystem::fers_frae, rs::kMalformedHireNote},
      {"slashes", "2014/01/01", {}, none, none, none, true, none, RetirementSystem::fers_frae, rs::kMalformedHireNote},
      {"FS pre-1984", "1983-01-01", {}, none, none, none, true, none, RetirementSystem::fsrds, rs::kFsrdsNote},
      {"FS 2013", "2013-06-01", {}, none, none, none, true, none, RetirementSystem::fsps_rae, rs::kFspsNote},
      {"FS 2013, 5 before 2013", "2013-06-01", {}, 5.0, none, none, true, none, RetirementSystem::fsps, rs::kFspsNote},
      {"FS 2014, 5 before 2014", "2014-02-01", {}, none, 5.0, none, true, none, RetirementSystem::fsps_rae, rs::kFspsNote},
      {"FS 2014", "2014-02-01", {}, none, none, none, true, none, RetirementSystem::fsps_frae, rs::kFspsNote},
      {"FS 2016", "2016-03-01", {}, none, none, none, true, none, RetirementSystem::fsps_frae, rs::kFspsNote},
      {"override wins, no note", "1983-12-31", {}, none, none, none, true, RetirementSystem::fsps, RetirementSystem::fsps, none},
  };
  for (const auto& c : cases) {
    const auto r = resolve(c);
    EXPECT_EQ(r.system, c.want) << c.name;
    EXPECT_EQ(r.note, c.note ? std::optional<std::string>(std::string(*c.note)) : std::nullopt) << c.name;
    EXPECT_TRUE(r.warnings.empty()) << c.name;
  }
}

// Hires of 1984–1986 with under five years of service before 1987 were moved to FERS.
TEST(SystemResolver, InterimHiresResolveToFersUnlessFiveYearsBefore1987) {
  const auto none = std::nullopt;
  const Case cases[] = {
      {"1984 first day, nothing known", "1984-01-01", {}, none, none, none, false, none, RetirementSystem::fers, rs::kInterimToFersNote},
      {"1986 last day, nothing known", "1986-12-31", {}, none, none, none, false, none, RetirementSystem::fers, rs::kInterimToFersNote},
      {"under five years before 1987", "1985-06-01", {}, none, none, 4.9, false, none, RetirementSystem::fers, none},
      {"five years before 1987", "1985-06-01", {}, none, none, 5.0, false, none, RetirementSystem::csrs_offset, rs::kCsrsOffsetNote},
      {"pre-1984 rehire with a long break stays offset", "1983-06-01", {{"1985-01-01", "1987-01-01"}}, none, none, none, false, none, RetirementSystem::csrs_offset, rs::kCsrsOffsetNote},
  };
  for (const auto& c : cases) {
    const auto r = resolve(c);
    EXPECT_EQ(r.system, c.want) << c.name;
    EXPECT_EQ(r.note, c.note ? std::optional<std::string>(std::string(*c.note)) : std::nullopt) << c.name;
  }
  // The category check follows the FERS base.
  Case fers_case{"", "1985-06-01"};
  fers_case.want = RetirementSystem::fers;
  const auto scpd = resolve(fers_case, SpecialCategory::scpd);
  EXPECT_EQ(scpd.category, SpecialCategory::scpd);
  EXPECT_TRUE(scpd.warnings.empty());
}

TEST(SystemResolver, CategoryCheckRunsOnTheBaseSystem) {
  Case c{"", "2015-01-01"};
  c.override_system = RetirementSystem::csrs;
  auto r = resolve(c, SpecialCategory::ssud);
  EXPECT_EQ(r.system, RetirementSystem::csrs);
  EXPECT_FALSE(r.note);
  EXPECT_EQ(r.category, SpecialCategory::regular);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].message, "Category Ssud is not yet modeled under FERS; regular FERS calculation will be used.");
  EXPECT_FALSE(r.warnings[0].citation);

  Case csrs{"", "1980-01-01"};
  r = resolve(csrs, SpecialCategory::capitol_police);
  EXPECT_EQ(r.category, SpecialCategory::regular);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].message,
            "Category CapitolPolice is a FERS-only special category (e.g., Capitol Police, SCPD) with no CSRS analog. "
            "Falling back to regular CSRS paths.");
  ASSERT_TRUE(r.warnings[0].citation);
  EXPECT_EQ(r.warnings[0].citation->statute, "5 U.S.C. § 8412(d); 2 U.S.C. § 1946 (Capitol Police)");
  EXPECT_FALSE(r.warnings[0].citation->url.empty());
  EXPECT_FALSE(r.warnings[0].citation->opm_handbook);

  r = resolve(csrs, SpecialCategory::fers_special_other);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].message, rs::kFersSpecialOtherNoCsrsMessage);

  for (auto kept : {SpecialCategory::leo, SpecialCategory::firefighter, SpecialCategory::atc, SpecialCategory::cbpo,
                    SpecialCategory::nmc, SpecialCategory::regular}) {
    r = resolve(csrs, kept);
    EXPECT_EQ(r.category, kept);
    EXPECT_TRUE(r.warnings.empty());
  }
  Case fers{"", "2015-01-01"};
  r = resolve(fers, SpecialCategory::capitol_police);
  EXPECT_EQ(r.category, SpecialCategory::capitol_police);
  EXPECT_TRUE(r.warnings.empty());
  r = resolve(fers, SpecialCategory::member_of_congress);
  EXPECT_EQ(r.category, SpecialCategory::regular);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].message,
            "Category MemberOfCongress is not yet modeled under FERS; regular FERS calculation will be used.");
}
