// Gathering a user's twin inputs from the stored settings, profile and history.
#include <gtest/gtest.h>

#include "services/twin/inputs.hpp"
#include "twin_db.hpp"

using namespace tobrink;
using namespace tobrink::services::twin;
using tobrink::testing::TwinDb;

namespace {

// Writes rows to a test database, loads a user's twin inputs from them and checks what each stored
// form turns into. Rows come from the settings, retirement, TSP profile and salary history tables,
// and one load joins them: the retirement date of the TSP profile, for instance, decides the FEHB
// five-year rule. The tests pin down which bad values count as absent and which make the whole
// load fail. Within a test the stored rows persist from step to step, so later steps often build
// on earlier ones.
constexpr const char* kTime = "2026-03-01T12:00:00.000Z";

class TwinInputsLoad : public TwinDb {
 protected:
  // A failed load is recorded as a test failure but does not stop the test: empty inputs come back
  // instead. Tests that expect an error call load_twin_inputs themselves.
  TwinInputs load(std::string_view time = kTime) {
    auto in = load_twin_inputs(conn, user, time);
    EXPECT_TRUE(in) << (in ? "" : in.error().message());
    return in ? *in : TwinInputs{};
  }
};

TEST_F(TwinInputsLoad, NoSettingsRowGivesTheDefaults) {
  const TwinInputs in = load();
  EXPECT_EQ(in.user.id, user);
  EXPECT_EQ(in.user.life_expectancy_age, 87);
  EXPECT_EQ(in.user.discount_rate_real_annual, 0.03);
  EXPECT_EQ(in.user.sick_leave_hours, 0);
  EXPECT_EQ(in.user.military_service_years_bought, 0);
  // Dates and ages the user never gave stay absent and are not filled with a default, unlike the
  // life expectancy and discount rate above.
  EXPECT_FALSE(in.user.dob || in.user.planned_retirement_age);
  EXPECT_EQ(in.fehb, TwinFehbInputs{});
  EXPECT_EQ(in.tsp, TwinTspInputs{});
  EXPECT_TRUE(in.salary_history.empty());
  EXPECT_EQ(in.as_of, kTime);
}

// Only the exact value 1 marks the deposit as completed; 0, NULL and 2 all give no years. Each
// case writes both columns, so none depends on the one before.
TEST_F(TwinInputsLoad, MilitaryServiceCountsOnlyWithTheDepositCompleted) {
  struct Case {
    const char* assignments;
    double years;
  } cases[] = {
      {"military_service_years = 4.5, msb_completed = 0", 0},  {"military_service_years = 4.5, msb_completed = NULL", 0},
      {"military_service_years = 4.5, msb_completed = 2", 0},  {"military_service_years = 4.5, msb_completed = 1", 4.5},
      {"military_service_years = NULL, msb_completed = 1", 0},
  };
  for (const auto& c : cases) {
    settings(c.assignments);
    EXPECT_EQ(load().user.military_service_years_bought, c.years) << c.assignments;
  }
}

TEST_F(TwinInputsLoad, PremiumSocialSecurityAndUnreadableSickLeave) {
  settings("fehb_biweekly_premium_cents = 0, ss_pia_fra_monthly = 2500.005, sick_leave_hours = 'lots'");
  TwinInputs in = load();
  // A stored premium of 0 reads as no premium at all, while 1 cent, stored further down, is kept.
  EXPECT_FALSE(in.fehb.current_biweekly_premium_cents);
  // Stored in dollars and loaded in cents: 2500.005 is 250,000.5 cents, rounded up to 250,001.
  EXPECT_EQ(in.social_security.pia_fra_monthly_cents, 250'001);
  EXPECT_EQ(in.user.sick_leave_hours, 0) << "an unreadable sick-leave figure counts as absent";
  // Changes only the column it names. The 1 cent stays in the row and is what the unknown plan
  // code falls back to later in this test.
  settings("fehb_biweekly_premium_cents = 1");
  EXPECT_EQ(load().fehb.current_biweekly_premium_cents, 1);
  // A chosen plan is priced from the premium table; the stored premium is only the fallback.
  const auto& row = services::health_plans::fehb_premium_table().front();
  // Code, enrollment and expected premium come from one row of the table, so the test holds when
  // the table's figures change.
  settings("fehb_current_plan_code = '" + row.plan_code + "', fehb_current_enrollment = '" +
           std::string(json::enum_text(services::health_plans::kFehbEnrollmentTexts, row.enrollment)) +
           "', fehb_enrollment_start = '2015-01-04'");
  in = load();
  EXPECT_EQ(in.fehb.current_biweekly_premium_cents, row.biweekly_employee_cents);
  EXPECT_EQ(in.fehb.current_plan_code, row.plan_code);
  EXPECT_EQ(in.fehb.current_enrollment_code, row.enrollment);
  settings("fehb_current_plan_code = 'no such plan'");
  EXPECT_EQ(load().fehb.current_biweekly_premium_cents, 1) << "a code the table lacks falls back to the stored premium";
  settings("fehb_current_plan_code = NULL, fehb_current_enrollment = NULL, fehb_enrollment_start = NULL");

  // Unlike sick leave, an unreadable retirement age is an error for the whole load, reported with
  // the database code.
  settings("planned_retirement_age = 'sixty'");
  auto failed = load_twin_inputs(conn, user, kTime);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, core::Code::database);
  EXPECT_TRUE(describe(failed.error()).starts_with("database error: ")) << describe(failed.error());
}

// Retirement falls on the 62nd birthday: 2032-02-28 for a birth in 1970. Coverage from 2027-03-01
// completes five years on 2032-02-29, a leap day, and so misses by one day. A start date that
// cannot be read leaves the answer unknown, not false.
TEST_F(TwinInputsLoad, FiveYearRule) {
  struct Case {
    const char* birth;
    const char* enrollment_start;
    std::optional<bool> eligible;
  } cases[] = {
      {"1970-02-28", "2027-02-28", true},
      {"1970-02-28", "2027-03-01", false},
      // Retiring 2027-02-28 after coverage from 2022-03-01: the separation day is the last
      // of the five years (5 U.S.C. 8905(b)).
      {"1965-02-28", "2022-03-01", true},
      {"1965-02-28", "2022-03-02", false},
      {"1970-02-28T00:00:00Z", "2027-02-28", true},
      {"1970-02-28", "someday", std::nullopt},
  };
  for (const auto& c : cases) {
    // Dropping the row gives each case a fresh start. The settings call must come before the
    // UPDATE, since it creates the row that the UPDATE fills.
    exec("DELETE FROM user_settings WHERE user_id = ?1", {user});
    settings("planned_retirement_age = 62");
    exec("UPDATE user_settings SET birth_date = ?2, fehb_enrollment_start = ?3 WHERE user_id = ?1",
         {user, c.birth, c.enrollment_start});
    const TwinInputs in = load();
    EXPECT_EQ(in.fehb.five_year_rule_eligible_at_retirement, c.eligible) << c.birth << " " << c.enrollment_start;
    // The birth date is handed on as stored, even with a time part; only the five-year calculation
    // reads it as a day.
    EXPECT_EQ(in.user.dob, c.birth);
  }
}

TEST_F(TwinInputsLoad, TheEnteredRetirementDateJudgesTheFiveYearRule) {
  settings("birth_date = '1970-02-28', planned_retirement_age = 62, fehb_enrollment_start = '2027-03-01'");
  EXPECT_EQ(load().fehb.five_year_rule_eligible_at_retirement, false) << "the 62nd birthday is a day short";
  // The entered dates sit inside a JSON column of the TSP profile. The retirement date, four
  // months after the birthday, takes precedence over the planned age, so the same enrollment start
  // now satisfies the rule.
  exec("INSERT INTO user_tsp_profile (user_id, user_specified_return_json) VALUES (?1, "
       "'{\"birthDate\":\"1970-02-28\",\"retirementDate\":\"2032-06-30\"}')",
       {user});
  const TwinInputs in = load();
  ASSERT_TRUE(in.tsp.profile);
  EXPECT_EQ(in.tsp.profile->retirement_date, "2032-06-30");
  EXPECT_EQ(in.fehb.five_year_rule_eligible_at_retirement, true);
}

// Electing no survivor benefit loads as an absent value, so code using these inputs never meets
// the text "none".
TEST_F(TwinInputsLoad, TheSurvivorElectionOfTheRetirementPage) {
  struct Case {
    const char* stored;
    std::optional<std::string> loaded;
  } cases[] = {{"full", "full"}, {"partial", "partial"}, {"none", std::nullopt}};
  for (const auto& c : cases) {
    // The upsert lets the loop reuse the user's single row.
    exec("INSERT INTO retirement_inputs (user_id, survivor_election) VALUES (?1, ?2) "
         "ON CONFLICT(user_id) DO UPDATE SET survivor_election = excluded.survivor_election",
         {user, c.stored});
    EXPECT_EQ(load().user.survivor_election, c.loaded) << c.stored;
  }
}

TEST_F(TwinInputsLoad, TheRetirementPagesSystemChoice) {
  EXPECT_FALSE(load().user.system_override);
  exec("INSERT INTO retirement_inputs (user_id, system_override, foreign_service) VALUES (?1, 'CSRS_OFFSET', 1)", {user});
  const TwinInputs in = load();
  EXPECT_EQ(in.user.system_override, "CSRS_OFFSET");
  EXPECT_EQ(in.user.foreign_service, true);
  // The row stays in place with its columns cleared, whereas the first check of this test had no
  // row at all.
  exec("UPDATE retirement_inputs SET system_override = NULL, foreign_service = 0 WHERE user_id = ?1", {user});
  const TwinInputs plain = load();
  EXPECT_FALSE(plain.user.system_override || plain.user.foreign_service) << "nothing added to a plain user's inputs";
}

TEST_F(TwinInputsLoad, SynthesizedSalaryEntry) {
  settings("fers_start_date = '', annual_salary = 95000");
  EXPECT_TRUE(load().salary_history.empty());
  // The salary is still in the row from the settings call above. The two together make one
  // open-ended entry, with 95,000 dollars turned into 9,500,000 cents.
  settings("fers_start_date = '2010-05-03'");
  const TwinInputs in = load();
  ASSERT_EQ(in.salary_history.size(), 1u);
  const auto& e = in.salary_history[0];
  // The entry has no row in the history table: its id is 0, and its note and creation time are
  // fixed constants.
  EXPECT_EQ(e.id, 0);
  EXPECT_EQ(e.start_date, "2010-05-03");
  EXPECT_EQ(e.end_date, "current");
  EXPECT_EQ(e.annual_salary_cents, 9'500'000);
  EXPECT_EQ(e.source, services::tsp_profile::SalaryHistorySource::user_entered);
  EXPECT_EQ(e.notes, kSynthesizedSalaryNote);
  EXPECT_EQ(e.created_at, kSynthesizedSalaryCreatedAt);

  // Inserted newest first on purpose; the load must return them by start date, oldest first.
  exec("INSERT INTO user_salary_history (user_id, start_date, end_date, annual_salary_cents) VALUES (?1, '2012-01-01', "
       "'current', 10000000), (?1, '2008-01-01', '2011-12-31', 8000000)",
       {user});
  const TwinInputs stored = load();
  ASSERT_EQ(stored.salary_history.size(), 2u) << "stored rows replace the synthesized one";
  EXPECT_EQ(stored.salary_history[0].start_date, "2008-01-01");

  // An unreadable salary fails the load and does not bring back the synthesized entry.
  exec("UPDATE user_salary_history SET annual_salary_cents = 'much' WHERE user_id = ?1", {user});
  auto failed = load_twin_inputs(conn, user, kTime);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, core::Code::database);
  EXPECT_TRUE(describe(failed.error()).starts_with("database error: ")) << describe(failed.error());
}

