#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace rs = tobrink::services::calculations::retirement_systems;
using tobrink::services::calculations::Citation;
namespace json = tobrink::json;
namespace tlog = tobrink::log;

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

TEST(CalcError, IpcAndPlainTexts) {
  struct Case {
    rs::CalcError error;
    std::string ipc;
    std::string plain;
  };
  const Case cases[] = {
      {rs::CalcError::invalid_input("bad", "systemId", std::make_shared<rs::CalcError>(rs::CalcError::ineligible("inner"))),
       "invalid_input:bad", "validation error: bad"},
      {rs::CalcError::ineligible("M"), "ineligible:M", "ineligible: M"},
      {rs::CalcError::insufficient_history("few"), "insufficient_history:few", "insufficient history: few"},
      {rs::CalcError::rule_missing("table"), "internal_error", "missing rule data: table"},
      {rs::CalcError::not_implemented("path"), "internal_error", "not implemented: path"},
  };
  for (const auto& c : cases) {
    tlog::CaptureSink sink;
    auto mapped = rs::map_calc_error(std::unexpected(c.error));
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error(), c.ipc);
    EXPECT_EQ(rs::plain_text(c.error), c.plain);
    auto logged = sink.find(rs::kRuleMissingLogMessage, rs::kRetirementCommandsTarget);
    if (c.ipc == "internal_error") {
      ASSERT_EQ(logged.size(), 1u) << c.plain;
      EXPECT_EQ(logged[0].level, tlog::Level::Error);
      ASSERT_NE(logged[0].field("error"), nullptr);
      EXPECT_EQ(*logged[0].field("error"), c.error.message);
    } else {
      EXPECT_TRUE(logged.empty()) << c.plain;
    }
  }
}

TEST(CalcError, ReplyPassesResultOrErrorText) {
  auto ok = rs::reply_annuity_result(rs::map_calc_error(small_result()));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, rs::to_json(small_result()));
  auto bad = rs::reply_annuity_result(std::unexpected(std::string("ineligible:x")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "ineligible:x");
}
