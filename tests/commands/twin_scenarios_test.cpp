// What-if scenario runs over stored snapshots, through the dispatcher.
#include <gtest/gtest.h>

#include <limits>

#include "core/clock.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "services/tsp_profile/profile.hpp"
#include "services/twin/orchestrator.hpp"
#include "services/twin/scenario.hpp"
#include "support/ipc.hpp"

using namespace tobrink;
using tobrink::testing::PayHarness;
namespace tw = services::twin;

namespace {

// Noon UTC on a day of March 2026 plus some minutes, so at(1) is 2026-03-01T12:00:00.000Z, the
// runAt expected below. Distinct minutes give runs a definite order.
core::TimePoint at(int day, int minute = 0) {
  using namespace std::chrono;
  return sys_days(year(2026) / 3 / day) + hours(12) + minutes(minute);
}

// Every test gets a user born in 1970 who plans to retire at 62 with a Social Security amount, and
// one baseline computed from those settings. Scenario runs go against that baseline unless a test
// passes another id.
class TwinScenarios : public ::testing::Test {
 protected:
  TwinScenarios() {
    // The clock must be pinned before twin_recompute, and the settings must be stored before it
    // too, since the baseline is computed from them.
    core::set_fixed_now(at(1));
    p.exec("INSERT INTO user_settings (user_id, birth_date, planned_retirement_age, ss_pia_fra_monthly) VALUES (?1, "
           "'1970-05-01', 62, 2500)",
           {p.user_id});
    baseline = ok("twin_recompute").find("id")->as_string();
  }
  ~TwinScenarios() override { core::set_fixed_now(std::nullopt); }

  // The check is not fatal: a refused command marks the test as failed, but the helper still
  // returns whatever value the reply carries, and the caller goes on with it.
  json::Value ok(const std::string& command, const std::string& payload = "{}") {
    auto r = p.call(command, payload);
    EXPECT_TRUE(r.ok) << command << ": " << r.error();
    return r.value;
  }
  // Overrides are raw JSON placed straight in the payload. An empty `on` selects the fixture's own
  // baseline.
  json::Value run(const std::string& overrides, const std::string& on = "") {
    return ok("twin_scenario_run", R"({"args":{"baselineSnapshotId":")" + (on.empty() ? baseline : on) +
                                       R"(","overrides":)" + overrides + "}}");
  }
  // Returns the ids in the order the command lists them, which the retention test relies on. A
  // reply that is not an array gives an empty list instead of being walked.
  std::vector<std::string> listed(const std::string& payload = "{}") {
    std::vector<std::string> ids;
    const json::Value runs = ok("twin_scenarios_list", payload);
    if (!runs.is_array()) return ids;
    for (const auto& r : runs.as_array()) ids.push_back(r.find("id")->as_string());
    return ids;
  }

  PayHarness p;
  std::string baseline;
};

TEST_F(TwinScenarios, OverridesChangeTheCopyAndAreStoredAsGiven) {
  // The overrides come back in a fixed key order, user before socialSecurity, whatever order was
  // sent. The unknown fehb group is dropped, and an empty user group is kept as {}, whereas the
  // null one further down disappears.
  json::Value r = run(R"({"socialSecurity":{"claimAge":70},"user":{},"fehb":{"x":1}})");
  EXPECT_TRUE(r.find("id")->as_string().starts_with("scn_"));
  EXPECT_EQ(json::dump(*r.find("inputOverrides")), R"({"user":{},"socialSecurity":{"claimAge":70}})");
  const int64_t ss_delta = static_cast<int64_t>(r.find("delta")->find("components")->find("socialSecurity")->as_integer());
  EXPECT_GT(ss_delta, 0) << "claiming at 70 is worth more in this case";
  // Only the claim age changed, so the whole movement in the total must come from the Social
  // Security component.
  EXPECT_EQ(r.find("delta")->find("totalPvCents")->as_integer(), ss_delta);
  EXPECT_EQ(r.find("runAt")->as_string(), "2026-03-01T12:00:00.000Z");

  // This target may be fractional and is stored as 62.5. It is recorded with the run but moves no
  // component, so every delta stays at zero.
  r = run(R"({"tsp":{"glidePathTargetPctEquity":62.5}})");
  EXPECT_EQ(json::dump(*r.find("delta")), R"({"totalPvCents":0,"components":{"pension":0,"tsp":0,"fehbInRetirement":0,"socialSecurity":0}})");
  EXPECT_EQ(json::dump(*r.find("inputOverrides")), R"({"tsp":{"glidePathTargetPctEquity":62.5}})");
  EXPECT_EQ(json::dump(*run(R"({"user":null})").find("inputOverrides")), "{}");

  for (const char* bad : {R"({"baselineSnapshotId":"x","overrides":null})", R"({"baselineSnapshotId":"x"})",
                          R"({"baselineSnapshotId":"x","overrides":{"socialSecurity":{"claimAge":62.5}}})"})
    EXPECT_FALSE(p.call("twin_scenario_run", std::string(R"({"args":)") + bad + "}").ok) << bad;
  // The overrides are empty and valid here, so the refusal can only come from the baseline id.
  EXPECT_EQ(p.call("twin_scenario_run", R"({"args":{"baselineSnapshotId":"twin_none","overrides":{}}})").error(),
            "invalid_input:snapshot_not_found:baseline");
}