TEST_F(TwinInputsLoad, TspProfileBalanceAndSchedule) {
  exec("INSERT INTO user_tsp_profile (user_id, balance_c_cents, allocation_c, last_updated) VALUES (?1, 1234567, 1.0, "
       "'2026-02-01 10:00:00')",
       {user});
  TwinInputs in = load();
  ASSERT_TRUE(in.tsp.profile);
  EXPECT_EQ(in.tsp.current_balance_cents, 1'234'567);
  EXPECT_EQ(in.tsp.balance_as_of, "2026-02-01 10:00:00");

  // One bad balance discards the whole profile, the good C balance and its date included, yet the
  // load itself succeeds.
  exec("UPDATE user_tsp_profile SET balance_g_cents = 'unreadable' WHERE user_id = ?1", {user});
  in = load();
  EXPECT_FALSE(in.tsp.profile) << "a row that does not read counts as no profile";
  EXPECT_FALSE(in.tsp.current_balance_cents);
  EXPECT_FALSE(in.tsp.balance_as_of);

  // Born in 1980 and retiring at 60 gives 2040, so the schedule runs from 2026 to 2040, 15
  // entries. The profile is still unreadable here, so the schedule rests on the settings alone.
  settings("birth_date = '1980-06-01', planned_retirement_age = 60, gs_grade = 'GS-12', gs_step = 3, "
           "locality_pay = 'RUS', gs_step_anchor_date = '2024-01-01'");
  const auto schedule = load("2026-03-01").tsp.salary_schedule_cents;
  ASSERT_TRUE(schedule);
  EXPECT_EQ(schedule->size(), 2040u - 2026u + 1u) << "one entry per year through the retirement year";
  settings("gs_grade = NULL");
  EXPECT_FALSE(load().tsp.salary_schedule_cents) << "an incomplete GS profile gives no schedule";
}

}  // namespace
