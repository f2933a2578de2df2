#include <gtest/gtest.h>

#include <ctime>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/recompute_spy.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::PayHarness;

namespace {

constexpr const char* kDefaultProfile =
    R"({"currentBalanceDollars":0.0,"allocationMode":"lfund","selectedLFund":null,"allocG":0.0,"allocF":0.0,)"
    R"("allocC":0.0,"allocS":0.0,"allocI":0.0,"rothPct":0.0,"priorYearFicaDollars":0.0,)"
    R"("forwardReturnAssumption":"historical_long_term","system":"FERS","birthDate":null,"retirementDate":null,)"
    R"("currentYos":0.0,"annualBasicPayDollars":0.0,"empPct":5.0,"salarySource":"gs_derived","manualSalaryDollars":0.0})";

// A request with every required key; `extra` members are added or replace the defaults.
std::string dto(const std::string& extra = "") {
  json::Value v = *json::parse(
      R"({"currentBalanceDollars":100000,"allocationMode":"custom","allocG":10,"allocF":20,"allocC":30,"allocS":25,)"
      R"("allocI":15,"rothPct":40,"priorYearFicaDollars":150000.5,"forwardReturnAssumption":"conservative",)"
      R"("system":"BRS","currentYos":0,"annualBasicPayDollars":90000,"empPct":6})");
  if (!extra.empty()) {
    const json::Value changes = *json::parse("{" + extra + "}");
    for (const auto& [k, val] : changes.as_object()) v.set(k, val);
  }
  return R"({"dto":)" + json::dump(v) + "}";
}

class TspProfile : public ::testing::Test {
 protected:
  TspProfile() : tz_("TZ", "UTC") {
    ::tzset();
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(12)));
  }
  ~TspProfile() override { core::set_fixed_now(std::nullopt); }

  json::Value upsert(const std::string& extra = "") {
    auto r = p.call("tsp_profile_upsert", dto(extra));
    EXPECT_TRUE(r.ok) << r.error();
    return r.value;
  }

  template <typename T>
  T column(const char* sql) {
    return p.with_conn([&](db::Connection& c) {
      auto v = c.query_row(sql, {p.user_id}, [](const db::Row& r) { return r.get<T>(0); });
      EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error().message);
      return v ? *v : T{};
    });
  }

  tobrink::testing::EnvScope tz_;
  PayHarness p;
};

}  // namespace

TEST_F(TspProfile, DefaultProfileWithoutARow) {
  EXPECT_EQ(p.call("tsp_profile_get").text(), kDefaultProfile);
  // An unreadable row reads as the default too.
  p.exec("INSERT INTO user_tsp_profile (user_id, balance_c_cents) VALUES (?1, 'lots')", {p.user_id});
  EXPECT_EQ(p.call("tsp_profile_get").text(), kDefaultProfile);
}

TEST_F(TspProfile, CustomAllocationRoundTrip) {
  json::Value back = upsert(R"("manualSalaryDollars":0)");
  EXPECT_EQ(json::dump(back),
            R"({"currentBalanceDollars":100000.0,"allocationMode":"custom","selectedLFund":null,"allocG":10.0,)"
            R"("allocF":20.0,"allocC":30.0,"allocS":25.0,"allocI":15.0,"rothPct":40.0,"priorYearFicaDollars":150000.5,)"
            R"("forwardReturnAssumption":"conservative","system":"BRS","birthDate":null,"retirementDate":null,)"
            R"("currentYos":0.0,"annualBasicPayDollars":90000.0,"empPct":6.0,"salarySource":"gs_derived",)"
            R"("manualSalaryDollars":90000.0})");
  EXPECT_EQ(column<double>("SELECT allocation_s FROM user_tsp_profile WHERE user_id = ?1"), 0.25);
  EXPECT_EQ(column<double>("SELECT roth_fraction FROM user_tsp_profile WHERE user_id = ?1"), 0.4);
  EXPECT_EQ(column<int64_t>("SELECT balance_c_cents FROM user_tsp_profile WHERE user_id = ?1"), 10'000'000);
  EXPECT_EQ(column<int64_t>("SELECT prior_year_fica_wages_cents FROM user_tsp_profile WHERE user_id = ?1"), 15'000'050);
  EXPECT_EQ(column<std::string>("SELECT user_specified_return_json FROM user_tsp_profile WHERE user_id = ?1"),
            R"({"system":"BRS","currentYos":0.0,"annualBasicPayDollars":90000.0,"empPct":6.0,"salarySource":"gs_derived","manualSalaryDollars":90000.0,)"
            R"("rateChanges":[{"from":"2026-03-01","empPct":6.0,"rothPct":40.0}]})");
  EXPECT_EQ(p.call("tsp_profile_get").text(), json::dump(back));

  EXPECT_EQ(upsert(R"("allocG":12.345)").find("allocG")->as_double(), 12.0);

  // Balances split over several columns read back as their sum.
  p.exec("UPDATE user_tsp_profile SET balance_g_cents = 2500000, balance_c_cents = 5000000, balance_i_cents = 2500000 "
         "WHERE user_id = ?1",
         {p.user_id});
  EXPECT_EQ(p.call("tsp_profile_get").value.find("currentBalanceDollars")->as_double(), 100000.0);
}

