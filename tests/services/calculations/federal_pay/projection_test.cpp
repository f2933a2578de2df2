#include <gtest/gtest.h>

#include <cmath>

#include "services/calculations/federal_pay/pay_table.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "services/tsp_profile/pay_test_db.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations;
using namespace tobrink::services::calculations::federal_pay;

namespace {

core::dates::Day d(const char* text) {
  auto day = core::dates::parse_ymd_calendar(text);
  EXPECT_TRUE(day) << text;
  return day.value_or(core::dates::Day{});
}

uint32_t table(const char* grade, uint32_t step, const char* locality = "RUS") {
  return gs_annual_salary(grade, step, locality).value();
}

uint32_t grown(uint32_t dollars, int years) { return static_cast<uint32_t>(std::round(std::pow(1.022, years) * dollars)); }

SalaryProjectionInput input(const char* grade, uint32_t step, const char* anchor, const char* start, const char* end) {
  SalaryProjectionInput in;
  in.grade = grade;
  in.step = step;
  in.locality = "RUS";
  in.step_anchor = d(anchor);
  in.start_date = d(start);
  in.end_date = d(end);
  return in;
}

std::vector<uint32_t> steps_of(const std::vector<SalaryProjectionYear>& rows) {
  std::vector<uint32_t> out;
  for (const auto& r : rows) out.push_back(r.step);
  return out;
}

}  // namespace

TEST(SalaryProjection, WithinGradeIncreasesAndYearlyRaise) {
  auto rows = project_salary_by_year(input("GS-12", 1, "2020-03-01", "2026-01-01", "2028-12-31"));
  // Increases on 2021-02-28, 2022-02-27, 2023-02-26, 2025-02-23, 2027-02-21; the next is 2029-02-18.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (SalaryProjectionYear{2026, "GS-12", 5, table("GS-12", 5)}));
  EXPECT_EQ(rows[1], (SalaryProjectionYear{2027, "GS-12", 6, grown(table("GS-12", 6), 1)}));
  EXPECT_EQ(rows[2], (SalaryProjectionYear{2028, "GS-12", 6, grown(table("GS-12", 6), 2)}));

  auto rate = input("GS-12", 10, "2020-03-01", "2030-01-01", "2030-01-01");
  rate.raise_rate = 0.05;
  EXPECT_EQ(project_salary_by_year(rate)[0].annual_salary_dollars,
            static_cast<uint32_t>(std::round(std::pow(1.05, 4) * table("GS-12", 10))));
}

TEST(SalaryProjection, StepLimits) {
  EXPECT_EQ(steps_of(project_salary_by_year(input("GS-9", 10, "2000-01-01", "2026-01-01", "2028-12-31"))),
            (std::vector<uint32_t>{10, 10, 10}));
  // Step 9 waits 1,092 days: from 2026-01-01 that is 2028-12-28.
  EXPECT_EQ(steps_of(project_salary_by_year(input("GS-9", 9, "2026-01-01", "2026-01-01", "2029-12-31"))),
            (std::vector<uint32_t>{9, 9, 10, 10}));
  // The last year runs to the end date (a separation): a step due after it is never paid.
  EXPECT_EQ(steps_of(project_salary_by_year(input("GS-9", 9, "2026-01-01", "2026-01-01", "2028-12-27"))),
            (std::vector<uint32_t>{9, 9, 9}));
  EXPECT_EQ(steps_of(project_salary_by_year(input("GS-9", 9, "2026-01-01", "2026-01-01", "2028-12-28"))),
            (std::vector<uint32_t>{9, 9, 10}));
  // A step outside 1..9 gets no increases.
  EXPECT_EQ(steps_of(project_salary_by_year(input("GS-9", 0, "2000-01-01", "2026-01-01", "2026-12-31"))),
            (std::vector<uint32_t>{0}));
}

TEST(SalaryProjection, YearsAndUnknownTableEntries) {
  EXPECT_TRUE(project_salary_by_year(input("GS-9", 1, "2026-01-01", "2026-06-01", "2026-05-31")).empty());
  EXPECT_EQ(project_salary_by_year(input("GS-9", 1, "2026-01-01", "2026-01-01", "2026-12-31")).size(), 1u);
  // Years before 2027 carry the 2026 figure.
  EXPECT_EQ(project_salary_by_year(input("GS-9", 10, "2000-01-01", "2024-01-01", "2024-01-01"))[0].annual_salary_dollars,
            table("GS-9", 10));
  for (const auto& r : project_salary_by_year(input("GS-99", 3, "2026-01-01", "2026-01-01", "2028-01-01")))
    EXPECT_EQ(r.annual_salary_dollars, 0u);
  auto unknown = input("GS-9", 10, "2000-01-01", "2026-01-01", "2026-01-01");
  unknown.locality = "XYZ";
  EXPECT_EQ(project_salary_by_year(unknown)[0].annual_salary_dollars, table("GS-9", 10, "RUS"));
}

