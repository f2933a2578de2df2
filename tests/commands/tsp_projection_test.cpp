#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/calculations/tsp/projection.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "shell/state.hpp"

using namespace tobrink;
using tobrink::testing::PayHarness;

namespace {

constexpr const char* kArgs =
    R"({"asOfDate":"2026-01-01","birthDate":"1980-06-01","retirementDate":"2026-12-31","currentBalanceCents":10000000,)"
    R"("currentAllocation":{"g":1},"system":"FERS","currentYearsOfService":4,"employeeContributionFraction":0.05,)"
    R"("annualBasicPayCents":10000000,"rothFraction":0.2})";
constexpr const char* kScheduleFailed = "GS schedule build failed; using flat growth";
constexpr const char* kOutOfRange = "invalid_input:projection amounts exceed the supported range";

// The arguments with `extra` members added or replaced, as the args object.
json::Value args_value(const std::string& extra = "") {
  json::Value v = *json::parse(kArgs);
  if (!extra.empty()) {
    const json::Value changes = *json::parse("{" + extra + "}");
    for (const auto& [k, val] : changes.as_object()) v.set(k, val);
  }
  return v;
}

std::string payload(const std::string& extra = "") { return R"({"args":)" + json::dump(args_value(extra)) + "}"; }

std::vector<int64_t> automatic_by_year(const json::Value& reply) {
  std::vector<int64_t> out;
  for (const auto& y : reply.find("yearlyBreakdown")->as_array())
    out.push_back(static_cast<int64_t>(y.find("agencyAutomaticCents")->as_integer()));
  return out;
}

class TspProjection : public ::testing::Test {
 protected:
  TspProjection() { p.h.app.manage(locks); }

  tobrink::testing::Reply balance(const std::string& extra = "") { return p.call("tsp_project_balance", payload(extra)); }

  void complete_gs_profile() {
    p.exec("INSERT INTO user_settings (user_id, gs_grade, gs_step, locality_pay) VALUES (?1, 'GS-13', 5, 'DCB')",
           {p.user_id});
    p.exec("INSERT INTO user_planned_promotions (user_id, effective_date, target_grade, target_step, "
           "annual_salary_override_cents) VALUES (?1, '2027-07-01', 'GS-14', 1, 15000000)",
           {p.user_id});
  }

  std::shared_ptr<shell::ProjectionLocks> locks = std::make_shared<shell::ProjectionLocks>();
  PayHarness p;
};

}  // namespace

TEST_F(TspProjection, BalanceReply) {
  auto r = balance(R"("salaryScheduleCents":[10000000])");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(),
            R"({"projectedBalanceCents":11250000,"projectedBalanceVestedCents":11250000,)"
            R"("projectedBalanceUnvestedCents":0,"averageWeightedReturn":0.025,"mode":"historical_long_term",)"
            R"("projectionWarningLanguage":)" +
                json::dump(json::Value(services::calculations::tsp::kProjectionDisclaimer)) +
                R"(,"warnings":[],"yearlyBreakdown":[{"year":2026,"ageAtYearEnd":46,"yearsOfServiceAtYearStart":4.0,)"
                R"("beginBalanceCents":10000000,"weightedReturn":0.025,"growthCents":250000,)"
                R"("employeeContributionCents":500000,"employeeContributionTraditionalCents":400000,)"
                R"("employeeContributionRothCents":100000,"agencyAutomaticCents":100000,"agencyMatchCents":400000,)"
                R"("agencyTotalCents":500000,"totalAnnualAdditionsCents":1000000,"endBalanceCents":11250000}]})");

  // The record may come as an array of its fields.
  auto same = p.call("tsp_project_balance",
                     R"({"args":["2026-01-01","1980-06-01","2026-12-31",null,10000000,{"g":1},"FERS",4,0.05,)"
                     R"(10000000,0.2,null,null,[10000000],null,null]})");
  ASSERT_TRUE(same.ok) << same.error();
  EXPECT_EQ(same.text(), r.text());
}

