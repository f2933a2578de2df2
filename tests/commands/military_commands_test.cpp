/*
 * Sends JSON payloads to the military_retirement commands through the IPC harness and checks the
 * replies and error strings. The general compute command first resolves a retirement system from
 * diemsInput and then needs the input object belonging to that system, while the single-engine
 * commands take their input directly. Shared payload fragments are spliced into both forms, which
 * lets the tests compare the two paths. The longest test covers reservists who have no retired pay
 * yet may still be offered continuation pay.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/ipc.hpp"

using tobrink::testing::IpcHarness;

namespace {

// The month list is empty, yet SingleEngineReplies expects a pay base of 620010 cents for this
// grade and these years.
constexpr const char* kHigh36E7 = R"({"diems":"1990-01-01","grade":"E-7","yearsOfService":20,"high36Months":[]})";
constexpr const char* kBrsE5 =
    R"({"diems":"2019-01-01","grade":"E-5","yearsOfService":10,"high36Months":[],"component":"active","brsTspEmployeePercent":5})";
// The 22 qualifying years clear the 20 that reserve retired pay requires, so this input gets a
// normal reserve result.
constexpr const char* kReserve =
    R"({"diems":"2005-06-01","grade":"E-7","totalRetirementPoints":7200,"qualifyingYears":22,"high36Months":[]})";

class MilitaryCommands : public ::testing::Test {
 protected:
  IpcHarness h;
  // On failure the error is recorded and an empty tag returned, which also fails the caller's
  // comparison without reading a missing value.
  std::string tag_of(const std::string& payload) {
    auto r = h.call("military_retirement_compute", payload);
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value.find("tag")->as_string() : "";
  }
};

// Each payload carries only the input of the system it should resolve to, so a wrong choice would
// end in an error instead of a tag. The first case shows that the reserve component decides the
// tag even with a 2020 DIEMS, while for active members the date decides: 1990 gives high36 and
// 2019 gives brs.
TEST_F(MilitaryCommands, ComputeDispatchesOnTheResolvedSystem) {
  EXPECT_EQ(tag_of(std::string(R"({"args":{"diemsInput":{"diems":"2020-03-01","component":"reserve"},"reserveInput":)") +
                   kReserve + "}}"),
            "reserve");
  EXPECT_EQ(tag_of(std::string(R"({"args":{"diemsInput":{"diems":"1990-01-01","component":"active"},"high36Input":)") +
                   kHigh36E7 + "}}"),
            "high36");
  EXPECT_EQ(tag_of(std::string(R"({"args":{"diemsInput":{"diems":"2019-01-01","component":"active"},"brsInput":)") +
                   kBrsE5 + "}}"),
            "brs");
}

TEST_F(MilitaryCommands, ComputeLeavesOutTheResolverWarnings) {
  auto r = h.call("military_retirement_compute",
                  std::string(R"({"args":{"diemsInput":{"diems":"1990-01-01","component":"active"},"high36Input":)") +
                      kHigh36E7 + "}}");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text().find("redux_not_elected_defaulting_to_high36"), std::string::npos);
  // The same DIEMS and component go to the resolver alone, which does report the warning. This
  // shows that the compute reply drops it, not that the warning was never raised.
  auto resolved = h.call("military_retirement_resolve_system", R"({"args":{"input":{"diems":"1990-01-01","component":"active"}}})");
  ASSERT_TRUE(resolved.ok) << resolved.error();
  EXPECT_NE(resolved.text().find("redux_not_elected_defaulting_to_high36"), std::string::npos);
  EXPECT_EQ(resolved.value.find("systemId")->as_string(), "MILITARY_HIGH_36");
}

// Each case resolves to a system whose own input is absent, and the error must name that field and
// system. An input for another system does not stand in: the 1975 DIEMS supplies brsInput and is
// still asked for finalPayInput. In the second case the opt-in is elected, but with 13 years at
// the end of 2017 the member stays under High-36.
TEST_F(MilitaryCommands, ComputeErrors) {
  const struct { std::string payload; const char* error; } cases[] = {
      {std::string(R"({"args":{"diemsInput":{"diems":"1975-06-01","component":"active"},"brsInput":)") + kBrsE5 + "}}",
       "invalid_input:finalPayInput:required for MILITARY_FINAL_PAY"},
      {std::string(R"({"args":{"diemsInput":{"diems":"2005-01-01","component":"active","brsOptInElected":true,)"
                   R"("yosAt2017EndOfYear":13},"brsInput":)") + kBrsE5 + "}}",
       "invalid_input:high36Input:required for MILITARY_HIGH_36"},
      {R"({"args":{"diemsInput":{"diems":"1990-01-01","component":"active","reduxCbsElected":true}}})",
       "invalid_input:reduxInput:required for MILITARY_REDUX"},
      {R"({"args":{"diemsInput":{"diems":"2019-01-01","component":"active"}}})",
       "invalid_input:brsInput:required for MILITARY_BRS"},
  };
  for (const auto& c : cases) {
    auto r = h.call("military_retirement_compute", c.payload);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), c.error);
  }
  // Without diemsInput the arguments cannot be decoded, so the error takes the "invalid args" form
  // and not the "invalid_input:" form used above.
  auto no_diems = h.call("military_retirement_compute", std::string(R"({"args":{"reserveInput":)") + kReserve + "}}");
  EXPECT_FALSE(no_diems.ok);
  EXPECT_EQ(no_diems.error(),
            "invalid args `args` for command `military_retirement_compute`: missing field `diemsInput`");
}

// A reservist short of 20 qualifying years has no retired pay, but one under BRS inside
// 8 to 12 years of service from the DIEMS is still offered continuation pay: at least 0.5 ×
// the regular-component monthly basic pay of the grade and years (37 U.S.C. § 356(b)),
// from the 2026 table. On 2026-12-21:
// - Guard E-6, DIEMS 2018-01-15, 8 years: 8 completed 2026-01-15, 12 on 2030-01-15, so the
//   window is open; E-6 over 8 is $4,612.80, × 0.5 = $2,306.40.
// - Reserve E-5, DIEMS 2019-06-01, 7 years: 8 not until 2027-06-01; E-5 over 6 is
//   $4,110.00, × 0.5 = $2,055.00.
// - Reserve E-5 opted in, DIEMS 2010-06-01: 12 completed 2022-06-01, closed, no amount.
// - DIEMS 2005-06-01 without the opt-in is not BRS: the refusal alone, as before.
TEST_F(MilitaryCommands, ReservistShortOfTwentyYearsSeesTheContinuationPayOffer) {
  // One row holds both the values spliced into the payload and the reply expected for them.
  const struct Case {
    const char* name;
    const char* component;
    const char* diems;
    bool opted_in;
    const char* grade;
    // Goes into brsInput as yearsOfService and is separate from the qualifying years, as in the
    // opted-in row with 16 and 15.
    int years;
    // Sets qualifyingYears, the point total and the number quoted in the refusal sentence.
    int qualifying;
    bool with_brs_input;
    const char* window;  // nullptr: refused
    const char* from;
    const char* until;
    // An empty value means the amount must be missing from the reply, not zero.
    std::optional<int64_t> cents;
    // Only the start of the warning message is compared, so its later wording is free to change.
    const char* note_start;
  } cases[] = {
      {"guard inside the window", "guard", "2018-01-15", false, "E-6", 8, 8, true, "open", "2026-01-15", "2030-01-15",
       230640, "Continuation Pay may be offered now, as your service sets, until 2030-01-15"},
      {"reserve before 8 years", "reserve", "2019-06-01", false, "E-5", 7, 7, true, "not_yet", "2027-06-01",
       "2031-06-01", 205500, "Continuation Pay may be offered from 2027-06-01"},
      {"opted in, past 12 years", "reserve", "2010-06-01", true, "E-5", 16, 15, true, "closed", "2018-06-01",
       "2022-06-01", std::nullopt, "The Continuation Pay offer window has closed"},
      {"not under BRS", "reserve", "2005-06-01", false, "E-5", 8, 8, true, nullptr, nullptr, nullptr, std::nullopt,
       nullptr},
      {"no BRS input", "guard", "2018-01-15", false, "E-6", 8, 8, false, nullptr, nullptr, nullptr, std::nullopt,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The copies are needed because a raw string literal cannot be joined to a const char* with +.
    const std::string diems = c.diems, grade = c.grade, component = c.component;
    // Points are set at 75 for each qualifying year, so 8 years give 600. The object is left open
    // here so that brsInput can be added before the closing braces.
    std::string payload = R"({"args":{"diemsInput":{"diems":")" + diems + R"(","component":")" + component +
                          R"(","brsOptInElected":)" + (c.opted_in ? "true" : "false") +
                          R"(},"reserveInput":{"diems":")" + diems + R"(","grade":")" + grade +
                          R"(","totalRetirementPoints":)" + std::to_string(c.qualifying * 75) +
                          R"(,"qualifyingYears":)" + std::to_string(c.qualifying) + R"(,"high36Months":[]})";
    // The last row repeats the first guard member without this input and expects a refusal, so the
    // offer depends on brsInput being sent. The asOfDate pins the day on which the window is
    // judged.
    if (c.with_brs_input)
      payload += R"(,"brsInput":{"diems":")" + diems + R"(","grade":")" + grade +
                 R"(","yearsOfService":)" + std::to_string(c.years) + R"(,"high36Months":[],"component":")" +
                 component + R"(","asOfDate":"2026-12-21"})";
    payload += "}}";
    auto r = h.call("military_retirement_compute", payload);
    const std::string refusal = "Reserve/Guard retired pay requires at least 20 qualifying years; member has " +
                                std::to_string(c.qualifying) + ".";
    // With no offer to show, the call fails outright and carries the refusal after an
    // "ineligible:" prefix. There is no result to inspect, so the loop moves on.
    if (!c.window) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error(), "ineligible:" + refusal);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error();
    // The call succeeds with a tag of its own, distinct from "reserve", and the same refusal
    // sentence moves into the result.
    EXPECT_EQ(r.value.find("tag")->as_string(), "reserveIneligible");
    const auto& res = *r.value.find("result");
    EXPECT_EQ(res.find("systemId")->as_string(), "MILITARY_RESERVE");
    EXPECT_EQ(res.find("retiredPayIneligible")->as_string(), refusal);
    // No retired-pay figure is made up for a member who has none.
    EXPECT_EQ(res.find("monthlyGrossRetiredPay"), nullptr);
    EXPECT_EQ(res.find("payBase"), nullptr);
    const auto& offer = *res.find("continuationPayOffer");
    EXPECT_EQ(offer.find("window")->as_string(), c.window);
    // The window runs from 8 to 12 years after the DIEMS: 2018-01-15 gives 2026-01-15 and
    // 2030-01-15.
    EXPECT_EQ(offer.find("from")->as_string(), c.from);
    EXPECT_EQ(offer.find("until")->as_string(), c.until);
    // A closed window still reports its dates but has no amount field.
    const auto* amount = res.find("continuationPayAvailableAt12Yos");
    if (c.cents) {
      ASSERT_NE(amount, nullptr);
      EXPECT_TRUE(amount->as_integer() == *c.cents) << static_cast<int64_t>(amount->as_integer());
    } else {
      EXPECT_EQ(amount, nullptr);
    }
    const auto& warnings = res.find("warnings")->as_array();
    // Exactly one warning is expected, and the check must stop the test here because the first
    // element is read next.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].find("code")->as_string(), "continuation_pay_informational_only");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(warnings[0].find("message")->as_string().rfind(c.note_start, 0), 0u)
        << warnings[0].find("message")->as_string();
  }
}

// The dispatcher must pass an engine's error through unchanged, with no prefix or wrapping of its
// own.
TEST_F(MilitaryCommands, EngineErrorsReadTheSameEverywhere) {
  // Nine years falls in the 8-10 band that the expected error names for E-9.
  const std::string pending = R"({"diems":"1990-01-01","grade":"E-9","yearsOfService":9,"high36Months":[]})";
  auto direct = h.call("military_retirement_compute_redux", R"({"args":{"input":)" + pending + "}}");
  auto dispatched = h.call(
      "military_retirement_compute",
      R"({"args":{"diemsInput":{"diems":"1990-01-01","component":"active","reduxCbsElected":true},"reduxInput":)" +
          pending + "}}");
  EXPECT_EQ(direct.error(), "pending_dod_data:E-9:8-10");
  EXPECT_EQ(dispatched.error(), direct.error());
}

// Calls each engine by its own command and checks money in whole cents.
TEST_F(MilitaryCommands, SingleEngineReplies) {
  auto fp = h.call("military_retirement_compute_final_pay",
                   R"({"args":{"input":{"diems":"1979-06-01","grade":"E-7","yearsOfService":20,"finalMonthBasicPay":700000}}})");
  ASSERT_TRUE(fp.ok) << fp.error();
  // 20 years at 2.5% each is a multiplier of 0.5, so 700000 cents becomes 350000 a month and
  // 4200000 a year. The years go in as 20 and come back as 20.0. Only the text up to the breakdown
  // is compared.
  EXPECT_EQ(fp.text().rfind(R"({"systemId":"MILITARY_FINAL_PAY","diems":"1979-06-01","grade":"E-7","yearsOfService":20.0,)"
                            R"("payBase":700000,"multiplier":0.5,"monthlyGrossRetiredPay":350000,)"
                            R"("annualGrossRetiredPay":4200000,"colaTreatment":"full_cpi","breakdown":[)",
                            0),
            0u)
      << fp.text();
  auto brs = h.call("military_retirement_compute_brs", std::string(R"({"args":{"input":)") + kBrsE5 + "}}");
  ASSERT_TRUE(brs.ok) << brs.error();
  EXPECT_EQ(brs.value.find("continuationPayAvailableAt12Yos")->as_integer(), 1098825);
  auto reserve = h.call("military_retirement_compute_reserve", std::string(R"({"args":{"input":)") + kReserve + "}}");
  ASSERT_TRUE(reserve.ok) << reserve.error();
  EXPECT_EQ(reserve.value.find("systemId")->as_string(), "MILITARY_RESERVE");
  auto h36 = h.call("military_retirement_compute_high_36", std::string(R"({"args":{"input":)") + kHigh36E7 + "}}");
  EXPECT_EQ(h36.value.find("payBase")->as_integer(), 620010);
  // Half a cent is refused, not rounded.
  auto fraction = h.call("military_retirement_compute_final_pay",
                         R"({"args":{"input":{"diems":"1979-06-01","grade":"E-7","yearsOfService":20,"finalMonthBasicPay":7000.5}}})");
  EXPECT_FALSE(fraction.ok);
  // E-10 is not an accepted grade, and the error must mention O-3E, a grade the payload does not
  // contain.
  auto grade = h.call("military_retirement_compute_final_pay",
                      R"({"args":{"input":{"diems":"1979-06-01","grade":"E-10","yearsOfService":20}}})");
  EXPECT_FALSE(grade.ok);
  EXPECT_NE(grade.error().find("O-3E"), std::string::npos) << grade.error();
}

TEST_F(MilitaryCommands, ReservePointsAndReducedAge) {
  auto points = h.call("military_retirement_annual_points",
                       R"({"args":{"input":{"activeDutyDays":20,"inactiveDutyPoints":150,"membershipPoints":15,)"
                       R"("correspondencePoints":0,"retirementYearEnd":"2024-05-31"}}})");
  ASSERT_TRUE(points.ok) << points.error();
  // 130 of the 165 drill and membership points count together (10 U.S.C. § 12733(3)), + 20 days.
  EXPECT_EQ(points.text().rfind(R"({"totalPoints":150,"inactiveCap":130,"totalCap":366,"inactiveCapApplied":true,)"
                                R"("totalCapApplied":false,"warnings":[)",
                                0),
            0u);
  // The cap is taken out of the drill points and membership points stay whole: 130 - 15 leaves 115
  // of the 150.
  EXPECT_NE(points.text().find(R"("breakdown":{"activeDutyDays":20,"inactiveDutyPointsRaw":150,)"
                               R"("inactiveDutyPointsCapped":115,"membershipPoints":15,"correspondencePoints":0}})"),
            std::string::npos);
  // 90 days make one full aggregate, worth 3 months, so the age falls from 60 to 59.75, well above
  // the floor of 50.
  auto age = h.call("military_retirement_reduced_age", R"({"args":{"input":{"activeDutyDaysPost2008":90}}})");
  ASSERT_TRUE(age.ok) << age.error();
  EXPECT_EQ(age.text(), R"({"reducedAge":59.75,"monthsReduced":3,"qualifyingAggregates":1,"floorReached":false,)"
                        R"("breakdown":{"aggregateUnit":90,"monthsPerAggregate":3,"baseAge":60,"floor":50},"warnings":[]})");
  // A negative count is an input error that quotes the value, not a reduction of zero.
  auto negative = h.call("military_retirement_reduced_age", R"({"args":{"input":{"activeDutyDaysPost2008":-100}}})");
  EXPECT_EQ(negative.error(),
            "invalid_input:activeDutyDaysPost2008:days of qualifying active duty must not be negative; got -100");
  auto fractional = h.call("military_retirement_reduced_age", R"({"args":{"input":{"activeDutyDaysPost2008":90.5}}})");
  EXPECT_FALSE(fractional.ok);
  // Here args is a number where an object is expected, so decoding fails and the message names the
  // expected struct.
  const std::string wrong_type = h.call("military_retirement_reduced_age", R"({"args":5})").error();
  EXPECT_NE(wrong_type.find("expected struct ComputeReducedAgeArgs"), std::string::npos) << wrong_type;
}

}  // namespace
