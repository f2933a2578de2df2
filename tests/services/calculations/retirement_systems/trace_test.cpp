#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace rs = tobrink::services::calculations::retirement_systems;
using tobrink::services::calculations::Citation;
namespace json = tobrink::json;

namespace {

Citation url_only(std::string url) {
  Citation c;
  c.url = std::move(url);
  return c;
}

rs::AnnuityResult small_result() {
  rs::AnnuityResult r;
  r.system = rs::RetirementSystem::fers_frae;
  r.retirement_type = rs::SeparationType::mra_plus10;
  r.eligibility.eligible = true;
  r.eligibility.used_combination = rs::UsedCombination{std::nullopt, 30};
  r.high3 = 123456;
  r.creditable_service_months = 360;
  r.sick_leave_service_months = 3;
  r.total_service_months = 363;
  r.gross_annual_annuity = -5;
  Citation full;
  full.statute = "5 U.S.C. § 8415";
  full.url = "u";
  full.opm_bal = "BAL 18-103";
  r.reductions.push_back({rs::ReductionKind::mra_plus10_fers, 7, url_only("r"), "d × – —"});
  // Inserted late-name first: written sorted.
  r.breakdown.push_back({rs::StepKind::formula_tier, "L ≥", {{"zeta", "1"}, {"Alpha", "2"}, {"alpha", "3"}}, "f", 9, full, std::nullopt});
  r.breakdown.push_back({rs::StepKind::monthly_annuity, "M", {}, "annual / 12", 0, url_only("m"), std::string("n")});
  r.warnings.push_back({rs::WarningCode::system_resolver_note, "w", std::nullopt});
  r.warnings.push_back({rs::WarningCode::high3_insufficient_history, "x", url_only("c")});
  return r;
}

}  // namespace

TEST(AnnuityResultJson, KeysInOrderMoneyBareInputsSortedOptionalsByRule) {
  EXPECT_EQ(json::dump(rs::to_json(small_result())),
            R"({"system":"FERS_FRAE","retirementType":"mra_plus10","eligibility":{"eligible":true,)"
            R"("usedCombination":{"minAge":null,"minYos":30}},"high3":123456,"creditableServiceMonths":360,)"
            R"("sickLeaveServiceMonths":3,"totalServiceMonths":363,"grossAnnualAnnuity":-5,)"
            R"("reductions":[{"id":"mra_plus10_fers","amountAnnual":7,"citation":{"url":"r"},"description":"d × – —"}],)"
            R"("netAnnualAnnuity":0,"netMonthlyAnnuity":0,"breakdown":[{"kind":"formula_tier","label":"L ≥",)"
            R"("inputs":{"Alpha":"2","alpha":"3","zeta":"1"},"formula":"f","resultAnnual":9,)"
            R"("citation":{"statute":"5 U.S.C. § 8415","url":"u","opmBal":"BAL 18-103"}},)"
            R"({"kind":"monthly_annuity","label":"M","inputs":{},"formula":"annual / 12","resultAnnual":0,)"
            R"("citation":{"url":"m"},"notes":"n"}],"warnings":[{"code":"system_resolver_note","message":"w","citation":null},)"
            R"({"code":"high3_insufficient_history","message":"x","citation":{"url":"c"}}]})");
}

TEST(AnnuityResultJson, IneligibleWritesReasonWithoutCombinationAndEmptyLists) {
  rs::AnnuityResult r;
  r.eligibility.reason_if_ineligible = "too young";
  const std::string text = json::dump(rs::to_json(r));
  EXPECT_NE(text.find(R"("eligibility":{"eligible":false,"reasonIfIneligible":"too young"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("reductions":[])"), std::string::npos);
  EXPECT_NE(text.find(R"("breakdown":[],"warnings":[])"), std::string::npos);
  rs::EligibilityResult e{true, rs::UsedCombination{62, 5}, std::nullopt};
  EXPECT_EQ(json::dump(rs::to_json(e)), R"({"eligible":true,"usedCombination":{"minAge":62,"minYos":5}})");
}

// A FERS deferred annuity is unreduced from the MRA with 30 years, from 60 with 20, else
// from 62; sick leave counts toward none of them. CSRS and FSPS wait for 62.
TEST(DeferredAnnuity, StartsByTheServiceWithoutSickLeave) {
  const struct {
    rs::RetirementSystem system;
    uint32_t total, sick;
    const char* from;
  } cases[] = {
      {rs::RetirementSystem::fers, 360, 0, "your minimum retirement age"},
      {rs::RetirementSystem::fers_frae, 370, 12, "age 60"},
      {rs::RetirementSystem::fers, 309, 0, "age 60"},
      {rs::RetirementSystem::fers_rae, 239, 0, "age 62"},
      {rs::RetirementSystem::csrs, 400, 0, "age 62"},
      {rs::RetirementSystem::fsps, 300, 0, "age 62"},
  };
  for (const auto& c : cases) {
    rs::AnnuityResult r;
    r.system = c.system;
    r.total_service_months = c.total;
    r.sick_leave_service_months = c.sick;
    EXPECT_EQ(rs::deferred_start_text(r), std::string("The annuity is deferred: it is paid from ") + c.from + ".")
        << c.total;
  }
}

// It begins the first day of the month after the one the age is reached in (5 U.S.C.
// § 8464(a)(1)(B)), the age reached on the birthday itself: a December birthday's the next
// January. The same cases as the retirement page's deferredStartYear.
TEST(DeferredAnnuity, BeginsTheMonthAfterItsAge) {
  const struct {
    rs::RetirementSystem system;
    uint32_t total;
    const char* birth;
    int32_t year;
  } cases[] = {
      // 25 years 9 months: from 60. 60 in July 2044: from August 2044.
      {rs::RetirementSystem::fers, 309, "1984-07-09", 2044},
      // 60 in November 2044: from December 2044.
      {rs::RetirementSystem::fers, 309, "1984-11-09", 2044},
      // 60 in December 2044: from January 2045.
      {rs::RetirementSystem::fers, 309, "1984-12-09", 2045},
      // 60 on 1 December 2044, the birthday itself: from January 2045.
      {rs::RetirementSystem::fers, 309, "1984-12-01", 2045},
      // 30 years: from the MRA. Born from 1970 it is 57: January 2031, from February 2031.
      {rs::RetirementSystem::fers, 360, "1974-01-15", 2031},
      // Born 1967, 56 and 6 months: November 2023, from December 2023.
      {rs::RetirementSystem::fers, 360, "1967-05-20", 2023},
      // Born 1966, 56 and 4 months: 15 December 2022, from January 2023.
      {rs::RetirementSystem::fers, 360, "1966-08-15", 2023},
      // CSRS waits for 62: November 2037, from December 2037; December 2037, from January 2038.
      {rs::RetirementSystem::csrs, 400, "1975-11-02", 2037},
      {rs::RetirementSystem::csrs, 400, "1975-12-02", 2038},
  };
  for (const auto& c : cases) {
    rs::AnnuityResult r;
    r.system = c.system;
    r.total_service_months = c.total;
    EXPECT_EQ(rs::deferred_start_year(r, c.birth), c.year) << c.birth;
  }
}
