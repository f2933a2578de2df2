// The current FEHB plan, the retirement assumptions, the FERS supplement switch and the
// decision alerts through their commands, and what the twin and the calendar read back.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "core/clock.hpp"
#include "services/health_plans/fehb_premiums.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::PayHarness;

namespace {

class SettingsRetirement : public ::testing::Test {
 protected:
  SettingsRetirement() : tz_("TZ", "UTC") {
    ::tzset();
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(12)));
    shell::Environment quiet;
    quiet.services.twin_recompute = {};
    p.h.use(std::move(quiet));
    // Retires at 60 on 2026-07-01, four months from now.
    p.exec("INSERT INTO user_settings (user_id, birth_date, planned_retirement_age) VALUES (?1, '1966-07-01', 60) "
           "ON CONFLICT(user_id) DO UPDATE SET birth_date = excluded.birth_date, "
           "planned_retirement_age = excluded.planned_retirement_age",
           {p.user_id});
  }
  ~SettingsRetirement() override {
    core::set_fixed_now(std::nullopt);
  }

  std::string set(const char* command, const std::string& args) {
    auto r = p.call(command, R"({"args":)" + args + "}");
    return r.ok ? r.text() : "ERR " + r.error();
  }
  std::string get(const char* command) {
    auto r = p.call(command);
    return r.ok ? r.text() : "ERR " + r.error();
  }
  std::string plan_args(const std::string& start) {
    return R"({"plan":{"planCode":")" + premium().plan_code + R"(","enrollment":"self_plus_one","enrollmentStart":")" +
           start + R"("}})";
  }
  static const services::health_plans::FehbPremium& premium() {
    for (const auto& row : services::health_plans::fehb_premium_table())
      if (row.enrollment == services::health_plans::FehbEnrollment::self_plus_one) return row;
    throw std::logic_error("no self plus one row");
  }
  json::Value recompute() {
    auto r = p.call("twin_recompute");
    EXPECT_TRUE(r.ok) << r.error();
    return r.value;
  }
  static const json::Value& fehb_component(const json::Value& snapshot) {
    return *snapshot.find("outputs")->find("components")->find("fehbInRetirement");
  }

  tobrink::testing::EnvScope tz_;
  PayHarness p;
};

}  // namespace

TEST_F(SettingsRetirement, CurrentPlanFeedsTheTwinFromThePremiumTable) {
  EXPECT_EQ(get("settings_get_fehb_current_plan"), "null");
  EXPECT_FALSE(fehb_component(recompute()).find("available")->as_bool());

  ASSERT_EQ(set("settings_set_fehb_current_plan", plan_args("2015-01-04")), "null");
  const json::Value stored = p.call("settings_get_fehb_current_plan").value;
  EXPECT_EQ(stored.find("planCode")->as_string(), premium().plan_code);
  EXPECT_EQ(stored.find("planName")->as_string(), premium().plan_name);
  EXPECT_EQ(stored.find("enrollment")->as_string(), "self_plus_one");
  EXPECT_EQ(stored.find("enrollmentStart")->as_string(), "2015-01-04");
  EXPECT_EQ(stored.find("biweeklyPremiumCents")->as_integer(), premium().biweekly_employee_cents);

  const json::Value snapshot = recompute();
  const json::Value& fehb = *snapshot.find("inputs")->find("fehb");
  EXPECT_EQ(fehb.find("currentPlanCode")->as_string(), premium().plan_code);
  EXPECT_EQ(fehb.find("currentEnrollmentCode")->as_string(), "self_plus_one");
  EXPECT_EQ(fehb.find("currentBiweeklyPremiumCents")->as_integer(), premium().biweekly_employee_cents);
  EXPECT_TRUE(fehb.find("fiveYearRuleEligibleAtRetirement")->as_bool());
  EXPECT_TRUE(fehb_component(snapshot).find("available")->as_bool());
  EXPECT_GT(fehb_component(snapshot).find("valueCents")->as_integer(), 0);

  // Cleared, the twin no longer has a premium.
  ASSERT_EQ(set("settings_set_fehb_current_plan", R"({"plan":null})"), "null");
  EXPECT_EQ(get("settings_get_fehb_current_plan"), "null");
  EXPECT_FALSE(fehb_component(recompute()).find("available")->as_bool());
}

TEST_F(SettingsRetirement, FiveYearRuleFiresOnlyWithoutFiveYearsBeforeRetirement) {
  const struct {
    const char* start;
    bool fires;
  } cases[] = {{"2023-01-01", true}, {"2021-06-30", false}};
  for (const auto& c : cases) {
    p.exec("DELETE FROM decisions");
    ASSERT_EQ(set("settings_set_fehb_current_plan", plan_args(c.start)), "null");
    recompute();
    auto r = p.call("calendar_refresh_decisions", R"({"args":{"today":"2026-03-01"}})");
    ASSERT_TRUE(r.ok) << r.error();
    bool found = false;
    for (const auto& d : r.value.find("decisions")->as_array())
      found = found || d.find("decisionKind")->as_string() == "fehb_five_year_rule";
    EXPECT_EQ(found, c.fires) << c.start;
  }
}

