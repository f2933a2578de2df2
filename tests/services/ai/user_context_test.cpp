#include "services/ai/user_context.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

using namespace tobrink;
using ai::UserContext;

TEST(UserContext, EmptyObjectWritesAllKeysAsNull) {
  auto c = json::from_text<UserContext>("{}");
  ASSERT_TRUE(c);
  const json::Value v = ai::to_json(*c);
  ASSERT_TRUE(v.is_object());
  const auto& members = v.as_object();
  ASSERT_EQ(members.size(), 58u);
  for (const auto& [key, value] : members) EXPECT_TRUE(value.is_null()) << key;
  EXPECT_EQ(members.front().first, "displayName");
  EXPECT_EQ(members[23].first, "pslf");
  EXPECT_EQ(members.back().first, "tspRothCatchupMandateApplies");
}

TEST(UserContext, Reading) {
  struct Case {
    const char* json;
    bool ok;
  } cases[] = {
      {R"({"gsStep":"5"})", false},
      {R"({"gsStep":5})", true},
      {R"({"gsStep":5.0})", true},
      {R"({"pslf":{"qualifyingPayments":12.0}})", false},
      {R"({"pslf":{"qualifyingPayments":12}})", true},
      {R"({"tspPacing":{}})", true},
      {R"({"tspPacing":{"payPeriodsWithoutMatch":null}})", false},
      {R"({"tspPacing":{"payPeriodsWithoutMatch":-1}})", false},
      {R"({"tspPacing":{"willHitLimitEarly":null}})", false},
      {R"({"tspMatchGap":null})", true},
      {R"({"tspMatchGap":{"currentCapturePercent":null}})", false},
      {R"({"pslf":{"slrpYears":[2021,2021,2019]}})", true},
      {R"({"pslf":{"slrpYears":[3000000000]}})", false},
      {R"({"somethingElse":{"deep":[1,2]}})", true},
      {R"({"displayName":null,"notes":null})", true},
      {R"(["Ann",85000])", true},
      {R"({"tspAllocation":[10,20]})", true},
      {R"({"displayName":5})", false},
      {"null", false},
      {"5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(json::from_text<UserContext>(c.json).has_value(), c.ok) << c.json;

  auto step = json::from_text<UserContext>(R"({"gsStep":5.0})");
  EXPECT_EQ(step->gs_step, 5.0);
  auto pacing = json::from_text<UserContext>(R"({"tspPacing":{}})");
  ASSERT_TRUE(pacing->tsp_pacing);
  EXPECT_FALSE(pacing->tsp_pacing->will_hit_limit_early);
  EXPECT_EQ(pacing->tsp_pacing->pay_periods_without_match, 0u);
  auto slrp = json::from_text<UserContext>(R"({"pslf":{"slrpYears":[2021,2021,2019]}})");
  EXPECT_EQ(*slrp->pslf->slrp_years, (std::vector<int32_t>{2021, 2021, 2019}));
  auto array = json::from_text<UserContext>(R"(["Ann",85000])");
  EXPECT_EQ(array->display_name, "Ann");
  EXPECT_EQ(array->annual_salary, 85000.0);
  EXPECT_FALSE(array->gs_grade);
  std::string fifty_nine = "[null";
  for (int i = 0; i < 58; ++i) fifty_nine += ",null";
  EXPECT_FALSE(json::from_text<UserContext>(fifty_nine + "]")) << "59 elements are one too many";
  EXPECT_TRUE(json::from_text<UserContext>("[null" + fifty_nine.substr(5, 57 * 5) + "]")) << "58 elements";
}

TEST(UserContext, WritesNestedRecordsAndNonFiniteAsNull) {
  UserContext c;
  c.gs_step = std::numeric_limits<double>::infinity();
  c.pslf = ai::PslfContext{};
  c.pslf->slrp_years = std::vector<int32_t>{2019, 2021};
  c.tsp_match_gap = ai::TspMatchGap{true, 0.5, std::nullopt};
  const std::string text = json::to_text(c);
  EXPECT_NE(text.find(R"("gsStep":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("pslf":{"servicer":null,"loanBalance":null,"monthlyPayment":null,"idrPlan":null,)"
                      R"("employmentStart":null,"qualifyingPayments":null,"slrpYears":[2019,2021]})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("tspMatchGap":{"hasGap":true,"currentCapturePercent":0.5,"additionalMatchDollars":null})"),
            std::string::npos);
  auto back = json::from_text<UserContext>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(json::to_text(*back).size(), text.size());
}

TEST(AiMode, Texts) {
  struct Case {
    const char* json;
    std::optional<ai::AiMode> want;
  } cases[] = {
      {R"("brief")", ai::AiMode::brief},   {R"({"brief":null})", ai::AiMode::brief}, {R"("detailed")", ai::AiMode::detailed},
      {R"("chat")", ai::AiMode::chat},     {R"("Brief")", std::nullopt},             {R"({"brief":1})", std::nullopt},
      {R"("")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = json::from_text<ai::AiMode>(c.json);
    ASSERT_EQ(m.has_value(), c.want.has_value()) << c.json;
    if (m) EXPECT_EQ(*m, *c.want);
  }
  auto bad = json::from_text<ai::AiMode>(R"("Brief")");
  EXPECT_NE(bad.error().message.find("`brief`, `detailed`, `chat`"), std::string::npos) << bad.error().message;
  EXPECT_EQ(json::to_text(ai::AiMode::detailed), R"("detailed")");
}