// A first rate corrected the same day is one election, so the year's figures read the
// corrected rate for every day, not the first one until today.
TEST_F(TspProfile, AFirstRateCorrectedTheSameDayIsOneElection) {
  upsert(R"("empPct":5)");
  upsert(R"("empPct":10)");
  const std::string extras = column<std::string>("SELECT user_specified_return_json FROM user_tsp_profile WHERE user_id = ?1");
  EXPECT_NE(extras.find(R"("rateChanges":[{"from":"2026-03-01","empPct":10.0,"rothPct":40.0}])"), std::string::npos)
      << extras;
}

TEST_F(TspProfile, LifecycleFundSelection) {
  json::Value back = upsert(R"("allocationMode":"lfund","selectedLFund":"L2050")");
  EXPECT_EQ(back.find("allocationMode")->as_string(), "lfund");
  EXPECT_EQ(back.find("selectedLFund")->as_string(), "L2050");
  EXPECT_EQ(back.find("allocC")->as_double(), 0.0);
  EXPECT_EQ(column<std::string>("SELECT allocation_l_funds_json FROM user_tsp_profile WHERE user_id = ?1"),
            R"({"L2050":1.0})");
  EXPECT_EQ(column<double>("SELECT allocation_g + allocation_f + allocation_c + allocation_s + allocation_i "
                           "FROM user_tsp_profile WHERE user_id = ?1"),
            0.0);

  // No fund picked yet stays the L fund choice; it is no custom mix of 0 %.
  back = upsert(R"("allocationMode":"lfund","selectedLFund":null)");
  EXPECT_EQ(back.find("allocationMode")->as_string(), "lfund");
  EXPECT_TRUE(back.find("selectedLFund")->is_null());
  EXPECT_EQ(column<int64_t>("SELECT allocation_l_funds_json IS NULL FROM user_tsp_profile WHERE user_id = ?1"), 1);

  // Detection: exactly one positive entry and (almost) nothing in the individual funds.
  struct Case {
    const char* json;
    const char* individual;  // allocation_c
    const char* mode;
  };
  const Case cases[] = {
      {R"({"L2040":1})", "0", "lfund"},           {R"({"L2040":0.5,"L2050":0.5})", "0", "custom"},
      {R"({"L2040":1,"L2050":0})", "0", "lfund"}, {R"({"L2040":1})", "0.01", "custom"},
      {R"(["L2040"])", "0", "custom"},            {"not json", "0", "custom"},
      {R"({"L2040":"1"})", "0", "custom"},        {R"({"L2040":0,"L2040":1})", "0", "lfund"},
  };
  for (const auto& c : cases) {
    p.exec("UPDATE user_tsp_profile SET allocation_l_funds_json = ?1, allocation_c = CAST(?2 AS REAL) WHERE user_id = ?3",
           {c.json, c.individual, p.user_id});
    EXPECT_EQ(p.call("tsp_profile_get").value.find("allocationMode")->as_string(), c.mode) << c.json << " " << c.individual;
  }
}