// A run with nothing changed values the TSP as its baseline did: a CSRS member's
// snapshot, read back, must not gain the FERS agency contributions.
TEST_F(TwinScenarios, ARunWithNoChangeKeepsTheBaselinesTsp) {
  p.exec("INSERT INTO user_tsp_profile (user_id, balance_c_cents, allocation_c, last_updated) VALUES (?1, 4100000000, "
         "1.0, '2026-02-01 10:00:00')",
         {p.user_id});
  // Pay and a contribution are set so that TSP contributions matter to the value; an agency share
  // wrongly added on read-back would then show up as a non-zero delta.
  p.exec("UPDATE user_settings SET gs_grade = 'GS-13', gs_step = 10, locality_pay = 'RUS', gs_step_anchor_date = "
         "'2020-01-01', tsp_contribution = 5 WHERE user_id = ?1",
         {p.user_id});
  for (const char* system : {"CSRS", "CSRS_OFFSET", "FERS"}) {
    SCOPED_TRACE(system);
    // The upsert replaces the system on the user's single row, so the second and third passes do
    // not collide with the first.
    p.exec("INSERT INTO retirement_inputs (user_id, system_override) VALUES (?1, ?2) ON CONFLICT (user_id) DO UPDATE "
           "SET system_override = excluded.system_override",
           {p.user_id, system});
    // The minute is the length of the name: 12:04 for CSRS and FERS, 12:11 for CSRS_OFFSET. The
    // order of these times does not matter, because each pass runs against the id its own
    // recompute returned.
    core::set_fixed_now(at(2, std::string_view(system).size()));
    const std::string id = ok("twin_recompute").find("id")->as_string();
    const json::Value r = run("{}", id);
    EXPECT_EQ(json::dump(*r.find("delta")),
              R"({"totalPvCents":0,"components":{"pension":0,"tsp":0,"fehbInRetirement":0,"socialSecurity":0}})");
  }
}

TEST_F(TwinScenarios, KeepsFiveAndTheOneJustRun) {
  std::vector<std::string> ids;
  // Six runs at 12:01 to 12:06, one more than is kept. The list is newest first, so the 12:06 run
  // leads it and the 12:01 run is gone.
  for (int i = 0; i < 6; ++i) {
    core::set_fixed_now(at(1, i + 1));
    ids.push_back(run("{}").find("id")->as_string());
  }
  const auto five = listed();
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five.front(), ids.back());
  EXPECT_EQ(std::find(five.begin(), five.end(), ids.front()), five.end()) << "the oldest went";

  // At 12:00 the new run is older than all five stored ones. Pruning by time alone would delete it
  // at once and leave the caller with an id that no longer exists, so the run just made must be
  // spared and another one dropped.
  core::set_fixed_now(at(1, 0));  // the clock set back behind all five
  const std::string back = run("{}").find("id")->as_string();
  const auto after = listed();
  ASSERT_EQ(after.size(), 5u);
  EXPECT_NE(std::find(after.begin(), after.end(), back), after.end()) << "the run just answered is kept";

  // A limit of 0 is raised to 1 instead of giving an empty list. A limit of 100 returns the five
  // that exist, and null arguments count as no limit given.
  EXPECT_EQ(listed(R"({"args":{"limit":0}})").size(), 1u);
  EXPECT_EQ(listed(R"({"args":{"limit":100}})").size(), 5u);
  EXPECT_EQ(listed(R"({"args":null})").size(), 5u);
}