TEST_F(SettingsRetirement, RefusalsAreInWords) {
  const struct {
    const char* command;
    std::string args;
    const char* error;
  } cases[] = {
      {"settings_set_fehb_current_plan", R"({"plan":{"planCode":"ZZZ","enrollment":"self","enrollmentStart":"2020-01-01"}})",
       "invalid_input:Plan code ZZZ with that enrollment type is not in this year's premium table"},
      {"settings_set_fehb_current_plan", plan_args("2020-02-30"),
       "invalid_input:Enrollment start must be a date like 2019-01-06 (got '2020-02-30')"},
      {"settings_set_fehb_current_plan", plan_args("1959-12-31"),
       "invalid_input:Enrollment start must be in 1960 or later (got 1959-12-31)"},
      {"settings_set_retirement_assumptions", R"({"lifeExpectancyAge":59,"discountRateRealAnnual":0.03})",
       "invalid_input:Life expectancy must be an age from 60 to 115 (got 59)"},
      {"settings_set_retirement_assumptions", R"({"lifeExpectancyAge":116,"discountRateRealAnnual":0.03})",
       "invalid_input:Life expectancy must be an age from 60 to 115 (got 116)"},
      {"settings_set_retirement_assumptions", R"({"lifeExpectancyAge":90,"discountRateRealAnnual":0.125})",
       "invalid_input:The real discount rate must be from 0% to 10% a year (got 12.5%)"},
      {"settings_set_retirement_assumptions", R"({"lifeExpectancyAge":90,"discountRateRealAnnual":-0.01})",
       "invalid_input:The real discount rate must be from 0% to 10% a year (got -1%)"},
      {"settings_set_decision_alerts", R"({"alertsEnabled":true,"defaultCadence":"30, x"})",
       "invalid_input:Reminder days must be whole numbers of days from 1 to 365, separated by commas (got '30, x')"},
      {"settings_set_decision_alerts", R"({"alertsEnabled":true,"defaultCadence":"0"})",
       "invalid_input:Reminder days must be whole numbers of days from 1 to 365, separated by commas (got '0')"},
      {"settings_set_decision_alerts", R"({"alertsEnabled":true,"defaultCadence":""})",
       "invalid_input:Reminder days must be whole numbers of days from 1 to 365, separated by commas (got '')"},
  };
  for (const auto& c : cases) EXPECT_EQ(set(c.command, c.args), std::string("ERR ") + c.error) << c.args;
  EXPECT_EQ(get("settings_get_fehb_current_plan"), "null") << "nothing refused was stored";
  EXPECT_EQ(get("settings_get_retirement_assumptions"), R"({"lifeExpectancyAge":87,"discountRateRealAnnual":0.03})");
  EXPECT_EQ(get("settings_get_decision_alerts"), R"({"alertsEnabled":true,"defaultCadence":"90,30,7,1"})");
}

TEST_F(SettingsRetirement, AssumptionsChangeTheTwinsPresentValues) {
  ASSERT_EQ(set("settings_set_fehb_current_plan", plan_args("2015-01-04")), "null");
  const int64_t at_87 = fehb_component(recompute()).find("valueCents")->as_integer();

  ASSERT_EQ(set("settings_set_retirement_assumptions", R"({"lifeExpectancyAge":95,"discountRateRealAnnual":0.03})"), "null");
  EXPECT_EQ(get("settings_get_retirement_assumptions"), R"({"lifeExpectancyAge":95,"discountRateRealAnnual":0.03})");
  json::Value snapshot = recompute();
  EXPECT_EQ(snapshot.find("inputs")->find("user")->find("lifeExpectancyAge")->as_integer(), 95);
  const int64_t at_95 = fehb_component(snapshot).find("valueCents")->as_integer();
  EXPECT_GT(at_95, at_87) << "eight more years of subsidy";

  ASSERT_EQ(set("settings_set_retirement_assumptions", R"({"lifeExpectancyAge":95,"discountRateRealAnnual":0.05})"), "null");
  snapshot = recompute();
  EXPECT_DOUBLE_EQ(snapshot.find("inputs")->find("user")->find("discountRateRealAnnual")->as_double(), 0.05);
  EXPECT_LT(fehb_component(snapshot).find("valueCents")->as_integer(), at_95) << "a higher rate discounts more";
}

TEST_F(SettingsRetirement, SupplementSwitchAndDecisionAlertsRoundTrip) {
  EXPECT_EQ(get("settings_get_fers_supplement"), "false");
  EXPECT_EQ(set("settings_set_fers_supplement", R"({"drawing":true})"), "null");
  EXPECT_EQ(get("settings_get_fers_supplement"), "true");
  auto ctx = p.call("calendar_load_decision_context", R"({"args":{"today":"2026-03-01"}})");
  ASSERT_TRUE(ctx.ok) << ctx.error();
  EXPECT_TRUE(ctx.value.find("user")->find("isDrawingFersSupplement")->as_bool());

  EXPECT_EQ(set("settings_set_decision_alerts", R"({"alertsEnabled":false,"defaultCadence":" 7, 60,7 ,14"})"), "null");
  EXPECT_EQ(get("settings_get_decision_alerts"), R"({"alertsEnabled":false,"defaultCadence":"60,14,7"})");
}