TEST(SalaryProjection, PromotionsAndOverrides) {
  auto in = input("GS-12", 10, "2000-01-01", "2026-01-01", "2031-12-31");
  in.promotions = {
      {"GS-14", std::nullopt, d("2030-03-01"), 2},
      {"GS-15", 150000u, d("2027-07-01"), 4},
  };
  auto rows = project_salary_by_year(in);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].annual_salary_dollars, table("GS-12", 10));
  EXPECT_EQ(rows[1], (SalaryProjectionYear{2027, "GS-15", 4, 150000}));
  EXPECT_EQ(rows[2], (SalaryProjectionYear{2028, "GS-15", 4, 153300}));
  EXPECT_EQ(rows[3], (SalaryProjectionYear{2029, "GS-15", 4, 156673}));  // step frozen under the override
  // Back to the table with its own step and anchor (first increase 2031-02-28).
  EXPECT_EQ(rows[4], (SalaryProjectionYear{2030, "GS-14", 2, grown(table("GS-14", 2), 4)}));
  EXPECT_EQ(rows[5], (SalaryProjectionYear{2031, "GS-14", 3, grown(table("GS-14", 3), 5)}));

  // A promotion on 1 January holds the whole year; its first increase falls on 31 December.
  auto jan = input("GS-11", 5, "2025-01-01", "2027-01-01", "2027-12-31");
  jan.promotions = {{"GS-12", std::nullopt, d("2027-01-01"), 1}};
  EXPECT_EQ(project_salary_by_year(jan)[0], (SalaryProjectionYear{2027, "GS-12", 2, grown(table("GS-12", 2), 1)}));

}

// Each rate from its own day: the High-3 pays a step from its date, not from 1 January.
TEST(SalaryProjection, PeriodsStartOnTheDayOfEachChange) {
  auto in = input("GS-12", 3, "2026-09-07", "2026-12-20", "2028-10-31");
  in.promotions = {{"GS-13", std::nullopt, d("2028-04-02"), 1}, {"GS-14", std::nullopt, d("2028-11-05"), 1}};
  const std::vector<SalaryProjectionPeriod> want = {
      {d("2026-12-20"), 2026, "GS-12", 3, table("GS-12", 3)},
      {d("2027-01-01"), 2027, "GS-12", 3, grown(table("GS-12", 3), 1)},
      // Step 4 52 weeks after 2026-09-07; step 5 would wait 104 weeks more.
      {d("2027-09-06"), 2027, "GS-12", 4, grown(table("GS-12", 4), 1)},
      {d("2028-01-01"), 2028, "GS-12", 4, grown(table("GS-12", 4), 2)},
      {d("2028-04-02"), 2028, "GS-13", 1, grown(table("GS-13", 1), 2)},
      // The GS-14 promotion falls after the end date: never paid.
  };
  EXPECT_EQ(project_salary_periods(in), want);
  // A year's row is its last period.
  auto rows = project_salary_by_year(in);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], (SalaryProjectionYear{2027, "GS-12", 4, grown(table("GS-12", 4), 1)}));
  EXPECT_EQ(rows[2], (SalaryProjectionYear{2028, "GS-13", 1, grown(table("GS-13", 1), 2)}));

  // A step and a promotion on one day: the promotion's step holds.
  auto same = input("GS-9", 1, "2026-03-02", "2026-06-01", "2027-06-30");
  same.promotions = {{"GS-11", std::nullopt, d("2027-03-01"), 1}};
  const auto got = project_salary_periods(same);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], (SalaryProjectionPeriod{d("2027-03-01"), 2027, "GS-11", 1, grown(table("GS-11", 1), 1)}));
}

