// The household's facts on a real database: the planned date has one rule, and the
// values derived from the dates follow the dates whenever they change.
#include <gtest/gtest.h>

#include "services/retirement_inputs/household_facts.hpp"
#include "services/retirement_inputs/record.hpp"
#include "services/settings/user_settings_store.hpp"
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
