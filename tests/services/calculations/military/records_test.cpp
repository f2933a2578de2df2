#include <gtest/gtest.h>

#include <cmath>

#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "services/calculations/military/records.hpp"
#include "services/calculations/military/wire_text.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations::military;

namespace {

TEST(MilitaryRecords, StepAndWarningJson) {
  MilitaryCalcStep s;
  s.kind = MilitaryStepKind::brs_tsp_match;
  s.label = "L";
  s.formula = "f";
  s.inputs = {{"zeta", "1"}, {"alpha", "2"}};
  s.result_number = std::nan("");
  s.citation = statute_citation("10 U.S.C. § 1415", "https://x");
  EXPECT_EQ(json::to_text(s),
            R"({"kind":"brs_tsp_match","label":"L","inputs":{"alpha":"2","zeta":"1"},"formula":"f","resultNumber":null,)"
            R"("citation":{"statute":"10 U.S.C. § 1415","url":"https://x"}})");
  s.inputs.clear();
  s.result_number.reset();
  s.result_money = Money{-12345};
  s.notes = "n";
  EXPECT_EQ(json::to_text(s), R"({"kind":"brs_tsp_match","label":"L","inputs":{},"formula":"f","resultMoney":-12345,)"
                              R"("citation":{"statute":"10 U.S.C. § 1415","url":"https://x"},"notes":"n"})");
  MilitaryWarning w{MilitaryWarningCode::sbp_not_modeled, "m", std::nullopt};
  EXPECT_EQ(json::to_text(w), R"({"code":"sbp_not_modeled","message":"m"})");
}

TEST(MilitaryRecords, ErrorTexts) {
  const struct { core::Status e; const char* text; } cases[] = {
      {refuse_input("yos", "bad"), "invalid_input:yos:bad"},
      {refuse_input(std::nullopt, "bad"), "invalid_input:bad"},
      {missing_rule("x"), "missing_rule:x"},
      {pending_dod_data("E-9", "8-10"), "pending_dod_data:E-9:8-10"},
      {ineligible("y"), "ineligible:y"},
  };
  for (const auto& c : cases) EXPECT_EQ(wire(c.e), c.text);
}

TEST(MilitaryRecords, NumberTexts) {
  EXPECT_EQ(shortest(20.0), "20");
  EXPECT_EQ(shortest(20.5), "20.5");
  EXPECT_EQ(shortest(-1.0), "-1");
  EXPECT_EQ(dollars(624570), "6245.7");
  EXPECT_EQ(dollars(500000), "5000");
  EXPECT_EQ(fixed(0.5, 4), "0.5000");
  EXPECT_EQ(to_rate(0.4175), 417500);
  EXPECT_EQ(to_rate(0.0000005), 1);
}

TEST(MilitaryRecords, BrsResultLeavesOutContinuationPayTaken) {
  BrsRetirementResult r;
  r.continuation_pay_available_at_12_yos = 0;
  const std::string text = json::to_text(r);
  EXPECT_EQ(text.find("continuationPayTaken"), std::string::npos);
  EXPECT_NE(text.find(R"("continuationPayAvailableAt12Yos":0,"continuationPayOffer":{"window":"open"},"breakdown":[],"warnings":[])"),
            std::string::npos);
  // Past the window there is no amount, and the offer says when it closed.
  r.continuation_pay_available_at_12_yos.reset();
  r.continuation_pay_offer = {ContinuationPayWindow::closed, "2026-03-10", "2030-03-10"};
  EXPECT_NE(json::to_text(r).find(
                R"("tspMatchingEligible":false,"continuationPayOffer":{"window":"closed","from":"2026-03-10","until":"2030-03-10"},)"),
            std::string::npos);
}

}  // namespace