TEST(SalaryProjection, PromotionsBeforeTheFirstYearApplyAtTheStart) {
  auto in = input("GS-11", 1, "2026-01-01", "2026-01-01", "2028-12-31");
  in.promotions = {
      {"GS-13", std::nullopt, d("2024-06-01"), 1},
      {"GS-14", std::nullopt, d("2027-05-01"), 1},
  };
  auto rows = project_salary_by_year(in);
  ASSERT_EQ(rows.size(), 3u);
  // From 2024-06-01 at step 1: 2025-05-31 step 2, 2026-05-30 step 3.
  EXPECT_EQ(rows[0], (SalaryProjectionYear{2026, "GS-13", 3, table("GS-13", 3)}));
  EXPECT_EQ(rows[1].grade, "GS-14");
  EXPECT_EQ(rows[1].step, 1u);
  EXPECT_EQ(rows[2].step, 2u);

  // An old override keeps growing from its own year.
  auto old_override = input("GS-11", 1, "2026-01-01", "2026-01-01", "2026-12-31");
  old_override.promotions = {{"GS-15", 100000u, d("2024-03-01"), 1}};
  EXPECT_EQ(project_salary_by_year(old_override)[0].annual_salary_dollars,
            static_cast<uint32_t>(std::round(std::pow(1.022, 2) * 100000)));
}

namespace {

class GsSchedule : public ::testing::Test {
 protected:
  void SetUp() override { conn = tobrink::testing::pay_schema_db(); }

