/*
 * Follows a projection request from JSON to result: the text is read into an argument record, the
 * record is validated and converted into the engine input, and scenarios derived from that input
 * are compared with a baseline. Reading errors are plain messages about types and missing fields,
 * while conversion errors carry the invalid_input code and a reason. Conversion stops at the first
 * problem, so the order of the checks is part of the behaviour under test. The helpers start from
 * one valid request and change single members, which keeps a row down to what it tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "services/calculations/tsp/scenarios.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations::tsp;

namespace {

// This must stay valid as a whole, since a fault here would surface in place of the one a row sets
// up.
constexpr const char* kArgs =
    R"({"asOfDate":"2026-01-15","birthDate":"1980-06-01","retirementDate":"2046-06-30","currentBalanceCents":10000000,)"
    R"("currentAllocation":{"g":0.5,"c":0.5},"system":"FERS","currentYearsOfService":4,)"
    R"("employeeContributionFraction":0.05,"annualBasicPayCents":10000000,"rothFraction":0.2})";

// The arguments with `extra` members added or replaced.
json::Value args_value(const std::string& extra = "") {
  // A change replaces a whole top-level member and does not merge into it: passing
  // currentAllocation with just g drops the c share of 0.5.
  json::Value v = *json::parse(kArgs);
  if (!extra.empty()) {
    const json::Value changes = *json::parse("{" + extra + "}");
    for (const auto& [k, val] : changes.as_object()) v.set(k, val);
  }
  return v;
}

TspProjectBalanceArgs args(const std::string& extra = "") {
  auto a = json::from_value<TspProjectBalanceArgs>(args_value(extra));
  // EXPECT is needed because ASSERT returns without a value and does not compile in a function
  // that returns one. After a failed read the default record goes on, so later failures may be
  // mere consequences.
  EXPECT_TRUE(a) << (a ? "" : a.error().message);
  return a ? *a : TspProjectBalanceArgs{};
}

// The refusal's reason, "" when accepted; every refusal is invalid_input.
std::string build_error(const std::string& extra) {
  auto in = build_projection_input(args(extra));
  if (in) return "";
  EXPECT_EQ(in.error().code, core::Code::invalid_input) << in.error().detail;
  return in.error().detail;
}

core::Status invalid(std::string why) { return core::Status::invalid_input(std::move(why)); }

}  // namespace

TEST(ProjectionArgs, ConvertsIntoTheEngineInput) {
  // "L 2050" and "L_2050" name the same fund. A space (0x20) sorts before an underscore (0x5F), so
  // the underscore's 0.5 is the one that stays. The core keys "c" and "G" show that either case is
  // read.
  auto in = build_projection_input(args(
      R"("separationDate":"2040-01-01","priorYearFicaWagesCents":16000000,"salaryScheduleCents":[1,2,9000000000000000000],)"
      R"("currentAllocation":{"g":0.25,"lFunds":{"L 2050":0.25,"L_2050":0.5,"LIncome":0.25}},)"
      R"("mode":"user_specified","userSpecifiedReturns":{"core":{"c":-0.5,"G":0.01},"lFunds":{"L2050":0.07}})"));
  ASSERT_TRUE(in) << in.error().message();
  EXPECT_EQ(in->allocation_g, 0.25);
  // Three names, two funds: the later name in order wins.
  EXPECT_EQ(in->allocation_l_funds, (std::map<LFund, double>{{LFund::l_income, 0.25}, {LFund::l2050, 0.5}}));
  EXPECT_EQ(in->return_mode, ProjectionReturnMode::user_specified);
  ASSERT_TRUE(in->return_overrides);
  EXPECT_EQ(in->return_overrides->core, (std::map<CoreFund, double>{{CoreFund::g, 0.01}, {CoreFund::c, -0.5}}));
  EXPECT_EQ(in->return_overrides->l_funds, (std::map<LFund, double>{{LFund::l2050, 0.07}}));
  EXPECT_EQ(in->prior_year_fica_wages_cents, Money{16'000'000});
  EXPECT_EQ(in->salary_schedule_cents, (std::vector<Money>{1, 2, 9'000'000'000'000'000'000}));
  EXPECT_EQ(in->separation_date, "2040-01-01");
  EXPECT_EQ(in->system, TspSystem::fers);
  EXPECT_EQ(in->roth_fraction, 0.2);
  EXPECT_FALSE(in->annual_contribution_growth_rate);

  // The system is read in lower case too, but the mode is case-sensitive: "CONSERVATIVE" is not
  // refused and falls back to the long-term historical returns.
  auto plain = build_projection_input(args(R"("system":"brs","mode":"CONSERVATIVE")"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->system, TspSystem::brs);
  EXPECT_EQ(plain->return_mode, ProjectionReturnMode::historical_long_term);
  EXPECT_FALSE(plain->return_overrides);
  EXPECT_FALSE(plain->salary_schedule_cents);
  EXPECT_EQ(build_projection_input(args(R"("mode":"conservative")"))->return_mode, ProjectionReturnMode::conservative);
}

TEST(ProjectionArgs, ValidationOrderAndTexts) {
  struct Case {
    const char* extra;
    const char* reason;
  };
  // Many rows hold two or more faults, and the expected text shows which is found first. The order
  // is: required dates, core shares from g to i, L Fund shares, system, return overrides, years,
  // horizon. Within lFunds the names go in sorted order, so "L2050" is reported before "bad". The
  // year is read from the first four characters: "-999-01-01" gives -999, while "06/0" is no
  // number. From 2026 to 2147 is 121 years, one too many.
  const Case cases[] = {
      {R"("asOfDate":"","currentAllocation":{"g":1.5},"system":"x")", "asOfDate is required"},
      {R"("birthDate":"","retirementDate":"")", "birthDate is required"},
      {R"("retirementDate":"","system":"x")", "retirementDate is required"},
      {R"("currentAllocation":{"g":1.5,"f":-1})", "g must be in [0.0, 1.0]"},
      {R"("currentAllocation":{"i":-0.01,"lFunds":{"bad":1}})", "i must be in [0.0, 1.0]"},
      {R"("currentAllocation":{"lFunds":{"L2050":1.5,"bad":1}},"system":"x")",
       "lFunds[L2050] must be in [0.0, 1.0]"},
      {R"("currentAllocation":{"lFunds":{"l2050":1}},"system":"x")", "unknown L Fund target l2050"},
      {R"("currentAllocation":{"lFunds":{"L2080":1}})", "unknown L Fund target L2080"},
      {R"("system":"Fers","userSpecifiedReturns":{"core":{"X":1}})", "unknown matching system Fers"},
      {R"("system":"","mode":"user_specified")", "unknown matching system "},
      {R"("userSpecifiedReturns":{"core":{"X":0.1}})", "unknown core fund X"},
      {R"("userSpecifiedReturns":{"core":{"GG":0.1}})", "unknown core fund GG"},
      {R"("userSpecifiedReturns":{"lFunds":{"L 2035":0.1,"L9999":0.1}})", "unknown L Fund target L9999"},
      // Overrides are checked whatever the mode, and kept within [-1, 1].
      {R"("userSpecifiedReturns":{"core":{"c":1.5}})", "override core[c] must be in [-1.0, 1.0]"},
      {R"("userSpecifiedReturns":{"lFunds":{"L2050":-2}})", "override lFunds[L2050] must be in [-1.0, 1.0]"},
      // The years of the dates and the horizon come last.
      {R"("asOfDate":"soon","userSpecifiedReturns":{"core":{"X":0.1}})", "unknown core fund X"},
      {R"("asOfDate":"soon")", "asOfDate has no readable year"},
      {R"("birthDate":"06/01/1980")", "birthDate has no readable year"},
      {R"("retirementDate":"-999-01-01")", "retirementDate year -999 is out of range"},
      {R"("asOfDate":"1899-12-31")", "asOfDate year 1899 is out of range"},
      {R"("separationDate":"")", "separationDate has no readable year"},
      {R"("separationDate":"9999-01-01")", "separationDate year 9999 is out of range"},
      {R"("retirementDate":"2147-01-01")", "projection horizon of 121 years exceeds 120"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_error(c.extra), c.reason) << c.extra;

  // Accepted edges.
  for (const char* fine : {R"("retirementDate":"2146-01-01")", R"("retirementDate":"2000-01-01")",
                           R"("userSpecifiedReturns":{"core":{"c":-1,"s":1},"lFunds":null})",
                           R"("separationDate":null,"currentAllocation":{"g":0,"f":1,"lFunds":null})"})
    EXPECT_EQ(build_error(fine), "") << fine;
}

TEST(ProjectionArgs, LifecycleFundNames) {
  struct Case {
    const char* name;
    std::optional<LFund> fund;
  };
  // A dated fund may have nothing, one space or one underscore after a capital L. The income fund
  // is read in three exact spellings, so "L_INCOME" passes and "L_Income" does not. Nothing is
  // trimmed, as the trailing space shows.
  const Case cases[] = {
      {"LIncome", LFund::l_income}, {"L Income", LFund::l_income}, {"L_INCOME", LFund::l_income},
      {"L2030", LFund::l2030},      {"L 2045", LFund::l2045},      {"L_2075", LFund::l2075},
      {"L2050", LFund::l2050},      {"l2050", std::nullopt},       {"L_Income", std::nullopt},
      {"L2025", std::nullopt},      {"L2051", std::nullopt},       {"L  2050", std::nullopt},
      {"L-2050", std::nullopt},     {"L2050 ", std::nullopt},      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = parse_l_fund_target(c.name);
    // The refusal must quote the name just as it was given, spaces included.
    if (c.fund) EXPECT_EQ(f, *c.fund) << c.name;
    else EXPECT_EQ(f.error(), invalid(std::string("unknown L Fund target ") + c.name));
  }
}

TEST(ProjectionArgs, UnitFractions) {
  EXPECT_TRUE(check_unit_fraction("g", 0.0));
  EXPECT_TRUE(check_unit_fraction("g", 1.0));
  EXPECT_EQ(check_unit_fraction("s", 1.0000001).error(), invalid("s must be in [0.0, 1.0]"));
  // Finiteness is checked before the range, so NaN and infinity get their own message. A range
  // test alone could let NaN through, because both x < 0 and x > 1 are false for it.
  EXPECT_EQ(check_unit_fraction("lFunds[L2040]", std::nan("")).error(), invalid("lFunds[L2040] is not a finite number"));
  EXPECT_EQ(check_unit_fraction("c", -INFINITY).error(), invalid("c is not a finite number"));
}

TEST(ProjectionArgs, RecordsReadAsArraysToo) {
  // In array form the position alone decides the field, so reordering the record's fields would
  // change what such a request means. The allocation runs g, f, c, s, i, lFunds, which puts the
  // second 0.5 in c; the nulls stand for optional fields.
  const std::string as_array =
      R"(["2026-01-15","1980-06-01","2046-06-30",null,10000000,[0.5,0,0.5,0,0,null],"FERS",4,0.05,10000000,0.2,)"
      R"(null,0.02,null,"conservative",[{"C":0.05},null]])";
  auto a = json::from_text<TspProjectBalanceArgs>(as_array);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->current_allocation.c, 0.5);
  EXPECT_EQ(a->annual_contribution_growth_rate, 0.02);
  EXPECT_EQ(a->mode, "conservative");
  ASSERT_TRUE(a->user_specified_returns && a->user_specified_returns->core);
  EXPECT_EQ(a->user_specified_returns->core->at("C"), 0.05);

  // The two forms can be mixed: the outer record and the scenario are arrays, while the base
  // arguments inside are an object.
  auto s = json::from_text<TspProjectScenariosArgs>(R"([)" + std::string(kArgs) + R"(,[["extra",100,24,null]]])");
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_EQ(s->scenarios.size(), 1u);
  EXPECT_EQ(s->scenarios[0].pay_periods_per_year, 24u);
  EXPECT_EQ(s->scenarios[0].extra_contribution_per_pay_period_dollars, 100.0);

  // Strict readers: wrong types, absent fields, null allocation numbers, 10.0 as an integer.
  struct Case {
    std::string text;
    const char* error;
  };
  // 10.0 is refused for an integer field even though its value is whole. When several fields are
  // absent, the first in field order is named, here birthDate.
  const Case bad[] = {
      {json::dump(args_value(R"("currentBalanceCents":10.0)")), "invalid type: floating point `10.0`, expected i64"},
      {json::dump(args_value(R"("currentAllocation":{"g":null})")), "invalid type: null, expected f64"},
      {json::dump(args_value(R"("currentAllocation":{"lFunds":[1]})")), "invalid type: sequence, expected a map"},
      {json::dump(args_value(R"("system":5)")), "invalid type: integer `5`, expected a string"},
      {R"({"asOfDate":"2026-01-01"})", "missing field `birthDate`"},
  };
  for (const auto& c : bad) {
    auto r = json::from_text<TspProjectBalanceArgs>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

TEST(ProjectionScenarios, ConversionStopsAtTheFirstBadScenario) {
  // Two scenarios are faulty from the start. Repairing them one after the other shows that the
  // error belongs to the first faulty one in list order.
  std::vector<TspScenarioInput> inputs = {
      {"ok", 12.345, std::nullopt, 0.5},
      {"roth", std::nullopt, 12u, 1.5},
      {"neg", -10.0, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(convert_tsp_scenarios(inputs).error(), invalid("scenario roth roth override must be in [0.0, 1.0]"));
  // NaN gets the same range message here, unlike in check_unit_fraction, where it has its own.
  inputs[1].roth_fraction_override = std::nan("");
  EXPECT_EQ(convert_tsp_scenarios(inputs).error(), invalid("scenario roth roth override must be in [0.0, 1.0]"));
  // An override of exactly 1.0 is allowed, so the check moves on to the third scenario.
  inputs[1].roth_fraction_override = 1.0;
  EXPECT_EQ(convert_tsp_scenarios(inputs).error(), invalid("scenario neg extra contribution must be non-negative finite"));
  inputs[2].extra_contribution_per_pay_period_dollars = INFINITY;
  EXPECT_EQ(convert_tsp_scenarios(inputs).error(), invalid("scenario neg extra contribution must be non-negative finite"));
  inputs[2].extra_contribution_per_pay_period_dollars = 1e300;  // saturates
  // Absent values take their defaults: 26 pay periods in the first scenario and no extra
  // contribution in the second. Dollars become whole cents, and an amount beyond int64_t stops at
  // INT64_MAX.
  auto ok = convert_tsp_scenarios(inputs);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ((*ok)[0].extra_cents_per_pay_period, 1235);  // 1,234.5 cents, half away from zero
  EXPECT_EQ((*ok)[0].pay_periods_per_year, 26u);
  EXPECT_EQ((*ok)[1].pay_periods_per_year, 12u);
  EXPECT_EQ((*ok)[1].extra_cents_per_pay_period, 0);
  EXPECT_EQ((*ok)[2].extra_cents_per_pay_period, INT64_MAX);
}

TEST(ProjectionScenarios, DerivedInputs) {
  ProjectionInput base;
  base.annual_basic_pay_cents = 10'000'000;
  base.employee_contribution_fraction = 0.05;
  base.roth_fraction = 0.1;
  // The extra is spread over the year's pay: 10,000 cents * 26 = 260,000, which is 0.026 of
  // 10,000,000. Without an override the base's Roth share is kept.
  const ProjectionInput more = scenario_input(base, {"more", 10'000, 26, std::nullopt});
  EXPECT_DOUBLE_EQ(more.employee_contribution_fraction - 0.05, 0.026);
  EXPECT_EQ(more.roth_fraction, 0.1);
  const ProjectionInput roth = scenario_input(base, {"roth", 0, 26, 0.9});
  EXPECT_EQ(roth.employee_contribution_fraction, 0.05);
  EXPECT_EQ(roth.roth_fraction, 0.9);
  // Dividing by zero pay would give infinity, so the base fraction stays as it is.
  base.annual_basic_pay_cents = 0;  // no pay: the extra cannot become a fraction
  EXPECT_EQ(scenario_input(base, {"more", 10'000, 26, std::nullopt}).employee_contribution_fraction, 0.05);
}

TEST(ProjectionScenarios, DeltasAgainstTheBaseline) {
  auto base = build_projection_input(args());
  ASSERT_TRUE(base);
  // The first scenario changes nothing and must reproduce the baseline exactly. In the second,
  // 100,000 * 26 = 2,600,000 cents is the added 26% of pay.
  const std::vector<TspScenario> scenarios = {
      {"same", 0, 26, std::nullopt},
      {"more", 100'000, 26, std::nullopt},  // 5 % + 26 %: above the 402(g) limit
      {"all roth", 0, 26, 1.0},
  };
  const ScenariosOutcome o = run_scenarios(*base, scenarios);
  // Outcomes keep the order of the scenarios, which the indexing below relies on.
  ASSERT_EQ(o.scenarios.size(), 3u);
  EXPECT_EQ(o.scenarios[0].delta_from_baseline_cents, 0);
  EXPECT_EQ(o.scenarios[0].delta_percent, 0.0);
  EXPECT_FALSE(o.scenarios[0].contribution_limit_warning);
  const ScenarioOutcome& more = o.scenarios[1];
  EXPECT_GT(more.delta_from_baseline_cents, 0);
  EXPECT_EQ(more.delta_from_baseline_cents, more.result.projected_balance_cents - o.baseline.projected_balance_cents);
  // delta_percent is a ratio to the baseline balance, not multiplied by 100: a gain of a quarter
  // reads 0.25.
  EXPECT_DOUBLE_EQ(more.delta_percent, static_cast<double>(more.delta_from_baseline_cents) /
                                           static_cast<double>(o.baseline.projected_balance_cents));
  ASSERT_TRUE(more.contribution_limit_warning);
  // The scenario's warning repeats the text of its projection's first warning, so the order of the
  // engine's warnings matters here.
  EXPECT_EQ(*more.contribution_limit_warning, more.result.warnings[0].message);
  EXPECT_FALSE(more.roth_mandate_note);
  EXPECT_EQ(o.scenarios[2].delta_from_baseline_cents, 0);  // Roth share moves no money

  // A baseline without a balance gives no percentages.
  ProjectionInput empty = *base;
  empty.current_balance_cents = 0;
  empty.annual_basic_pay_cents = 0;
  const ScenariosOutcome zero = run_scenarios(empty, scenarios);
  EXPECT_EQ(zero.baseline.projected_balance_cents, 0);
  for (const auto& s : zero.scenarios) EXPECT_EQ(s.delta_percent, 0.0) << s.name;
}
