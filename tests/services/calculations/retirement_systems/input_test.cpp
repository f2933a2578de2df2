#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/calculations/retirement_systems/input.hpp"

namespace rs = tobrink::services::calculations::retirement_systems;
namespace json = tobrink::json;

namespace {

std::string input_text(const std::string& employee_extra, const std::string& credit, const std::string& extra = "") {
  return R"({"employee":{"birthDate":"1970-01-15","hireDate":"1995-03-01","separationDate":"2030-01-15")" +
         employee_extra + R"(},"payHistory":[{"from":"2020-01-01","to":"2023-01-01","annualBasicPay":9000000}],)" +
         R"("serviceCredit":)" + credit + R"(,"asOfDate":"2030-01-15")" + extra + "}";
}

const std::string kCredit = R"({"creditableCivilianMonths":360,"unusedSickLeaveHours":100})";

}  // namespace

TEST(RetirementInputRead, MinimalInputTakesTheDefaults) {
  auto in = json::from_text<rs::RetirementInput>(input_text(R"(,"category":"leo")", kCredit));
  ASSERT_TRUE(in) << in.error().message;
  EXPECT_EQ(in->employee.category, rs::SpecialCategory::leo);
  EXPECT_FALSE(in->employee.is_postal_employee);
  EXPECT_EQ(in->service_credit.creditable_civilian_months, 360);
  EXPECT_EQ(in->service_credit.deposited_military_months, 0);
  EXPECT_EQ(in->service_credit.redeposited_refunded_months, 0);
  EXPECT_FALSE(in->survivor_election);
  EXPECT_FALSE(in->retirement_type);
  EXPECT_FALSE(in->annuity_start_date);
  ASSERT_EQ(in->pay_history.size(), 1u);
  EXPECT_EQ(in->pay_history[0].annual_basic_pay, 9000000);
}

TEST(RetirementInputRead, OptionalMembersAndAliases) {
  auto in = json::from_text<rs::RetirementInput>(input_text(
      R"(,"category":"regular","isPostalEmployee":true)", kCredit,
      R"(,"survivorElection":null,"socialSecurity":null,"retirementType":"mra_plus_10","annuityStartDate":"2031-01-01")"));
  ASSERT_TRUE(in) << in.error().message;
  EXPECT_TRUE(in->employee.is_postal_employee);
  EXPECT_FALSE(in->survivor_election);
  EXPECT_FALSE(in->social_security);
  EXPECT_EQ(in->retirement_type, rs::SeparationType::mra_plus10);
  EXPECT_EQ(in->annuity_start_date, "2031-01-01");

  for (const char* type : {"phased", "disability", "mra_plus10_postponed", "mra_plus_10_postponed"}) {
    auto t = json::from_text<rs::RetirementInput>(
        input_text(R"(,"category":"regular")", kCredit, std::string(R"(,"retirementType":")") + type + "\""));
    EXPECT_TRUE(t) << type;
  }
  auto postponed = json::from_text<rs::RetirementInput>(
      input_text(R"(,"category":"regular")", kCredit, R"(,"retirementType":"mra_plus_10_postponed")"));
  EXPECT_EQ(json::to_text(*postponed->retirement_type), R"("mra_plus10_postponed")");

  auto election = json::from_text<rs::SurvivorElection>(R"({"id":"insurable_interest","beneficiaryBirthDate":"1975-01-01"})");
  ASSERT_TRUE(election);
  EXPECT_EQ(election->id, rs::SurvivorElectionType::insurable_interest);
  EXPECT_EQ(election->beneficiary_birth_date, "1975-01-01");

  auto ss = json::from_text<rs::SocialSecurityInput>(R"({"isSsEligible":true,"offsetServiceMonths":264})");
  ASSERT_TRUE(ss);
  EXPECT_EQ(ss->offset_service_months, 264);
  auto ss_array = json::from_text<rs::SocialSecurityInput>(R"([150000,50000,true])");
  ASSERT_TRUE(ss_array);
  EXPECT_FALSE(ss_array->offset_service_months);
}