  void settings(const char* grade, std::optional<int64_t> step, const char* locality, const char* anchor,
                const char* fers_start) {
    ASSERT_TRUE(conn.execute("INSERT INTO users (email, password) VALUES ('u@x', '')"));
    user = conn.last_insert_rowid();
    ASSERT_TRUE(conn.execute("INSERT INTO user_settings (user_id, gs_grade, gs_step, locality_pay, gs_step_anchor_date, "
                             "fers_start_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                             {user, grade, step, locality, anchor, fers_start}));
  }

  void promote(const char* date, const char* grade, int step, std::optional<int64_t> override_cents = {}) {
    ASSERT_TRUE(conn.execute("INSERT INTO user_planned_promotions (user_id, effective_date, target_grade, target_step, "
                             "annual_salary_override_cents) VALUES (?1, ?2, ?3, ?4, ?5)",
                             {user, date, grade, step, override_cents}));
  }

  db::Connection conn = *db::Connection::open_in_memory();
  int64_t user = 0;
};

std::string error_of(const core::Result<std::optional<std::vector<int64_t>>>& r) {
  return r ? "" : debug_text(r.error());
}

}  // namespace

TEST_F(GsSchedule, SchedulesInCentsFromTheStoredProfile) {
  settings("GS-13", 5, "DCB", nullptr, nullptr);
  promote("2027-07-01", "GS-14", 1, 15'000'000);
  auto r = load_gs_salary_schedule(conn, user, "2026-03-01", "2028-02-01");
  ASSERT_TRUE(r) << error_of(r);
  ASSERT_TRUE(*r);
  EXPECT_EQ(**r, (std::vector<int64_t>{13'802'400, 15'000'000, 15'330'000}));

  auto empty = load_gs_salary_schedule(conn, user, "2026-03-01", "2025-01-01");
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->empty());
}

// The stored step is the step today. Without its date the hire date does not count:
// the next increase waits a full period from the first projected day (a shorter wait
// is not guessed).
TEST_F(GsSchedule, TheStoredStepIsTodaysStep) {
  // GS-9 step 3 in Kansas City, hired 2015: 2026 pays step 3 ($66,912 on the 2026
  // table), not the step 7 ($75,278) that counting every increase since 2015 gives.
  // Steps 1-3 wait 52 weeks: step 4 from 2027-12-16; step 4 waits 104 weeks.
  settings("GS-9", 3, "KC", nullptr, "2015-06-01");
  EXPECT_EQ(table("GS-9", 3, "KC"), 66'912u);
  EXPECT_EQ(table("GS-9", 7, "KC"), 75'278u);
  auto r = load_gs_salary_schedule(conn, user, "2026-12-17", "2028-12-31");
  ASSERT_TRUE(r && *r) << error_of(r);
  EXPECT_EQ(**r, (std::vector<int64_t>{66'912'00, int64_t{grown(table("GS-9", 4, "KC"), 1)} * 100,
                                       int64_t{grown(table("GS-9", 4, "KC"), 2)} * 100}));

  // Step 4 entered instead: 2026 pays step 4.
  ASSERT_TRUE(conn.execute("UPDATE user_settings SET gs_step = 4 WHERE user_id = ?1", {user}));
  r = load_gs_salary_schedule(conn, user, "2026-12-17", "2026-12-31");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, std::vector<int64_t>{int64_t{table("GS-9", 4, "KC")} * 100});
  ASSERT_TRUE(conn.execute("UPDATE user_settings SET gs_step = 3 WHERE user_id = ?1", {user}));

  // With the date the step was reached, the increases count from it.
  ASSERT_TRUE(conn.execute("UPDATE user_settings SET gs_step_anchor_date = '2025-12-20' WHERE user_id = ?1", {user}));
  r = load_gs_salary_schedule(conn, user, "2026-12-17", "2026-12-31");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, std::vector<int64_t>{int64_t{table("GS-9", 4, "KC")} * 100});  // 2025-12-20 + 364 days = 2026-12-19
}

TEST_F(GsSchedule, IncompleteProfilesGiveNoSchedule) {
  EXPECT_EQ(load_gs_salary_schedule(conn, 1, "2026-01-01", "2027-01-01").value(), std::nullopt);  // no row
  settings("GS-12", 0, "RUS", nullptr, nullptr);
  EXPECT_EQ(load_gs_salary_schedule(conn, user, "2026-01-01", "2027-01-01").value(), std::nullopt);
  ASSERT_TRUE(conn.execute("UPDATE user_settings SET gs_step = 11 WHERE user_id = ?1", {user}));
  EXPECT_EQ(load_gs_salary_schedule(conn, user, "2026-01-01", "2027-01-01").value(), std::nullopt);
  ASSERT_TRUE(conn.execute("UPDATE user_settings SET gs_step = 3, locality_pay = NULL WHERE user_id = ?1", {user}));
  EXPECT_EQ(load_gs_salary_schedule(conn, user, "2026-01-01", "2027-01-01").value(), std::nullopt);
}

TEST_F(GsSchedule, UnreadableDatesAreErrors) {
  settings("GS-12", 3, "RUS", "2020-02-30", nullptr);
  EXPECT_EQ(error_of(load_gs_salary_schedule(conn, user, "2026-01-01", "2027-01-01")), R"(InvalidDate("2020-02-30"))");
  EXPECT_EQ(error_of(load_gs_salary_schedule(conn, user, "2026/01/01", "x")), R"(InvalidDate("2026/01/01"))");
  EXPECT_EQ(error_of(load_gs_salary_schedule(conn, user, "2026-01-01", "x")), R"(InvalidDate("x"))");
  ASSERT_TRUE(conn.execute("UPDATE user_settings SET gs_step_anchor_date = '2020-02-01' WHERE user_id = ?1", {user}));
  promote("next spring", "GS-13", 1);
  EXPECT_EQ(error_of(load_gs_salary_schedule(conn, user, "2026-01-01", "2027-01-01")), R"(InvalidDate("next spring"))");
  ASSERT_TRUE(conn.execute("DROP TABLE user_planned_promotions"));
  EXPECT_TRUE(error_of(load_gs_salary_schedule(conn, user, "2026-01-01", "2027-01-01"))
                  .starts_with(R"(Promotion(Database("no such table)"))
      << error_of(load_gs_salary_schedule(conn, user, "2026-01-01", "2027-01-01"));
}

TEST_F(GsSchedule, SalaryFromTheGsProfileBySource) {
  EXPECT_EQ(resolve_salary_from_gs_profile(conn, 1, SalarySource::gs_derived, 55000.5), 55000.5);  // no profile
  settings("GS-13", 5, "DC", nullptr, nullptr);
  EXPECT_EQ(resolve_salary_from_gs_profile(conn, user, SalarySource::gs_derived, 1.0), 138024.0);
  EXPECT_EQ(resolve_salary_from_gs_profile(conn, user, SalarySource::manual, 1.0), 1.0);
  EXPECT_EQ(resolve_salary_from_gs_profile(conn, user, SalarySource::non_gs_employee, 1.0), 1.0);
  ASSERT_TRUE(conn.execute("UPDATE user_settings SET gs_step = 0 WHERE user_id = ?1", {user}));
  EXPECT_EQ(resolve_salary_from_gs_profile(conn, user, SalarySource::gs_derived, 7.0), 7.0);
  ASSERT_TRUE(conn.execute("UPDATE user_settings SET gs_step = -1 WHERE user_id = ?1", {user}));
  EXPECT_EQ(get_gs_profile_row(conn, user).step, std::nullopt);
  EXPECT_EQ(get_gs_profile_row(conn, user).grade, "GS-13");
}
