// The FEHB enrollment-area commands and the table behind them.
#include <gtest/gtest.h>

#include <algorithm>

#include "services/fehb_areas/enrollment_areas.hpp"
#include "services/tsp_profile/pay_test_db.hpp"

using namespace tobrink;
namespace areas = services::fehb_areas;

namespace {

// Folds reply and error into one string, so a table of cases can hold either. The ERR prefix keeps
// an error from passing as a reply.
std::string call(tobrink::testing::IpcHarness& h, const char* command, const std::string& payload = "{}") {
  auto r = h.call(command, payload);
  return r.ok ? r.text() : "ERR " + r.error();
}

}  // namespace

TEST(FehbAreas, Table) {
  // The 56 areas exclude the nationwide choice, which has its own plan list. The selectable list
  // further down therefore has 57 entries.
  const auto& t = areas::enrollment_area_table();
  EXPECT_EQ(t.areas.size(), 56u);
  EXPECT_EQ(t.nationwide_plans.size(), 12u);
  for (const auto& a : t.areas) {
    EXPECT_EQ(a.state_code.size(), 2u);
    EXPECT_TRUE(std::is_sorted(a.plan_codes.begin(), a.plan_codes.end())) << a.state_code;
  }
  // The lookup expects a code that is already normalized: lower case is found and upper case is
  // not. The word nationwide is not an area of the table.
  EXPECT_TRUE(areas::is_known_enrollment_area("va"));
  EXPECT_FALSE(areas::is_known_enrollment_area("VA"));
  EXPECT_FALSE(areas::is_known_enrollment_area("nationwide"));
  // Normalizing is not limited to ASCII: the no-break space is trimmed and the accented capital is
  // lowered.
  EXPECT_EQ(areas::normalize_area_code("\u00A0 \u00C9Z\t"), "\u00E9z");
}

TEST(FehbAreas, Resolution) {
  tobrink::testing::IpcHarness h;
  // Starts with an escaped quote because it continues a JSON string in which the rejected input is
  // quoted.
  const std::string no_match = "\\\" did not match any enrollment area; showing nationwide plans only.";
  // An override is tried first, and a wrong one ends in the default without trying the duty
  // station, as zz with tx shows. A blank override counts as absent. The word nationwide is valid
  // only as an override, and a rejected value is quoted untrimmed. In the array form the duty
  // station comes first.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"userOverride":" VA ","dutyStationState":"tx"})", R"({"areaCode":"va","confidence":"high","source":"user_override"})"},
      {R"({"userOverride":"NaTioNwide"})", R"({"areaCode":"nationwide","confidence":"high","source":"user_override"})"},
      {R"({"userOverride":"zz","dutyStationState":"tx"})",
       R"({"areaCode":"nationwide","confidence":"low","source":"default","fallbackReason":"Override \"zz)" + no_match + "\"}"},
      {R"({"userOverride":"   ","dutyStationState":"Tx"})", R"({"areaCode":"tx","confidence":"high","source":"sf50_state"})"},
      {R"({"dutyStationState":"nationwide"})",
       R"({"areaCode":"nationwide","confidence":"low","source":"default","fallbackReason":"Duty station state \"nationwide)" +
           no_match + "\"}"},
      {R"({"dutyStationState":" Texas "})",
       R"({"areaCode":"nationwide","confidence":"low","source":"default","fallbackReason":"Duty station state \" Texas )" +
           no_match + "\"}"},
      {R"({"userOverride":null,"dutyStationState":null})",
       R"({"areaCode":"nationwide","confidence":"low","source":"default","fallbackReason":"No enrollment area set; showing )"
       R"(nationwide plans only. Set your FEHB enrollment area in Settings to compare plans offered in your state."})"},
      {R"(["va",null])", R"({"areaCode":"va","confidence":"high","source":"sf50_state"})"},
  };
  for (const auto& [args, reply] : cases)
    EXPECT_EQ(call(h, "calendar_fehb_resolve_enrollment_area", R"({"args":)" + args + "}"), reply) << args;
  EXPECT_NE(call(h, "calendar_fehb_resolve_enrollment_area", "{}").find("missing required key args"), std::string::npos);
}

TEST(FehbAreas, SelectableListWorksWithoutDatabase) {
  // This harness has no database opened, so the list must come from the built-in table.
  tobrink::testing::IpcHarness h;
  auto r = h.call("calendar_fehb_list_selectable_areas");
  ASSERT_TRUE(r.ok) << r.error();
  ASSERT_EQ(r.value.size(), 57u);
  EXPECT_EQ(json::dump(r.value.as_array()[0]), R"({"code":"nationwide","displayName":"Nationwide plans only"})");
  EXPECT_EQ(json::dump(r.value.as_array()[1]), R"({"code":"al","displayName":"Alabama"})");
}

TEST(FehbAreas, PlansAndAvailability) {
  tobrink::testing::PayHarness p;
  auto plans = [&](const char* code) {
    auto r = p.call("calendar_fehb_find_plans_by_state", std::string(R"({"args":{"stateCode":")") + code + "\"}}");
    EXPECT_TRUE(r.ok) << r.error();
    return r.value;
  };
  const json::Value pr = plans("PR");
  // One plan more than the 12 nationwide ones. The upper-case code is accepted here, and the reply
  // is not sorted by plan code, since 73-016 precedes 71-004.
  ASSERT_EQ(pr.size(), 13u);
  EXPECT_EQ(pr.as_array()[0].as_string(), "73-016");
  EXPECT_EQ(pr.as_array()[1].as_string(), "71-004");
  EXPECT_EQ(plans("ca").size(), 24u);
  // Unknown, empty and nationwide codes all fall back to the nationwide plans and give no error.
  EXPECT_EQ(plans("xx").size(), 12u);
  EXPECT_EQ(plans("").size(), 12u);
  EXPECT_EQ(plans("nationwide").size(), 12u);

  const std::pair<const char*, const char*> available[] = {
      {"72-004", "true"}, {"73-937", "true"}, {"73-999", "false"}, {" 73-828", "false"}};
  for (const auto& [code, reply] : available)
    EXPECT_EQ(p.call("calendar_fehb_is_plan_available_somewhere", std::string(R"({"args":{"planCode":")") + code + "\"}}")
                  .text(),
              reply)
        << code;
}