TEST_F(TspProfile, SalarySourceAndTheGsProfile) {
  p.exec("INSERT INTO user_settings (user_id, gs_grade, gs_step, locality_pay) VALUES (?1, 'GS-13', 5, 'DCB')",
         {p.user_id});
  json::Value back = upsert(R"("salarySource":"gs_derived","annualBasicPayDollars":1)");
  EXPECT_EQ(back.find("annualBasicPayDollars")->as_double(), 138024.0);
  EXPECT_EQ(column<double>("SELECT annual_salary FROM user_settings WHERE user_id = ?1"), 138024.0);
  EXPECT_EQ(column<int64_t>("SELECT annual_salary_cents FROM user_settings WHERE user_id = ?1"), 13'802'400);

  back = upsert(R"("salarySource":"manual","manualSalaryDollars":77000.25)");
  EXPECT_EQ(back.find("annualBasicPayDollars")->as_double(), 77000.25);
  EXPECT_EQ(column<int64_t>("SELECT annual_salary_cents FROM user_settings WHERE user_id = ?1"), 7'700'025);
  back = upsert(R"("salarySource":"non_gs_employee","manualSalaryDollars":0,"annualBasicPayDollars":65000)");
  EXPECT_EQ(back.find("annualBasicPayDollars")->as_double(), 65000.0);
  EXPECT_EQ(back.find("manualSalaryDollars")->as_double(), 65000.0);

  // Stored extras without a salary source but with a basic pay read as manual.
  p.exec("UPDATE user_tsp_profile SET user_specified_return_json = '{\"annualBasicPayDollars\":51000}' WHERE user_id = ?1",
         {p.user_id});
  back = p.call("tsp_profile_get").value;
  EXPECT_EQ(back.find("salarySource")->as_string(), "manual");
  EXPECT_EQ(back.find("annualBasicPayDollars")->as_double(), 51000.0);
  EXPECT_EQ(back.find("empPct")->as_double(), 5.0);
  // A repeated key or an unknown enum text makes the whole extras object absent.
  for (const char* bad : {R"({"empPct":3,"empPct":4})", R"({"empPct":3,"system":"CSRS"})"}) {
    p.exec("UPDATE user_tsp_profile SET user_specified_return_json = ?1 WHERE user_id = ?2", {bad, p.user_id});
    back = p.call("tsp_profile_get").value;
    EXPECT_EQ(back.find("empPct")->as_double(), 5.0) << bad;
    EXPECT_EQ(back.find("salarySource")->as_string(), "gs_derived") << bad;
    EXPECT_EQ(back.find("annualBasicPayDollars")->as_double(), 138024.0) << bad;
  }
}

TEST_F(TspProfile, PersonalFactsInSettings) {
  upsert(R"("birthDate":"1970-06-15","retirementDate":"2032-06-14","currentYos":10.5)");
  EXPECT_EQ(column<int64_t>("SELECT planned_retirement_age FROM user_settings WHERE user_id = ?1"), 61);
  EXPECT_EQ(column<std::string>("SELECT birth_date FROM user_settings WHERE user_id = ?1"), "1970-06-15");
  // 2026-03-01 minus 3,835 days.
  EXPECT_EQ(column<std::string>("SELECT fers_start_date FROM user_settings WHERE user_id = ?1"), "2015-08-31");
  json::Value back = p.call("tsp_profile_get").value;
  EXPECT_EQ(back.find("birthDate")->as_string(), "1970-06-15");
  EXPECT_EQ(back.find("retirementDate")->as_string(), "2032-06-14");
  EXPECT_EQ(back.find("currentYos")->as_double(), 10.5);

  upsert(R"("birthDate":"1970-06-15","retirementDate":"2032-06-15","currentYos":10.5)");
  EXPECT_EQ(column<int64_t>("SELECT planned_retirement_age FROM user_settings WHERE user_id = ?1"), 62);

  // The same years of service saved again a year later keep the service start they gave.
  core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2027) / 3 / 1) + std::chrono::hours(12)));
  upsert(R"("birthDate":"1970-06-15","retirementDate":"2032-06-15","currentYos":10.5,"empPct":7)");
  EXPECT_EQ(column<std::string>("SELECT fers_start_date FROM user_settings WHERE user_id = ?1"), "2015-08-31");
  // New years count back from today.
  upsert(R"("birthDate":"1970-06-15","retirementDate":"2032-06-15","currentYos":12)");
  EXPECT_EQ(column<std::string>("SELECT fers_start_date FROM user_settings WHERE user_id = ?1"), "2015-03-01");

  // A cleared retirement date leaves no planned age behind; a cleared birth date and
  // years of service clear theirs.
  upsert(R"("birthDate":"1970-06-15","currentYos":12)");
  EXPECT_TRUE(p.call("tsp_profile_get").value.find("retirementDate")->is_null());
  EXPECT_EQ(column<std::string>("SELECT COALESCE(planned_retirement_age, 'NULL') FROM user_settings WHERE user_id = ?1"), "NULL");
  upsert(R"("currentYos":0)");
  for (const char* c : {"birth_date", "fers_start_date", "planned_retirement_age"})
    EXPECT_EQ(column<std::string>((std::string("SELECT COALESCE(") + c + ", 'NULL') FROM user_settings WHERE user_id = ?1").c_str()),
              "NULL") << c;
}

