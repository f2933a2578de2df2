// The stored retirement inputs and Social Security estimate behind the compute forms.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "services/tsp_profile/pay_test_db.hpp"

using tobrink::testing::PayHarness;
namespace db = tobrink::db;

namespace {

constexpr const char* kEmptyInputs =
    R"({"category":null,"retirementType":null,"foreignService":false,"creditableMonths":null,"sickLeaveHours":null,)"
    R"("militaryMonths":null,"militaryDeposited":false,"coveredServiceMonths":null,"atcFrontlineMonths":null,)"
    R"("survivorElection":null,"systemOverride":null,"nonDeductionMonthsBefore1982":null,)"
    R"("nonDeductionMonthsFrom1982":null,"nonDeductionDepositPaid":false,"nonDeductionDepositOwed":null})";

std::string save_inputs(const std::string& members) {
  return R"({"args":{"inputs":{"foreignService":false,"militaryDeposited":false)" + members + "}}}";
}

}  // namespace

TEST(RetirementInputsCommands, EmptyRecordThenRoundTrip) {
  PayHarness p;
  auto empty = p.call("retirement_inputs_get");
  ASSERT_TRUE(empty.ok) << empty.error();
  EXPECT_EQ(empty.text(), kEmptyInputs);

  const std::string full =
      R"({"category":"fers_special_other","retirementType":"mra_plus_10","foreignService":true,"creditableMonths":300,)"
      R"("sickLeaveHours":1200,"militaryMonths":24,"militaryDeposited":true,"coveredServiceMonths":240,)"
      R"("atcFrontlineMonths":0,"survivorElection":"full","systemOverride":"FSPS_FRAE",)"
      R"("nonDeductionMonthsBefore1982":19,"nonDeductionMonthsFrom1982":5,"nonDeductionDepositPaid":true,)"
      R"("nonDeductionDepositOwed":2278})";
  auto saved = p.call("retirement_inputs_save", R"({"args":{"inputs":)" + full + "}}");
  ASSERT_TRUE(saved.ok) << saved.error();
  EXPECT_TRUE(saved.value.is_null());
  EXPECT_EQ(p.call("retirement_inputs_get").text(), full);

  // A save replaces the whole row: absent keys clear their columns.
  ASSERT_TRUE(p.call("retirement_inputs_save", save_inputs("")).ok);
  EXPECT_EQ(p.call("retirement_inputs_get").text(), kEmptyInputs);
  EXPECT_EQ(p.with_conn([](db::Connection& c) {
    return *c.query_row("SELECT COUNT(*) FROM retirement_inputs", {}, [](const db::Row& r) { return r.get_i64(0); });
  }), 1);
}