TEST_F(TspProjection, WarningsOnTheWire) {
  auto r = balance(R"("currentAllocation":{"lFunds":{"L2050":1}},"currentYearsOfService":1,"mode":"conservative")");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("mode")->as_string(), "conservative");
  const auto& warnings = r.value.find("warnings")->as_array();
  ASSERT_EQ(warnings.size(), 2u);
  // The lifecycle note has neither year nor citation.
  EXPECT_EQ(warnings[0].as_object().size(), 2u);
  EXPECT_EQ(warnings[0].find("code")->as_string(), "lfund_glide_approximation");
  ASSERT_TRUE(warnings[0].find("message"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : warnings[1].as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "year", "message", "citationUrl"}));
  EXPECT_EQ(warnings[1].find("code")->as_string(), "automatic_1pct_unvested");
  EXPECT_EQ(warnings[1].find("year")->as_integer(), 2026);
  EXPECT_EQ(warnings[1].find("citationUrl")->as_string(), "https://www.law.cornell.edu/uscode/text/5/8432");
}

TEST_F(TspProjection, PayFromTheGsProfileUnlessAScheduleIsSent) {
  complete_gs_profile();
  const std::string two_years = R"("retirementDate":"2028-12-31")";
  log::CaptureSink sink;
  auto r = balance(two_years);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(automatic_by_year(r.value), (std::vector<int64_t>{138'024, 150'000, 153'300}));

  // A schedule sent, even an empty one, keeps the GS profile out.
  r = balance(two_years + R"(,"salaryScheduleCents":[])");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(automatic_by_year(r.value), (std::vector<int64_t>{100'000, 103'000, 106'090}));
  const json::Value flat_balance = *r.value.find("projectedBalanceCents");
  r = balance(two_years + R"(,"salaryScheduleCents":[20000000])");
  EXPECT_EQ(automatic_by_year(r.value), (std::vector<int64_t>{200'000, 200'000, 200'000}));
  EXPECT_TRUE(sink.find(kScheduleFailed).empty());

  // The scenarios command never reads the profile.
  auto s = p.call("tsp_project_scenarios", R"({"args":{"baseline":)" + json::dump(args_value(two_years)) +
                                               R"(,"scenarios":[]}})");
  ASSERT_TRUE(s.ok) << s.error();
  EXPECT_EQ(*s.value.find("baselineProjectedBalanceCents"), flat_balance);
}

TEST_F(TspProjection, FlatGrowthWithoutAUsableProfile) {
  log::CaptureSink sink;
  const std::string two_years = R"("retirementDate":"2027-12-31")";
  auto r = balance(two_years);  // no settings row: quietly flat
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(automatic_by_year(r.value), (std::vector<int64_t>{100'000, 103'000}));
  EXPECT_TRUE(sink.find(kScheduleFailed).empty());

  complete_gs_profile();
  p.exec("UPDATE user_settings SET gs_step_anchor_date = 'last May' WHERE user_id = ?1", {p.user_id});
  r = balance(two_years);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(automatic_by_year(r.value), (std::vector<int64_t>{100'000, 103'000}));
  auto events = sink.find(kScheduleFailed, "tobrink_lib::commands::tsp_projection");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Warn);
  EXPECT_EQ(*events[0].field("error"), R"(InvalidDate("last May"))");
}

TEST_F(TspProjection, RefusalsAndStates) {
  EXPECT_EQ(balance(R"("asOfDate":"","currentAllocation":{"g":1.5})").error(), "invalid_input:asOfDate is required");
  EXPECT_EQ(balance(R"("currentAllocation":{"g":1.5})").error(), "invalid_input:g must be in [0.0, 1.0]");
  EXPECT_EQ(balance(R"("system":"Brs")").error(), "invalid_input:unknown matching system Brs");
  EXPECT_EQ(balance(R"("retirementDate":"9999-12-31")").error(), "invalid_input:retirementDate year 9999 is out of range");
  EXPECT_EQ(balance(R"("retirementDate":"2200-12-31")").error(),
            "invalid_input:projection horizon of 174 years exceeds 120");
  EXPECT_EQ(balance(R"("asOfDate":"x")").error(), "invalid_input:asOfDate has no readable year");
  EXPECT_EQ(p.call("tsp_project_balance", R"({"args":{"asOfDate":"2026-01-01"}})").error(),
            "invalid args `args` for command `tsp_project_balance`: missing field `birthDate`");

  tobrink::testing::IpcHarness closed;
  closed.app.manage(std::make_shared<db::DbHandle>());
  closed.app.manage(std::make_shared<shell::ProjectionLocks>());
  EXPECT_EQ(closed.call("tsp_project_balance", payload()).error(), "db_not_open");
  tobrink::testing::IpcHarness no_locks;
  no_locks.app.manage(std::make_shared<db::DbHandle>());
  EXPECT_EQ(no_locks.call("tsp_project_balance", payload()).error(),
            "state not managed for field `locks` on command `tsp_project_balance`. You must call `.manage()` before "
            "using this command");
}

TEST_F(TspProjection, AmountsBeyondTheRangeAreRefusedNotFatal) {
  // Every fund at 100 % and at a 100 % return compounds past 128 bits.
  const std::string compounding =
      R"("currentBalanceCents":9000000000000000000,"retirementDate":"2146-01-01","mode":"user_specified",)"
      R"("currentAllocation":{"g":1,"f":1,"c":1,"s":1,"i":1,"lFunds":{"L2050":1}},)"
      R"("userSpecifiedReturns":{"core":{"G":1,"F":1,"C":1,"S":1,"I":1},"lFunds":{"L2050":1}})";
  EXPECT_EQ(balance(compounding).error(), kOutOfRange);
  // A balance that outgrows the reply's 64-bit cents.
  EXPECT_EQ(balance(R"("currentBalanceCents":9200000000000000000)").error(), kOutOfRange);
  EXPECT_EQ(p.call("tsp_project_scenarios",
                   R"({"args":{"baseline":)" + json::dump(args_value(compounding)) + R"(,"scenarios":[]}})")
                .error(),
            kOutOfRange);
  // The per-user lock was released on the way out.
  EXPECT_TRUE(locks->for_user(p.user_id)->try_lock());
  locks->for_user(p.user_id)->unlock();
  EXPECT_TRUE(balance().ok);
}

TEST_F(TspProjection, Scenarios) {
  const std::string call = R"({"args":{"baseline":)" + json::dump(args_value(R"("retirementDate":"2030-12-31")")) +
                           R"(,"scenarios":[{"name":"same"},{"name":"more","extraContributionPerPayPeriodDollars":1000},)"
                           R"(["roth",null,null,1.0]]}})";
  auto r = p.call("tsp_project_scenarios", call);
  ASSERT_TRUE(r.ok) << r.error();
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.value.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"baselineProjectedBalanceCents", "baselineAverageReturn", "scenarios"}));
  EXPECT_EQ(r.value.find("baselineAverageReturn")->as_double(), 0.025);
  const auto& list = r.value.find("scenarios")->as_array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(json::dump(list[0]),
            R"({"name":"same","projectedBalanceCents":)" +
                json::dump(*r.value.find("baselineProjectedBalanceCents")) +
                R"(,"deltaFromBaselineCents":0,"deltaPercent":0.0,"hitContributionLimit":false,)"
                R"("contributionLimitWarning":null,"rothMandateTriggered":false,"rothMandateNote":null})");
  EXPECT_GT(list[1].find("deltaFromBaselineCents")->as_integer(), 0);
  EXPECT_TRUE(list[1].find("hitContributionLimit")->as_bool());
  EXPECT_TRUE(list[1].find("contributionLimitWarning")->is_string());
  EXPECT_EQ(list[2].find("name")->as_string(), "roth");

  // Every scenario is checked before anything is projected; the error names its own.
  const std::string bad = R"({"args":{"baseline":)" + json::dump(args_value()) +
                          R"(,"scenarios":[{"name":"a"},{"name":"b","extraContributionPerPayPeriodDollars":-10}]}})";
  EXPECT_EQ(p.call("tsp_project_scenarios", bad).error(),
            "invalid_input:scenario b extra contribution must be non-negative finite");
  EXPECT_EQ(p.call("tsp_project_scenarios",
                   R"({"args":{"baseline":)" + json::dump(args_value(R"("birthDate":"")")) + R"(,"scenarios":[]}})")
                .error(),
            "invalid_input:birthDate is required");

  // No baseline balance: no percentages.
  const std::string zero = R"({"args":{"baseline":)" +
                           json::dump(args_value(R"("currentBalanceCents":0,"annualBasicPayCents":0)")) +
                           R"(,"scenarios":[{"name":"x","extraContributionPerPayPeriodDollars":5}]}})";
  r = p.call("tsp_project_scenarios", zero);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("scenarios")->as_array()[0].find("deltaPercent")->as_double(), 0.0);
}
