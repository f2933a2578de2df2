// The household's facts on a real database: the planned date has one rule, and the
// values derived from the dates follow the dates whenever they change.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/health_plans/current_plan.hpp"
#include "services/retirement_inputs/household_facts.hpp"
#include "services/retirement_inputs/record.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/social_security/estimates.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "services/tsp_profile/profile.hpp"

using namespace tobrink;
namespace ri = services::retirement_inputs;

TEST(PlannedRetirementDate, OneRuleForEveryReader) {
  struct Case {
    const char* what;
    std::optional<std::string> dob;
    std::optional<int64_t> age;
    std::optional<std::string> entered;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"the entered date, not the birthday", "1996-02-14", 57, "2053-02-28", "2053-02-28"},
      {"a planned age two years on moves it two years", "1996-02-14", 59, "2053-02-28", "2055-02-28"},
      {"no entered date: the birthday at the age", "1996-02-14", 57, std::nullopt, "2053-02-14"},
      {"an entered date before birth counts as none", "1996-02-14", 57, "1990-01-01", "2053-02-14"},
      {"no planned age", "1996-02-14", std::nullopt, "2053-02-28", std::nullopt},
      {"no birth date", std::nullopt, 57, "2053-02-28", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ri::planned_retirement_date(c.dob, c.age, c.entered), c.want) << c.what;
}

namespace {

class Facts : public ::testing::Test {
 protected:
  Facts() : conn_(tobrink::testing::pay_schema_db()) { user_ = *db::get_or_create_user(conn_); }

  void save_profile(std::optional<std::string> retirement) {
    auto dto = services::tsp_profile::default_tsp_profile();
    dto.birth_date = "1996-02-14";
    dto.retirement_date = std::move(retirement);
    ASSERT_TRUE(services::tsp_profile::upsert_tsp_profile(conn_, user_, dto));
  }
  void hire(const char* date) { ASSERT_TRUE(services::settings::write_fers_start_date(conn_, user_, date)); }
  ri::HouseholdFacts read() {
    auto f = ri::read_household_facts(conn_, user_, "2026-12-17");
    EXPECT_TRUE(f) << (f ? "" : f.error().message());
    return f ? *f : ri::HouseholdFacts{};
  }

  db::Connection conn_;
  int64_t user_ = 0;
};

}  // namespace

// Hired 2019-08-28, filling in the service profile before any planned date, then setting
// 2053-02-28, then moving dates: the service to retirement is counted from the dates as
// they stand each time, never kept from the first save.
TEST_F(Facts, ServiceToRetirementFollowsTheDates) {
  // A profile save keeps the service start only when its years of service agree, so the
  // hire date is set after each save, as the retirement page does.
  save_profile(std::nullopt);
  hire("2019-08-28");
  auto f = read();
  EXPECT_FALSE(f.planned_retirement_date) << "no planned date and no planned age: nothing is assumed here";
  EXPECT_FALSE(f.civilian_months());
  EXPECT_EQ(f.service_months_today, 87);

  save_profile("2053-02-28");
  hire("2019-08-28");
  f = read();
  EXPECT_EQ(f.planned_retirement_date, "2053-02-28");
  EXPECT_EQ(f.age_at_retirement, 57);
  EXPECT_EQ(f.civilian_months_to_retirement, 402);
  EXPECT_EQ(f.civilian_months(), 402);

  save_profile("2054-02-28");
  hire("2019-08-28");
  EXPECT_EQ(read().civilian_months(), 414);
  hire("2018-08-28");
  EXPECT_EQ(read().civilian_months(), 426);
}

TEST_F(Facts, ATypedCountIsAnOverrideBesideTheDerivedOne) {
  save_profile("2053-02-28");
  hire("2019-08-28");
  ri::RetirementInputs in;
  in.creditable_months = 99;
  in.sick_leave_hours = 174;
  ASSERT_TRUE(ri::write_retirement_inputs(conn_, user_, in));
  auto f = read();
  EXPECT_EQ(f.civilian_months(), 99);
  EXPECT_EQ(f.civilian_months_to_retirement, 402);
  EXPECT_EQ(f.federal.sick_leave_hours, 174.0);

  in.creditable_months.reset();  // "Use the dates"
  ASSERT_TRUE(ri::write_retirement_inputs(conn_, user_, in));
  EXPECT_EQ(read().civilian_months(), 402);
}