TEST(RetirementInputRead, Refusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {input_text("", kCredit), "missing field `category`"},
      {input_text(R"(,"category":"LEO")", kCredit),
       "unknown variant `LEO`, expected one of `regular`, `leo`, `firefighter`, `atc`, `nmc`, `cbpo`, `capitol_police`, "
       "`scpd`, `fers_special_other`, `ssud`, `congressional_staff`, `member_of_congress`, "
       "`military_technician_dual_status`, `article_iii_judge`, `bankruptcy_magistrate_judge`"},
      {input_text(R"(,"category":"regular")", R"({"creditableCivilianMonths":1.5,"unusedSickLeaveHours":0})"),
       "invalid type: floating point `1.5`, expected u32"},
      {input_text(R"(,"category":"regular")", R"({"creditableCivilianMonths":4294967296,"unusedSickLeaveHours":0})"),
       "invalid value: integer `4294967296`, expected u32"},
      {input_text(R"(,"category":"regular")", kCredit, R"(,"retirementType":"early")"),
       "unknown variant `early`, expected one of `voluntary_immediate`, `mra_plus10`, `mra_plus10_postponed`, "
       "`deferred`, `dsr`, `vera`, `disability`, `phased`"},
      {R"({"employee":{"birthDate":"a","birthDate":"b"}})", "duplicate field `birthDate`"},
  };
  for (const auto& c : cases) {
    auto in = json::from_text<rs::RetirementInput>(c.text);
    ASSERT_FALSE(in) << c.text;
    EXPECT_EQ(in.error().message, c.message) << c.text;
  }
  auto fraction = json::from_text<rs::PayRecord>(R"({"from":"a","to":"b","annualBasicPay":100.5})");
  EXPECT_FALSE(fraction);
  auto whole = json::from_text<rs::PayRecord>(R"({"from":"a","to":"b","annualBasicPay":10050})");
  EXPECT_TRUE(whole);
}

TEST(RetirementInputRead, NegativeCountsReachTheEngineCheck) {
  auto in = json::from_text<rs::ServiceCreditInput>(R"({"creditableCivilianMonths":-5,"unusedSickLeaveHours":-1})");
  ASSERT_TRUE(in) << in.error().message;
  EXPECT_EQ(in->creditable_civilian_months, -5);
  EXPECT_EQ(in->unused_sick_leave_hours, -1);
}

TEST(RetirementInputRead, AbsentOrNullCreditCountsAreNone) {
  struct Case {
    const char* text;
    const char* error;  // "" when it reads with every optional count 0
  } cases[] = {
      {R"({"creditableCivilianMonths":1,"unusedSickLeaveHours":2})", ""},
      {R"({"creditableCivilianMonths":1,"unusedSickLeaveHours":2,"depositedMilitaryMonths":null,)"
       R"("redepositedRefundedMonths":null})",
       ""},
      {"[1, 2, null, null, null, null, null]", ""},
      {"[1, 2, null, null, null, null]", "invalid length 6, expected struct ServiceCreditInput with 9 elements"},
      {"[1, 2, null, null, null, null, null, null, null]", ""},
      {R"({"creditableCivilianMonths":1,"unusedSickLeaveHours":2,"nonDeductionDepositDue":-5})", ""},
      {R"({"creditableCivilianMonths":1,"unusedSickLeaveHours":2,"undepositedMilitaryMonths":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"creditableCivilianMonths":1,"unusedSickLeaveHours":2,"depositedNonDeductionMonths":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
  };
  for (const auto& c : cases) {
    auto in = json::from_text<rs::ServiceCreditInput>(c.text);
    if (*c.error) {
      ASSERT_FALSE(in) << c.text;
      EXPECT_EQ(in.error().message, c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(in) << c.text << ": " << in.error().message;
    EXPECT_EQ(in->creditable_civilian_months, 1);
    EXPECT_EQ(in->unused_sick_leave_hours, 2);
    for (int64_t v : {in->deposited_military_months, in->undeposited_military_months, in->deposited_non_deduction_months,
                      in->undeposited_non_deduction_months, in->redeposited_refunded_months})
      EXPECT_EQ(v, 0) << c.text;
  }
}

TEST(RetirementInputRead, ArrayForm) {
  auto credit = json::from_text<rs::ServiceCreditInput>("[12, 0, 1, 2, 3, 4, 5]");
  ASSERT_TRUE(credit) << credit.error().message;
  EXPECT_EQ(credit->redeposited_refunded_months, 5);
  auto pay = json::from_text<rs::PayRecord>(R"(["2020-01-01","2021-01-01",5])");
  ASSERT_TRUE(pay);
  EXPECT_EQ(json::to_text(*pay), R"({"from":"2020-01-01","to":"2021-01-01","annualBasicPay":5})");
}