// The retirement page's hire date is the service start every figure counts from, with
// the years of service to two decimals as of today.
TEST_F(TspProfile, HireDate) {
  upsert(R"("birthDate":"1970-06-15","retirementDate":"2032-06-14","currentYos":10.5,"empPct":7)");
  auto r = p.call("tsp_profile_set_hire_date", R"({"args":{"hireDate":"1986-12-31"}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(column<std::string>("SELECT fers_start_date FROM user_settings WHERE user_id = ?1"), "1986-12-31");
  // 39 years, 2 months and a day before 2026-03-01: 470 months, counted as service is.
  EXPECT_EQ(r.value.find("currentYos")->as_double(), 39.17);
  EXPECT_EQ(r.value.find("empPct")->as_double(), 7.0) << "the rest of the profile stays";
  EXPECT_EQ(r.value.find("retirementDate")->as_string(), "2032-06-14");
  // Saving the profile with those years unchanged keeps the date to the day.
  upsert(R"("birthDate":"1970-06-15","retirementDate":"2032-06-14","currentYos":39.17,"empPct":8)");
  EXPECT_EQ(column<std::string>("SELECT fers_start_date FROM user_settings WHERE user_id = ?1"), "1986-12-31");

  for (const char* bad : {"2026-03-02", "1986-02-30", "1986-2-3", ""}) {
    EXPECT_EQ(p.call("tsp_profile_set_hire_date", std::string(R"({"args":{"hireDate":")") + bad + R"("}})").error()
                  .rfind("invalid_input:hire date ", 0),
              0u)
        << bad;
  }
  EXPECT_EQ(column<std::string>("SELECT fers_start_date FROM user_settings WHERE user_id = ?1"), "1986-12-31");

  // Without a profile the default one holds the years.
  p.exec("DELETE FROM user_tsp_profile WHERE user_id = ?1", {p.user_id});
  r = p.call("tsp_profile_set_hire_date", R"({"args":{"hireDate":"2016-03-01"}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("currentYos")->as_double(), 10.0);
  EXPECT_EQ(column<std::string>("SELECT fers_start_date FROM user_settings WHERE user_id = ?1"), "2016-03-01");
}

// A saved profile or hire date asks the environment's twin recompute, once dbHandle is
// free; a refused save or a read asks nothing.
TEST_F(TspProfile, SavesAskTheEnvironmentForARecompute) {
  const struct {
    const char* command;
    std::string payload;
    bool ok;
    const char* reason;  // nullptr: no request
  } cases[] = {
      {"tsp_profile_upsert", dto(), true, "tsp_profile_upsert"},
      {"tsp_profile_upsert", dto(R"("system":"CSRS")"), false, nullptr},
      {"tsp_profile_set_hire_date", R"({"args":{"hireDate":"2016-03-01"}})", true, "tsp_profile_set_hire_date"},
      {"tsp_profile_set_hire_date", R"({"args":{"hireDate":"2016-02-30"}})", false, nullptr},
      {"tsp_profile_get", "{}", true, nullptr},
  };
  for (const auto& c : cases) {
    tobrink::testing::RecomputeSpy spy(p.h);
    const auto r = p.call(c.command, c.payload);
    EXPECT_EQ(r.ok, c.ok) << c.command << " " << c.payload << ": " << r.error();
    if (!c.reason) {
      EXPECT_TRUE(spy.requests.empty()) << c.command << " " << c.payload;
      continue;
    }
    ASSERT_EQ(spy.requests.size(), 1u) << c.command;
    EXPECT_EQ(spy.requests[0].user, p.user_id);
    EXPECT_EQ(spy.requests[0].reason, c.reason);
    EXPECT_TRUE(spy.requests[0].lock_was_free) << c.command;
  }
}

TEST_F(TspProfile, MalformedRequestsAndFailures) {
  EXPECT_EQ(p.call("tsp_profile_upsert", R"({"dto":{"currentBalanceDollars":1,"allocationMode":"custom"}})").error(),
            "invalid args `dto` for command `tsp_profile_upsert`: missing field `allocG`");
  EXPECT_EQ(p.call("tsp_profile_upsert", dto(R"("allocationMode":"target_date")")).error(),
            "invalid args `dto` for command `tsp_profile_upsert`: unknown variant `target_date`, expected `lfund` or "
            "`custom`");
  EXPECT_EQ(p.call("tsp_profile_upsert", dto(R"("system":"CSRS")")).error(),
            "invalid args `dto` for command `tsp_profile_upsert`: unknown variant `CSRS`, expected `FERS` or `BRS`");

  p.exec("CREATE TRIGGER refuse_settings BEFORE INSERT ON user_settings BEGIN SELECT RAISE(ABORT, 'no'); END");
  log::CaptureSink sink;
  EXPECT_EQ(p.call("tsp_profile_upsert", dto()).error(), "internal_error");
  EXPECT_EQ(sink.find("tsp_profile_upsert: db error", "tobrink_lib::commands::tsp_profile").size(), 1u);
  // The profile row of the first statement stays written.
  EXPECT_EQ(p.call("tsp_profile_get").value.find("empPct")->as_double(), 6.0);
}
