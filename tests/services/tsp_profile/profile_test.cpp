// The TSP profile's figures derived from another entry: the Social Security mirror
// follows a birth date saved after the estimate, and the years of service follow the
// stored service start as the days pass.
#include <gtest/gtest.h>

#include <ctime>

#include "core/clock.hpp"
#include "db/local_user.hpp"
#include "services/social_security/estimates.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "services/tsp_profile/profile.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace sp = tobrink::services::tsp_profile;
namespace ss = tobrink::services::social_security;

namespace {

void set_today(int y, unsigned m, unsigned d) {
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(y) / m / d) + std::chrono::hours(12)));
}

class DerivedFigures : public ::testing::Test {
 protected:
  DerivedFigures() : tz_("TZ", "UTC") {
    ::tzset();
    set_today(2026, 3, 1);
    user = *db::get_or_create_user(conn);
  }
  ~DerivedFigures() override { core::set_fixed_now(std::nullopt); }

  sp::TspProfileDto profile(std::optional<std::string> birth, double yos = 10) {
    sp::TspProfileDto d;
    d.birth_date = std::move(birth);
    d.current_yos = yos;
    d.annual_basic_pay_dollars = 90000;
    d.salary_source = sp::SalarySource::manual;
    return d;
  }
  void upsert(const sp::TspProfileDto& d) {
    auto r = sp::upsert_tsp_profile(conn, user, d);
    ASSERT_TRUE(r) << r.error().detail;
  }
  template <typename T>
  std::optional<T> setting(const char* column) {
    auto v = conn.query_row(std::string("SELECT ") + column + " FROM user_settings WHERE user_id = ?1", {user},
                            [](const db::Row& r) { return r.get<std::optional<T>>(0); });
    EXPECT_TRUE(v) << column;
    return v ? *v : std::nullopt;
  }
  void sql(const std::string& statement) {
    const bool bound = statement.find("?1") != std::string::npos;
    ASSERT_TRUE(bound ? conn.execute(statement, {user}) : conn.execute(statement)) << statement;
  }

  tobrink::testing::EnvScope tz_;
  db::Connection conn = tobrink::testing::pay_schema_db();
  int64_t user = 0;
};

// 22,200 a year at 62 is 1,850 a month, the share at 62 of the full-age amount of the
// birth year: 70 % at 67, 75 % at 66, less 5/12 % for each month between.
TEST_F(DerivedFigures, SocialSecurityMirrorFollowsTheBirthDateSavedAfterTheEstimate) {
  upsert(profile("1970-06-15"));
  ASSERT_TRUE(ss::save_estimates(conn, user, {22200.0, "2025-10-01"}));
  EXPECT_NEAR(*setting<double>("ss_pia_fra_monthly"), 1850 / 0.7, 1e-9);

  const struct {
    std::optional<std::string> birth;
    double share_at_62;
  } cases[] = {
      {"1954-05-01", 0.75},                        // full retirement at 66
      {"1958-03-10", 0.75 - 8 * 5.0 / 12 / 100},   // 66 and 8 months
      {"1960-01-01", 0.75 - 10 * 5.0 / 12 / 100},  // born January 1: counts as 1959, 66 and 10 months
      {"1975-06-01", 0.7},
      {std::nullopt, 0.7},  // no birth date: 67 is assumed
  };
  for (const auto& c : cases) {
    upsert(profile(c.birth));
    EXPECT_NEAR(*setting<double>("ss_pia_fra_monthly"), 1850 / c.share_at_62, 1e-9) << c.birth.value_or("none");
    EXPECT_EQ(setting<std::string>("ss_pia_as_of"), "2025-10-01");
  }
  // The estimate itself stays as typed.
  EXPECT_EQ(ss::read_estimates(conn, user)->value().pia_at_62_dollars, 22200.0);
}

// A full-age figure typed from the statement does not depend on the birth date: a
// profile saved with another birth date keeps it ($2,140 a month, 25,680 a year), where
// the figure at 62 alone would be re-derived.
TEST_F(DerivedFigures, EnteredFullAgeFigureSurvivesABirthDateSave) {
  upsert(profile("1962-10-30"));
  ASSERT_TRUE(ss::save_estimates(conn, user, {18120.0, "2026-05-01", 25680.0}));
  for (const char* birth : {"1962-10-30", "1954-05-01", "1958-03-10"}) {
    upsert(profile(birth));
    EXPECT_DOUBLE_EQ(*setting<double>("ss_pia_fra_monthly"), 2140.0) << birth;
    EXPECT_EQ(setting<std::string>("ss_pia_as_of"), "2026-05-01");
  }
  EXPECT_EQ(ss::read_estimates(conn, user)->value().pia_at_fra_dollars, 25680.0);
  // Cleared, the figure at 62 gives it again under the stored birth date (full age 66 and 8 months).
  ASSERT_TRUE(ss::save_estimates(conn, user, {18120.0, "2026-05-01"}));
  upsert(profile("1958-03-10"));
  EXPECT_NEAR(*setting<double>("ss_pia_fra_monthly"), 1510 / (0.75 - 8 * 5.0 / 12 / 100), 1e-9);
}

// A mirror written with the flat 0.7 (by an older version, or the one-time fill from the
// estimates table) is mended by the next save of the profile, whatever else it changes.
TEST_F(DerivedFigures, NextProfileSaveMendsAMirrorOfTheFlatFactor) {
  upsert(profile("1954-05-01"));
  ASSERT_TRUE(ss::save_estimates(conn, user, {22200.0, std::nullopt}));
  sql("UPDATE user_settings SET ss_pia_fra_monthly = 22200.0 / 12 / 0.7 WHERE user_id = ?1");
  auto d = profile("1954-05-01");
  d.emp_pct = 7;
  upsert(d);
  EXPECT_NEAR(*setting<double>("ss_pia_fra_monthly"), 1850 / 0.75, 1e-9);
}