TEST_F(TwinScenarios, DeleteAndBaselineOwnership) {
  const std::string id = run("{}").find("id")->as_string();
  // Deleting is repeatable: the first call answers true, the second finds nothing and answers
  // false without an error.
  EXPECT_EQ(json::dump(ok("twin_scenario_delete", R"({"args":{"id":")" + id + R"("}})")), "true");
  EXPECT_EQ(json::dump(ok("twin_scenario_delete", R"({"args":{"id":")" + id + R"("}})")), "false");

  p.exec("INSERT INTO users (email, password) VALUES ('other@tobrink.invalid', '')");
  // Copies the baseline under a new id for the user just added, so the row is valid in every
  // respect except its owner. Running on it must give the same error as an id that does not exist.
  p.exec("INSERT INTO twin_snapshots (id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, "
         "methodology_versions_json, trigger_kind, computation_duration_ms) SELECT 'twin_other', "
         "(SELECT MAX(id) FROM users), snapshot_at, input_hash, inputs_json, outputs_json, methodology_versions_json, "
         "trigger_kind, computation_duration_ms FROM twin_snapshots WHERE id = ?1",
         {baseline});
  EXPECT_EQ(p.call("twin_scenario_run", R"({"args":{"baselineSnapshotId":"twin_other","overrides":{}}})").error(),
            "invalid_input:snapshot_not_found:baseline");

  // The earlier run was deleted above, so a new one is needed to show that it goes when its
  // baseline does.
  run("{}");
  ASSERT_EQ(listed().size(), 1u);
  ok("twin_snapshot_delete", R"({"args":{"id":")" + baseline + R"("}})");
  EXPECT_TRUE(listed().empty()) << "deleting the baseline removes its runs";
}

TEST_F(TwinScenarios, DamagedRunsFailTheList) {
  run("{}");
  // The stored text is still valid JSON but has no components. One such row makes the whole list
  // fail; it is not skipped or filled in with zeros.
  p.exec("UPDATE twin_scenario_runs SET delta_json = '{\"totalPvCents\":0}' WHERE user_id = ?1", {p.user_id});
  EXPECT_EQ(p.call("twin_scenarios_list").error(), "internal_error");
}

