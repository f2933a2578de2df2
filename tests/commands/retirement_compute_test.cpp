#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "db/db_handle.hpp"
#include "support/ipc.hpp"

using tobrink::testing::IpcHarness;
namespace json = tobrink::json;

namespace {

// Born 1960-01-15, separating 2022-01-15 (age 62) after 30 years, paid $100,000.
std::string input(const std::string& hire, const std::string& category, int months = 360,
                  const std::string& extra = "") {
  return R"({"employee":{"birthDate":"1960-01-15","hireDate":")" + hire + R"(","separationDate":"2022-01-15",)"
         R"("category":")" + category + R"("},"payHistory":[{"from":"2019-01-01","to":"2022-01-01","annualBasicPay":10000000}],)"
         R"("serviceCredit":{"creditableCivilianMonths":)" + std::to_string(months) +
         R"(,"unusedSickLeaveHours":0},"asOfDate":"2022-01-01")" + extra + "}";
}

std::string args(const std::string& in, const std::string& extra = "") {
  return R"({"args":{"input":)" + in + extra + "}}";
}

const json::Value& field_of(const json::Value& v, std::string_view key) {
  static const json::Value missing;
  const json::Value* found = v.find(key);
  EXPECT_NE(found, nullptr) << key;
  return found ? *found : missing;
}

std::vector<std::string> warning_codes(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& w : field_of(v, "warnings").as_array()) out.push_back(field_of(w, "code").as_string());
  return out;
}

}  // namespace

TEST(RetirementComputeCommand, DispatchesBySystemAndCategory) {
  struct Case {
    const char* name;
    std::string payload;
    const char* system;
    const char* first_formula_label;  // start of the first formula step's label, or null
    std::vector<std::string> last_codes;
  } cases[] = {
      {"2015 regular", args(input("2015-03-01", "regular")), "FERS_FRAE", "1.", {}},
      {"2015 capitol police", args(input("2015-03-01", "capitol_police")), "FERS", "Covered service at 1.7%",
       {"mandatory_separation", "past_mandatory_separation"}},  // 62 is past the end of the month of 57
      {"2015 member of congress", args(input("2015-03-01", "member_of_congress")), "FERS_FRAE", "1.",
       {"system_resolver_note"}},
      {"1980 scpd", args(input("1980-03-01", "scpd")), "CSRS", "1.5%",
       {"system_resolver_note", "system_resolver_note"}},
      // A CSRS Offset officer keeps the special formula and is reported (and offset) as CSRS Offset;
      // formerly reported as CSRS.
      {"pre-1984 leo with a break", args(input("1980-03-01", "leo"), R"(,"breaks":[{"start":"1985-01-01","end":"1987-01-01"}])"),
       "CSRS_OFFSET", "CSRS LEO at 2.5%", {}},
      {"fsps override", args(input("1995-03-01", "regular"), R"(,"systemOverride":"FSPS")"), "FSPS", "FSPS service", {}},
      {"foreign service 2016", args(input("2016-03-01", "regular"), R"(,"foreignService":true)"), "FSPS_FRAE",
       "FSPS service", {"system_resolver_note"}},
      {"fsrds override", args(input("1980-03-01", "regular"), R"(,"systemOverride":"FSRDS")"), "FSRDS", nullptr,
       {"fsrds_legacy_routes_to_state_gtm"}},
  };
  IpcHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = h.call("retirement_compute", c.payload);
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(field_of(r.value, "system").as_string(), c.system);
    if (c.first_formula_label) {
      std::string label;
      for (const auto& s : field_of(r.value, "breakdown").as_array())
        if (field_of(s, "kind").as_string() == "formula_tier" || field_of(s, "kind").as_string() == "formula_enhanced") {
          label = field_of(s, "label").as_string();
          break;
        }
      EXPECT_EQ(label.rfind(c.first_formula_label, 0), 0u) << label;
    }
    const auto codes = warning_codes(r.value);
    ASSERT_GE(codes.size(), c.last_codes.size());
    EXPECT_EQ(std::vector<std::string>(codes.end() - c.last_codes.size(), codes.end()), c.last_codes);
  }
}