TEST_F(DerivedFigures, WithoutAnEstimateTheMirrorStaysUnset) {
  upsert(profile("1954-05-01"));
  EXPECT_EQ(setting<double>("ss_pia_fra_monthly"), std::nullopt);
  EXPECT_EQ(setting<std::string>("ss_pia_as_of"), std::nullopt);
  // An estimate of 0 mirrors none under any birth date.
  ASSERT_TRUE(ss::save_estimates(conn, user, {0.0, "2025-10-01"}));
  upsert(profile("1970-06-15"));
  EXPECT_EQ(setting<double>("ss_pia_fra_monthly"), std::nullopt);
}

// A failed mirror write leaves the settings as they were: the birth date and the
// mirror never disagree.
TEST_F(DerivedFigures, BirthDateAndMirrorAreWrittenTogether) {
  upsert(profile("1970-06-15"));
  ASSERT_TRUE(ss::save_estimates(conn, user, {22200.0, std::nullopt}));
  sql("CREATE TEMP TRIGGER refuse_mirror BEFORE UPDATE OF ss_pia_fra_monthly ON user_settings "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(sp::upsert_tsp_profile(conn, user, profile("1954-05-01")));
  EXPECT_EQ(setting<std::string>("birth_date"), "1970-06-15");
  EXPECT_NEAR(*setting<double>("ss_pia_fra_monthly"), 1850 / 0.7, 1e-9);
}

// Years of service saved on 2026-03-01 count on from the service start they gave
// (2015-08-31 for 10.5 years); the start moves only when other years are saved.
TEST_F(DerivedFigures, YearsOfServiceAdvanceFromTheServiceStart) {
  upsert(profile("1970-06-15", 10.5));
  ASSERT_EQ(setting<std::string>("fers_start_date"), "2015-08-31");
  const struct {
    int y;
    unsigned m, d;
    double years;
  } days[] = {{2026, 3, 1, 10.5}, {2026, 3, 2, 10.5}, {2026, 9, 1, 11.0}, {2027, 3, 1, 11.5}, {2036, 8, 31, 21.0}};
  for (const auto& t : days) {
    set_today(t.y, t.m, t.d);
    EXPECT_EQ(sp::load_tsp_profile_row(conn, user).current_yos, t.years) << t.y << "-" << t.m << "-" << t.d;
  }

  // A year on, the years saved then (10.5) or those shown (11.5), saved again with
  // another change, keep the start; other years count back from today.
  set_today(2027, 3, 1);
  for (double same : {10.5, 11.5}) {
    auto d = profile("1970-06-15", same);
    d.emp_pct = 8;
    upsert(d);
    EXPECT_EQ(setting<std::string>("fers_start_date"), "2015-08-31") << same;
    EXPECT_EQ(sp::load_tsp_profile_row(conn, user).current_yos, 11.5);
  }
  upsert(profile("1970-06-15", 12));
  EXPECT_EQ(setting<std::string>("fers_start_date"), "2015-03-01");
  EXPECT_EQ(sp::load_tsp_profile_row(conn, user).current_yos, 12.0);
}

// The hire date typed on the retirement page counts on the same way.
TEST_F(DerivedFigures, YearsOfServiceFollowTheHireDate) {
  upsert(profile("1970-06-15", 10.5));
  ASSERT_TRUE(sp::set_hire_date(conn, user, "2016-03-01"));
  EXPECT_EQ(sp::load_tsp_profile_row(conn, user).current_yos, 10.0);
  set_today(2031, 3, 1);
  EXPECT_EQ(sp::load_tsp_profile_row(conn, user).current_yos, 15.0);
  EXPECT_EQ(setting<std::string>("fers_start_date"), "2016-03-01");
  // Years typed as the days give them (5,942 days since 2010-09-13 are 16.27 years) keep
  // the date; turned back into days they would make it 2010-09-12.
  ASSERT_TRUE(sp::set_hire_date(conn, user, "2010-09-13"));
  set_today(2026, 12, 20);
  upsert(profile("1970-06-15", 16.27));
  EXPECT_EQ(setting<std::string>("fers_start_date"), "2010-09-13");
}

// A hire date saved before any profile writes the default one, and it reads back as the
// default: no mix chosen, not a custom one of 0 % that no save would accept.
TEST_F(DerivedFigures, AHireDateFirstKeepsTheDefaultMix) {
  ASSERT_TRUE(sp::set_hire_date(conn, user, "1984-03-05"));
  const auto d = sp::load_tsp_profile_row(conn, user);
  EXPECT_EQ(d.allocation_mode, sp::default_tsp_profile().allocation_mode);
  EXPECT_EQ(d.selected_l_fund, std::nullopt);
}

// A start that does not read as a date, or lies after today, leaves the years as saved.
TEST_F(DerivedFigures, YearsAsSavedWithoutAUsableStart) {
  upsert(profile("1970-06-15", 10.5));
  for (const char* start : {"sometime in 2015", "2015-02-30", "2026-03-02"}) {
    sql(std::string("UPDATE user_settings SET fers_start_date = '") + start + "' WHERE user_id = ?1");
    EXPECT_EQ(sp::load_tsp_profile_row(conn, user).current_yos, 10.5) << start;
  }
  sql("UPDATE user_settings SET fers_start_date = NULL WHERE user_id = ?1");
  EXPECT_EQ(sp::load_tsp_profile_row(conn, user).current_yos, 10.5);
}

}  // namespace
