#include <gtest/gtest.h>

#include "core/json/read.hpp"
#include "services/calculations/military/resolver.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations::military;
using S = MilitarySystem;
using W = MilitaryWarningCode;
using C = ServiceComponent;

namespace {

struct Case {
  const char* name;
  DiemsResolverInput input;
  S system;
  std::vector<W> warnings;
};

TEST(MilitaryResolver, CutOffsAndElections) {
  const Case cases[] = {
      {"brs era", {"2018-01-01", false, false, {}, {}, C::active}, S::brs, {}},
      {"last legacy day", {"2017-12-31", false, false, {}, {}, C::active}, S::high_36, {W::redux_not_elected_defaulting_to_high36}},
      {"high-36 first day", {"1980-09-08", false, false, {}, {}, C::active}, S::high_36, {}},
      {"final pay", {"1980-09-07", false, false, {}, {}, C::active}, S::final_pay, {}},
      {"redux", {"1986-08-01", true, false, {}, {}, C::active}, S::redux, {}},
      {"csb before 1986 ignored", {"1985-01-01", true, false, {}, {}, C::active}, S::high_36, {}},
      {"opt-in 12 years", {"2006-01-01", false, true, 12.0, {}, C::active}, S::high_36,
       {W::brs_opt_in_ineligible_yos_exceeded, W::redux_not_elected_defaulting_to_high36}},
      {"opt-in 11.9 years", {"2006-01-01", false, true, 11.9, {}, C::active}, S::brs, {}},
      {"opt-in no years", {"2006-01-01", false, true, {}, {}, C::active}, S::brs, {W::brs_opt_in_ineligible_yos_exceeded}},
      {"guard 4320 points", {"2006-01-01", true, true, {}, 4320, C::guard}, S::redux, {W::brs_opt_in_ineligible_yos_exceeded}},
      {"guard 4319 points", {"2006-01-01", false, true, {}, 4319, C::guard}, S::brs, {}},
      {"reserve no points", {"2006-01-01", false, true, {}, {}, C::reserve}, S::brs, {}},
      {"early reserve opt-in", {"1979-01-01", false, true, {}, 3000, C::reserve}, S::brs, {}},
      {"csb after 2018", {"2020-03-01", true, false, {}, {}, C::active}, S::brs, {W::brs_opt_in_ineligible_diems_too_new}},
      {"empty diems", {"", false, false, {}, {}, C::active}, S::final_pay, {}},
      {"diems with a time", {"1980-09-08T00:00", false, false, {}, {}, C::active}, S::high_36, {}},
  };
  for (const auto& c : cases) {
    const auto r = resolve_military_system(c.input);
    EXPECT_EQ(r.system_id, c.system) << c.name;
    std::vector<W> got;
    for (const auto& w : r.warnings) got.push_back(w.code);
    EXPECT_EQ(got, c.warnings) << c.name;
  }
}

TEST(MilitaryResolver, ReasonsAndMessages) {
  auto r = resolve_military_system({"2006-01-01", false, true, 12.5, {}, C::active});
  EXPECT_EQ(r.warnings[0].message,
            "BRS opt-in required <12 YOS on 2017-12-31; member had 12.5 YOS. Opt-in is not valid; member remains under "
            "their DIEMS-derived legacy system.");
  EXPECT_EQ(r.reason,
            "DIEMS 2006-01-01 on or after 1986-08-01 without CSB election → High-36 (default for that DIEMS range when "
            "REDUX is not elected).");
  EXPECT_EQ(*r.citation.statute, "10 U.S.C. § 1407");
  auto unverified = resolve_military_system({"2006-01-01", false, true, {}, {}, C::active});
  EXPECT_EQ(unverified.reason,
            "DIEMS 2006-01-01 before 2018-01-01 but member elected BRS opt-in during CY 2018 window (eligibility "
            "validated).");
  EXPECT_EQ(*unverified.citation.statute, "10 U.S.C. § 1409(b)(4)(B)");
  auto points = resolve_military_system({"2006-01-01", false, true, {}, 5000, C::guard});
  EXPECT_EQ(points.warnings[0].message,
            "BRS opt-in required <4320 retirement points on 2017-12-31; member had 5000 points. Opt-in not valid.");
  EXPECT_EQ(resolve_military_system({"1975-06-01", false, false, {}, {}, C::active}).reason,
            "DIEMS 1975-06-01 before 1980-09-08 → Final Pay.");
}

TEST(MilitaryResolver, DecodingNeedsDiemsAndComponent) {
  auto missing = json::from_text<DiemsResolverInput>(R"({"component":"active"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("missing field `diems`", 0), 0u);
  auto twice = json::from_text<DiemsResolverInput>(R"({"diems":"a","diems":"b","component":"active"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message.rfind("duplicate field `diems`", 0), 0u);
  auto nulls = json::from_text<DiemsResolverInput>(R"({"diems":"a","component":"guard","reduxCbsElected":null})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->redux_cbs_elected);
}

}  // namespace