// The reply's earliest eligible day is the resolved system's own rule, with the service
// moved from the stated 30 years at separation.
TEST(RetirementComputeCommand, EarliestEligibleDateOfTheResolvedSystem) {
  struct Case {
    const char* name;
    std::string payload;
    const char* earliest;  // null: none
  } cases[] = {
      // Age 60 with 20 years; 30 years come only at 62.
      {"CSRS", args(input("1980-03-01", "regular")), "2020-01-15"},
      // Born 1960: MRA 56, reached with 24 years.
      {"FERS", args(input("2015-03-01", "regular")), "2016-01-15"},
      {"FSRDS", args(input("1980-03-01", "regular"), R"(,"systemOverride":"FSRDS")"), nullptr},
  };
  IpcHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = h.call("retirement_compute", c.payload);
    ASSERT_TRUE(r.ok) << r.error();
    const json::Value& earliest = field_of(r.value, "earliestEligibleDate");
    if (c.earliest) {
      EXPECT_EQ(earliest.as_string(), c.earliest);
    } else {
      EXPECT_TRUE(earliest.is_null());
    }
  }
}

TEST(RetirementComputeCommand, ResolverWarningsCarryTheirCitation) {
  IpcHarness h;
  auto r = h.call("retirement_compute", args(input("1980-03-01", "scpd")));
  ASSERT_TRUE(r.ok) << r.error();
  const auto& w = field_of(r.value, "warnings").as_array();
  const auto& category = w[w.size() - 2];
  EXPECT_EQ(field_of(field_of(category, "citation"), "statute").as_string(), "5 U.S.C. § 8412(d); 2 U.S.C. § 1946 (Capitol Police)");
  EXPECT_TRUE(field_of(w.back(), "citation").is_null());
  EXPECT_EQ(field_of(w.back(), "message").as_string(), "CSRS suggestion based on hire date alone; verify break-in-service history with HR.");
}

TEST(RetirementComputeCommand, Pre1987YearsDecideInterimHires) {
  IpcHarness h;
  auto interim = h.call("retirement_compute", args(input("1985-03-01", "regular"), R"(,"pre1987CreditableYears":6)"));
  ASSERT_TRUE(interim.ok) << interim.error();
  EXPECT_EQ(field_of(interim.value, "system").as_string(), "CSRS_OFFSET");
  auto moved = h.call("retirement_compute", args(input("1985-03-01", "regular"), R"(,"pre1987CreditableYears":2)"));
  ASSERT_TRUE(moved.ok) << moved.error();
  EXPECT_EQ(field_of(moved.value, "system").as_string(), "FERS");
}