// Your info and the retirement page read the same system: the page's override, else
// the one the hire date resolves.
TEST_F(Facts, TheSystemIsTheResolversOrTheOverride) {
  save_profile("2026-12-31");
  hire("1979-08-06");
  EXPECT_EQ(read().federal.retirement_system, "CSRS");
  ri::RetirementInputs in;
  in.system_override = "CSRS_OFFSET";
  ASSERT_TRUE(ri::write_retirement_inputs(conn_, user_, in));
  EXPECT_EQ(read().federal.retirement_system, "CSRS_OFFSET");
}

// The statement's Social Security figures as every reader takes them: the one at full
// retirement age as entered, else the one at 62 over the factor at 62 (0.7 for a
// full retirement age of 67, a 1996 birth).
TEST_F(Facts, SocialSecurityAt62AndAtFullRetirementAge) {
  save_profile("2053-02-28");
  struct Case {
    const char* what;
    std::optional<double> at_62, at_fra;
    std::optional<double> want_62, want_fra;
    bool entered;
  };
  const Case cases[] = {
      {"only the figure at 62", 18120.0, std::nullopt, 18120.0, 18120.0 / 0.7, false},
      {"both figures", 18120.0, 25680.0, 18120.0, 25680.0, true},
      {"only the full-age figure", std::nullopt, 25680.0, std::nullopt, 25680.0, true},
      {"a zero is no figure", 0.0, std::nullopt, std::nullopt, std::nullopt, false},
  };
  EXPECT_FALSE(read().ss_at_fra_yearly) << "nothing saved";
  for (const auto& c : cases) {
    ASSERT_TRUE(services::social_security::save_estimates(conn_, user_, {c.at_62, "2026-05-01", c.at_fra})) << c.what;
    const auto f = read();
    EXPECT_EQ(f.ss_at_62_yearly, c.want_62) << c.what;
    ASSERT_EQ(f.ss_at_fra_yearly.has_value(), c.want_fra.has_value()) << c.what;
    if (c.want_fra) EXPECT_NEAR(*f.ss_at_fra_yearly, *c.want_fra, 1e-6) << c.what;
    EXPECT_EQ(f.ss_at_fra_entered, c.entered) << c.what;
  }
}

// The FEHB enrollment the Health plans page stores, and the military deposit the
// retirement page stores, are in the one record.
TEST_F(Facts, FehbPlanAndMilitaryDeposit) {
  EXPECT_FALSE(read().fehb_plan_code);
  ASSERT_TRUE(services::health_plans::store_current_plan(
      conn_, user_, services::health_plans::FehbCurrentPlan{"105", services::health_plans::FehbEnrollment::self_plus_one, "2015-01-01"}));
  ri::RetirementInputs in;
  in.military_months = 48;
  in.military_deposited = true;
  ASSERT_TRUE(ri::write_retirement_inputs(conn_, user_, in));
  auto f = read();
  EXPECT_EQ(f.fehb_plan_code, "105");
  EXPECT_EQ(f.fehb_enrollment, "self_plus_one");
  EXPECT_EQ(f.fehb_enrollment_start, "2015-01-01");
  EXPECT_EQ(f.federal.military_months, 48);
  EXPECT_EQ(f.federal.msb_completed, true);
  const std::string wire = json::dump(ri::to_json(f));
  for (const char* key : {R"("fehbPlanCode":"105")", R"("fehbEnrollment":"self_plus_one")", R"("militaryDeposited":true)"})
    EXPECT_NE(wire.find(key), std::string::npos) << key << " in " << wire;

  ASSERT_TRUE(services::health_plans::store_current_plan(conn_, user_, std::nullopt));
  EXPECT_FALSE(read().fehb_plan_code) << "a cleared plan";
}