TEST(RetirementInputsCommands, RefusesTextsOutsideTheirListsAndNegativeCounts) {
  PayHarness p;
  struct Case {
    std::string members;
    const char* error;
  } cases[] = {
      {R"(,"retirementType":"mra_plus10")", "invalid_input:retirement_type=mra_plus10"},
      {R"(,"category":"ff")", "invalid_input:category=ff"},
      {R"(,"systemOverride":"fsps")", "invalid_input:system_override=fsps"},
      {R"(,"category":"ff","survivorElection":"most")", "invalid_input:category=ff"},
      {R"(,"survivorElection":"most")", "invalid_input:survivor_election=most"},
      {R"(,"creditableMonths":-5)", "invalid_input:creditable_months=-5"},
      {R"(,"atcFrontlineMonths":-1)", "invalid_input:atc_frontline_months=-1"},
      {R"(,"militaryMonths":1000000000)", "invalid_input:military_months=1000000000"},
      {R"(,"creditableMonths":1201)", "invalid_input:creditable_months=1201"},
      {R"(,"sickLeaveHours":208701)", "invalid_input:sick_leave_hours=208701"},
      {R"(,"nonDeductionMonthsFrom1982":-1)", "invalid_input:non_deduction_months_from_1982=-1"},
      {R"(,"nonDeductionDepositOwed":10000001)", "invalid_input:non_deduction_deposit_owed=10000001"},
  };
  for (const auto& c : cases) {
    auto r = p.call("retirement_inputs_save", save_inputs(c.members));
    ASSERT_FALSE(r.ok) << c.members;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(p.call("retirement_inputs_get").text(), kEmptyInputs);  // nothing stored
  auto fraction = p.call("retirement_inputs_save", save_inputs(R"(,"creditableMonths":12.5)"));
  ASSERT_FALSE(fraction.ok);
  EXPECT_EQ(fraction.error().rfind("invalid args `args` for command `retirement_inputs_save`: ", 0), 0u);
  ASSERT_TRUE(p.call("retirement_inputs_save", save_inputs(R"(,"category":"firefighter","retirementType":"mra_plus_10")")).ok);
  ASSERT_TRUE(p.call("retirement_inputs_save", save_inputs(R"(,"militaryMonths":1200,"sickLeaveHours":208700)")).ok);
}

TEST(RetirementInputsCommands, NoDatabase) {
  tobrink::testing::IpcHarness h;
  h.app.manage(std::make_shared<db::DbHandle>());
  EXPECT_EQ(h.call("retirement_inputs_get").error(), "db_not_open");
  EXPECT_EQ(h.call("social_security_estimates_get").error(), "db_not_open");
}

class SocialSecurityEstimates : public ::testing::Test {
 protected:
  std::optional<double> mirror() {
    return p.with_conn([](db::Connection& c) {
      auto v = c.query_row("SELECT ss_pia_fra_monthly FROM user_settings WHERE user_id = 1", {},
                           [](const db::Row& r) { return r.get_opt_f64(0); });
      EXPECT_TRUE(v);
      return v ? *v : std::nullopt;
    });
  }
  PayHarness p;
};

TEST_F(SocialSecurityEstimates, SaveGetAndMirror) {
  EXPECT_EQ(p.call("social_security_estimates_get").text(), R"({"piaAt62Dollars":null,"estimateAsOfDate":null})");
  auto saved = p.call("social_security_estimates_save",
                      R"({"args":{"estimates":{"piaAt62Dollars":21000,"estimateAsOfDate":"2025-10-01"}}})");
  ASSERT_TRUE(saved.ok) << saved.error();
  EXPECT_TRUE(saved.value.is_null());
  EXPECT_EQ(p.call("social_security_estimates_get").text(),
            R"({"piaAt62Dollars":21000.0,"estimateAsOfDate":"2025-10-01"})");
  EXPECT_DOUBLE_EQ(*mirror(), 2500.0);

  ASSERT_TRUE(p.call("social_security_estimates_save", R"({"args":{"estimates":{"estimateAsOfDate":"last spring"}}})").ok);
  EXPECT_EQ(p.call("social_security_estimates_get").text(), R"({"piaAt62Dollars":null,"estimateAsOfDate":"last spring"})");
  EXPECT_FALSE(mirror());
  ASSERT_TRUE(p.call("social_security_estimates_save", R"({"args":{"estimates":{"piaAt62Dollars":0}}})").ok);
  EXPECT_EQ(p.call("social_security_estimates_get").text(), R"({"piaAt62Dollars":0.0,"estimateAsOfDate":null})");
  EXPECT_FALSE(mirror());
  ASSERT_TRUE(p.call("social_security_estimates_save", R"({"args":{"estimates":{"piaAt62Dollars":200000}}})").ok);
}

TEST_F(SocialSecurityEstimates, RefusesFiguresOutOfRange) {
  const struct {
    const char* key;
    const char* figure;
    const char* error;
  } cases[] = {
      {"piaAt62Dollars", "200000.01", "invalid_input:pia_at_62_dollars=200000.01_above_cap"},
      {"piaAt62Dollars", "-1", "invalid_input:pia_at_62_dollars=-1"},
      {"piaAt62Dollars", "250000.5", "invalid_input:pia_at_62_dollars=250000.5_above_cap"},
      {"piaAtFraDollars", "200000.01", "invalid_input:pia_at_fra_dollars=200000.01_above_cap"},
      {"piaAtFraDollars", "-1", "invalid_input:pia_at_fra_dollars=-1"},
  };
  for (const auto& c : cases) {
    auto r = p.call("social_security_estimates_save",
                    fmt::format(R"({{"args":{{"estimates":{{"{}":{}}}}}}})", c.key, c.figure));
    ASSERT_FALSE(r.ok) << c.key << " " << c.figure;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(p.call("social_security_estimates_get").text(), R"({"piaAt62Dollars":null,"estimateAsOfDate":null})");
}

// The statement's figure at full retirement age, when entered, is the mirror as it
// stands; without it the figure at 62 gives the mirror. Household 4 (born 1962-10-30,
// full age 67): $1,510 a month at 62 and $2,140 at 67 are 18,120 and 25,680 a year;
// derived, the full-age figure would be 1,510 / 0.7 = $2,157.14.
TEST_F(SocialSecurityEstimates, FullAgeFigureAsEnteredIsTheMirror) {
  p.exec("INSERT INTO user_settings (user_id, birth_date) VALUES (1, '1962-10-30')");
  const struct {
    const char* estimates;
    const char* read_back;
    double mirror;
  } cases[] = {
      {R"({"piaAt62Dollars":18120,"estimateAsOfDate":"2026-05-01","piaAtFraDollars":25680})",
       R"({"piaAt62Dollars":18120.0,"estimateAsOfDate":"2026-05-01","piaAtFraDollars":25680.0})", 2140.0},
      {R"({"piaAt62Dollars":18120,"estimateAsOfDate":"2026-05-01"})",
       R"({"piaAt62Dollars":18120.0,"estimateAsOfDate":"2026-05-01"})", 1510.0 / 0.7},
      {R"({"piaAt62Dollars":18120,"piaAtFraDollars":0})", R"({"piaAt62Dollars":18120.0,"estimateAsOfDate":null,"piaAtFraDollars":0.0})",
       1510.0 / 0.7},
      {R"({"piaAtFraDollars":25680})", R"({"piaAt62Dollars":null,"estimateAsOfDate":null,"piaAtFraDollars":25680.0})",
       2140.0},
      {R"([18120,"2026-05-01",25680])", R"({"piaAt62Dollars":18120.0,"estimateAsOfDate":"2026-05-01","piaAtFraDollars":25680.0})",
       2140.0},
  };
  for (const auto& c : cases) {
    auto saved = p.call("social_security_estimates_save", std::string(R"({"args":{"estimates":)") + c.estimates + "}}");
    ASSERT_TRUE(saved.ok) << c.estimates << ": " << saved.error();
    EXPECT_EQ(p.call("social_security_estimates_get").text(), c.read_back) << c.estimates;
    EXPECT_DOUBLE_EQ(*mirror(), c.mirror) << c.estimates;
  }
}

// A failing mirror must not leave the new estimate stored.
TEST_F(SocialSecurityEstimates, FailedMirrorKeepsTheOldEstimate) {
  ASSERT_TRUE(p.call("social_security_estimates_save", R"({"args":{"estimates":{"piaAt62Dollars":12000}}})").ok);
  p.exec("CREATE TRIGGER block_mirror BEFORE UPDATE ON user_settings BEGIN SELECT RAISE(ABORT, 'blocked'); END");
  auto r = p.call("social_security_estimates_save", R"({"args":{"estimates":{"piaAt62Dollars":21000}}})");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error(), "internal_error");
  EXPECT_EQ(p.call("social_security_estimates_get").text(), R"({"piaAt62Dollars":12000.0,"estimateAsOfDate":null})");
  EXPECT_DOUBLE_EQ(*mirror(), 12000.0 / 12.0 / 0.7);
}

// The benefit at 62 is a smaller share of the full-age amount the later full retirement
// age falls: 5/9 % per month for the first 36 months early, 5/12 % beyond; a January 1
// birthday counts as the year before.
TEST_F(SocialSecurityEstimates, MirrorUsesTheReductionAt62ForTheBirthYear) {
  struct Case {
    const char* birth_date;
    int factor_3600ths;  // share of the full-age benefit at 62, in 1/3600ths
  } cases[] = {
      {"1960-05-10", 2520},  // full age 67: 60 months early, 30 % less
      {"1954-07-15", 2700},  // full age 66: 48 months, 25 % less
      {"1957-03-02", 2610},  // full age 66 and 6 months: 54 months
      {"1960-01-01", 2550},  // counts as 1959, full age 66 and 10 months: 58 months
      {"1961-01-01", 2520},  // counts as 1960
      {"1943-01-01", 2730},  // counts as 1942, full age 65 and 10 months: 46 months
      {"1937-06-30", 2880},  // full age 65: 36 months, 20 % less
  };
  ASSERT_TRUE(p.call("social_security_estimates_get").ok);
  for (const auto& c : cases) {
    p.exec(std::string("INSERT INTO user_settings (user_id, birth_date) VALUES (1, '") + c.birth_date +
           "') ON CONFLICT(user_id) DO UPDATE SET birth_date = excluded.birth_date");
    ASSERT_TRUE(p.call("social_security_estimates_save", R"({"args":{"estimates":{"piaAt62Dollars":21000}}})").ok);
    EXPECT_DOUBLE_EQ(*mirror(), 1750.0 * 3600.0 / c.factor_3600ths) << c.birth_date;
  }
}