TEST(RetirementComputeCommand, EngineErrorsDropResolverNotesAndNegativesAreRefused) {
  IpcHarness h;
  struct Case {
    const char* command;
    std::string payload;
    const char* error;
  } cases[] = {
      {"retirement_compute", args(input("1980-03-01", "scpd", -5)),
       "invalid_input:serviceCredit.creditableCivilianMonths must not be negative; got -5"},
      {"retirement_compute", args(input("2015-03-01", "leo"), R"(,"coveredServiceMonths":-1)"),
       "invalid_input:coveredServiceMonths must not be negative; got -1"},
      {"retirement_compute_fers_special", args(input("2015-03-01", "atc"), R"(,"atcFrontlineMonths":-12)"),
       "invalid_input:atcFrontlineMonths must not be negative; got -12"},
      {"retirement_compute_fsps", args(input("1995-03-01", "regular"), R"(,"systemId":"FSPS","foreignServiceYears":-2)"),
       "invalid_input:foreignServiceYears must not be negative; got -2"},
      {"retirement_compute_fsrds", args(input("1980-03-01", "regular", -1)),
       "invalid_input:serviceCredit.creditableCivilianMonths must not be negative; got -1"},
      {"retirement_compute_fsrds_offset", args(input("1980-03-01", "regular", -1)),
       "invalid_input:serviceCredit.creditableCivilianMonths must not be negative; got -1"},
      {"retirement_compute_csrs", args(input("1980-03-01", "regular", -2)),
       "invalid_input:serviceCredit.creditableCivilianMonths must not be negative; got -2"},
      {"retirement_compute_csrs_offset", args(input("1980-03-01", "regular", -3)),
       "invalid_input:serviceCredit.creditableCivilianMonths must not be negative; got -3"},
      {"retirement_compute_fsps", args(input("1995-03-01", "regular"), R"(,"systemId":"FERS")"),
       "invalid_input:unknown FSPS tier FERS"},
      {"retirement_compute_fsps", args(input("1995-03-01", "regular"), R"(,"systemId":"fsps")"),
       "invalid_input:unknown FSPS tier fsps"},
      {"retirement_compute_fers_special", args(input("2015-03-01", "regular")),
       "invalid_input:FERS Special engine called with non-special category Regular"},
      {"retirement_compute_csrs_special", args(input("1980-03-01", "scpd")),
       "invalid_input:CSRS Special engine called with non-special category Scpd (Capitol Police / SCPD are FERS-only "
       "— no CSRS analog)"},
  };
  for (const auto& c : cases) {
    auto r = h.call(c.command, c.payload);
    ASSERT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(RetirementComputeCommand, SingleEngineCommands) {
  IpcHarness h;
  struct Case {
    const char* command;
    std::string payload;
    const char* system;
  } cases[] = {
      {"retirement_compute_csrs", args(input("1980-03-01", "regular")), "CSRS"},
      {"retirement_compute_csrs_offset", args(input("1980-03-01", "regular")), "CSRS_OFFSET"},
      {"retirement_compute_csrs_special", args(input("1980-03-01", "leo"), R"(,"coveredServiceMonths":300)"), "CSRS"},
      {"retirement_compute_fers_special", args(input("2015-03-01", "atc"), R"(,"atcFrontlineMonths":100)"), "FERS"},
      {"retirement_compute_fsps", args(input("1995-03-01", "regular"), R"(,"systemId":"FSPS_RAE")"), "FSPS_RAE"},
      {"retirement_compute_fsrds", args(input("1980-03-01", "regular")), "FSRDS"},
      {"retirement_compute_fsrds_offset", args(input("1980-03-01", "regular")), "FSRDS_OFFSET"},
  };
  for (const auto& c : cases) {
    auto r = h.call(c.command, c.payload);
    ASSERT_TRUE(r.ok) << c.command << ": " << r.error();
    EXPECT_EQ(field_of(r.value, "system").as_string(), c.system) << c.command;
  }
  auto missing = h.call("retirement_compute_csrs", R"({"args":{}})");
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error(), "invalid args `args` for command `retirement_compute_csrs`: missing field `input`");
}

TEST(RetirementComputeCommand, AnnuitySupplement) {
  IpcHarness h;
  h.app.manage(std::make_shared<tobrink::db::DbHandle>());  // registered with it; never opened
  auto r = h.call("retirement_compute_annuity_supplement",
                  R"({"args":{"retirementAge":60,"yearsOfService":20,"mraYears":57,"retirementType":"voluntary_immediate","ssPiaAt62Dollars":24000}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(field_of(field_of(r.value, "amount"), "annualCents").as_number(), 1200000.0);
  auto special = h.call("retirement_compute_annuity_supplement",
                        R"({"args":[50,20,57,"voluntary_immediate",null,"leo"]})");
  ASSERT_TRUE(special.ok) << special.error();
  EXPECT_TRUE(field_of(special.value, "eligible").as_bool());
  auto foreign = h.call("retirement_compute_annuity_supplement",
                        R"({"args":{"retirementAge":51,"yearsOfService":25,"mraYears":57,"retirementType":"voluntary_immediate","ssPiaAt62Dollars":24000,"system":"FSPS"}})");
  ASSERT_TRUE(foreign.ok) << foreign.error();
  EXPECT_EQ(field_of(field_of(foreign.value, "amount"), "annualCents").as_number(), 1500000.0);
  auto civilian = h.call("retirement_compute_annuity_supplement",
                         R"({"args":{"retirementAge":57,"yearsOfService":34,"civilianYearsOfService":30,"mraYears":57,"retirementType":"voluntary_immediate","ssPiaAt62Dollars":24000}})");
  ASSERT_TRUE(civilian.ok) << civilian.error();
  EXPECT_EQ(field_of(field_of(civilian.value, "amount"), "annualCents").as_number(), 1800000.0);
  const std::pair<const char*, const char*> refused[] = {
      {R"({"args":{"retirementAge":-1,"yearsOfService":20,"mraYears":57,"retirementType":"dsr"}})",
       "invalid_input:retirementAge -1 is out of range"},
      {R"({"args":{"retirementAge":57,"yearsOfService":20,"mraYears":57,"retirementType":"mra_plus10"}})",
       "invalid_input:retirementType mra_plus10 not supported by annuity supplement"},
  };
  for (const auto& [payload, error] : refused) {
    auto e = h.call("retirement_compute_annuity_supplement", payload);
    ASSERT_FALSE(e.ok);
    EXPECT_EQ(e.error(), error);
  }
}

// The flags and the category that have a default read null as absent (also in the array
// form); another type is still refused.
TEST(RetirementComputeCommand, NullFlagsAndCategoryReadAsTheirDefaults) {
  IpcHarness h;
  h.app.manage(std::make_shared<tobrink::db::DbHandle>());
  const std::string supplement =
      R"("retirementAge":60,"yearsOfService":20,"mraYears":57,"retirementType":"voluntary_immediate")";
  const std::string ten_nulls = ",null,null,null,null,null,null,null,null,null,null";
  struct Case {
    const char* command;
    std::string with_nulls;
    std::string without;
  } cases[] = {
      {"retirement_compute",
       args(input("1980-03-01", "regular"), R"(,"breaks":null,"foreignService":null,"disabilityDetermined":null)"),
       args(input("1980-03-01", "regular"))},
      {"retirement_compute", R"({"args":[)" + input("2015-03-01", "regular") + ten_nulls + "]}",
       args(input("2015-03-01", "regular"))},
      {"retirement_compute_fsps",
       args(input("1995-03-01", "regular"), R"(,"systemId":"FSPS","disabilityDetermined":null)"),
       args(input("1995-03-01", "regular"), R"(,"systemId":"FSPS")")},
      {"retirement_compute_annuity_supplement", R"({"args":{)" + supplement + R"(,"category":null}})",
       R"({"args":{)" + supplement + "}}"},
  };
  for (const auto& c : cases) {
    auto nulls = h.call(c.command, c.with_nulls);
    auto absent = h.call(c.command, c.without);
    ASSERT_TRUE(nulls.ok) << c.command << ": " << nulls.error();
    ASSERT_TRUE(absent.ok) << c.command << ": " << absent.error();
    EXPECT_EQ(nulls.text(), absent.text()) << c.with_nulls;
  }

  struct Refusal {
    const char* command;
    std::string payload;
    const char* error;
  } refused[] = {
      {"retirement_compute", args(input("1980-03-01", "regular"), R"(,"foreignService":1)"),
       "invalid args `args` for command `retirement_compute`: invalid type: integer `1`, expected a boolean"},
      {"retirement_compute_fsps",
       args(input("1995-03-01", "regular"), R"(,"systemId":"FSPS","disabilityDetermined":"no")"),
       R"(invalid args `args` for command `retirement_compute_fsps`: invalid type: string "no", expected a boolean)"},
  };
  for (const auto& c : refused) EXPECT_EQ(h.call(c.command, c.payload).error(), c.error) << c.payload;
}