TEST(TwinScenarioRun, DeltasSaturateAndMissingKindsCountZero) {
  tw::TwinSnapshot baseline;
  baseline.id = "twin_b";
  baseline.inputs.user.dob = "1980-01-01";
  baseline.inputs.user.planned_retirement_age = 62;
  baseline.inputs.as_of = "2026-03-01T00:00:00.000Z";
  baseline.inputs.tsp.current_balance_cents = 1'000'000;
  // With the baseline at the lowest 64-bit value, scenario minus baseline is x + 2^63, which is
  // past the maximum for any x of zero or more. The delta must stop at the maximum, since overflow
  // of a signed integer is undefined behaviour in C++.
  baseline.outputs.components[tw::TwinComponentKind::tsp] =
      tw::ComponentResult{true, std::numeric_limits<int64_t>::min(), {}, {}, {}};
  baseline.outputs.total_pv_cents = std::numeric_limits<int64_t>::min();
  const tw::TwinScenarioRun r = tw::run_twin_scenario(baseline, {}, 1, "2026-03-02T00:00:00.000Z");
  EXPECT_EQ(r.delta.components.tsp, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(r.delta.total_pv_cents, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(r.delta.components.pension, 0) << "unavailable on both sides";
  EXPECT_EQ(r.scenario_outputs.computed_at, "2026-03-02T00:00:00.000Z");
  tw::ScenarioInputOverrides o;
  o.user = tw::ScenarioUserOverrides{70, std::nullopt, std::nullopt};
  // With no planned age in the baseline, the override must still supply one and not be treated as
  // an adjustment to a value that is absent.
  baseline.inputs.user.planned_retirement_age.reset();
  EXPECT_EQ(tw::apply_scenario_overrides(baseline.inputs, o).user.planned_retirement_age, 70);
}

// Enrolled in FEHB since 2023 and planning to leave at 59 in mid-2027: the five years are
// not met, so FEHB in retirement is worth nothing. Asking what retiring at 62 gives must
// count the five years to that later day, and retiring earlier can lose them.
TEST(TwinScenarioRun, ARetirementAgeOverrideCountsTheFiveYearRuleToTheNewDate) {
  tw::TwinInputs in;
  in.user.dob = "1968-03-20";
  in.user.planned_retirement_age = 59;
  in.tsp.profile = services::tsp_profile::default_tsp_profile();
  in.tsp.profile->retirement_date = "2027-06-30";
  in.fehb.enrollment_start = "2023-01-01";
  in.fehb.five_year_rule_eligible_at_retirement = false;
  // Captures `in` by reference, so the edits made to it further down are seen by the later calls.
  // Only the age is overridden; the returned flag is the one recomputed for the new date.
  auto with_age = [&](std::optional<int32_t> age) {
    tw::ScenarioInputOverrides o;
    o.user = tw::ScenarioUserOverrides{age, std::nullopt, std::nullopt};
    return tw::apply_scenario_overrides(in, o).fehb.five_year_rule_eligible_at_retirement;
  };
  // The retirement date moves by the difference in ages: 62 is three years after 59, so 2027-06-30
  // becomes 2030-06-30. Five years from 2023-01-01 end on 2028-01-01, and the new date is compared
  // with that.
  const struct {
    std::optional<int32_t> age;
    std::optional<bool> eligible;
  } cases[] = {
      {62, true},            // 2030-06-30, past 2028-01-01
      {60, true},            // 2028-06-30
      {59, false},           // the baseline's own date
      {std::nullopt, false}, // no age override: the baseline's flag
  };
  for (const auto& c : cases) EXPECT_EQ(with_age(c.age), c.eligible) << (c.age ? *c.age : -1);

  // Eligible at 62 with coverage since 2026: retiring at 59 in 2027 loses it.
  in.user.planned_retirement_age = 62;
  in.tsp.profile->retirement_date = "2030-06-30";
  // Five years from this start end on 2030-01-01. That is before the planned 2030-06-30, so the
  // baseline qualifies, but retiring three years earlier falls on 2027-06-30 and does not.
  in.fehb.enrollment_start = "2025-01-01";
  in.fehb.five_year_rule_eligible_at_retirement = true;
  EXPECT_EQ(with_age(59), false);
  // A baseline without an enrollment start keeps what it was given.
  in.fehb.enrollment_start.reset();
  EXPECT_EQ(with_age(59), true);

  // The run values FEHB with the new flag: worth something at 62, where the baseline had 0.
  tw::TwinSnapshot baseline;
  baseline.id = "twin_b";
  baseline.inputs = in;
  // By now `in` describes the later case, with no enrollment start and the flag set, so the age,
  // date, start and flag are all put back to the first case.
  baseline.inputs.user.planned_retirement_age = 59;
  baseline.inputs.tsp.profile->retirement_date = "2027-06-30";
  baseline.inputs.fehb.enrollment_start = "2023-01-01";
  baseline.inputs.fehb.five_year_rule_eligible_at_retirement = false;
  baseline.inputs.fehb.current_biweekly_premium_cents = 45766;
  baseline.inputs.as_of = "2026-12-17T00:00:00.000Z";
  // The baseline is valued by the component functions themselves instead of by hand, so the delta
  // compares two results computed the same way. It must be done after every input above is set.
  baseline.outputs = tw::assemble_twin_outputs(tw::compute_twin_components(baseline.inputs), "2026-12-17T00:00:00.000Z");
  // Stops the test unless the baseline is worth exactly 0, because only then does a positive delta
  // show that the new flag reached the valuation.
  ASSERT_EQ(baseline.outputs.components.at(tw::TwinComponentKind::fehb_in_retirement).value_cents, 0);
  tw::ScenarioInputOverrides at62;
  at62.user = tw::ScenarioUserOverrides{62, std::nullopt, std::nullopt};
  const tw::TwinScenarioRun r = tw::run_twin_scenario(baseline, at62, 1, "2026-12-17T00:00:01.000Z");
  EXPECT_GT(r.delta.components.fehb_in_retirement, 0);
}

}  // namespace
