// Every stored twin text with each member present, byte for byte: the inputs' digest
// keys snapshot reuse, so a writer that reorders, drops or respells a member would
// leave every existing user with snapshots that no longer match.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/twin/canonical_json.hpp"
#include "services/twin/drift.hpp"
#include "services/twin/monte_carlo/simulator.hpp"
#include "services/twin/records.hpp"
#include "services/twin/scenario.hpp"
#include "services/twin/snapshot.hpp"

using namespace tobrink;
using namespace tobrink::services::twin;
namespace tsp_profile = tobrink::services::tsp_profile;

namespace {

// Fills a TwinInputs in which both the input text and its digest are pinned, and which the
// snapshot test stores again. Changing one value here therefore changes kInputsText, the digest
// and the expected snapshot text together.
TwinInputs stored_texts_inputs() {
  TwinInputs in;
  // The braces fill the members by position, in the same order as the keys appear in the text.
  // Swapping two neighbours of the same type, such as ages 62 and 90, would still compile but put
  // each value under the other's key.
  in.user = {7, "1970-02-03", 62, 90, 0.025, 120.5, 2.0, "regular", "2001-04-05", 240, 12, "full", "fers", true};
  tsp_profile::TspProfileDto p;
  // The profile holds dollars (1234.5) while the balance set further down holds cents (123450).
  // They are separate members written under separate keys, so neither is derived from the other.
  p.current_balance_dollars = 1234.5;
  p.allocation_mode = tsp_profile::AllocationMode::custom;
  p.selected_l_fund = "L2050";
  // Only the G and C shares are set, 10 + 90 = 100. The funds left at their defaults are still
  // written, as 0.0, and the whole number 10 comes out as 10.0 because the shares are floating
  // point.
  p.alloc_g = 10;
  p.alloc_c = 90;
  p.birth_date = "1970-02-03";
  p.salary_source = tsp_profile::SalarySource::manual;
  p.manual_salary_dollars = 91000;
  // The list stops before the last member, so agencyContributions keeps its default and the text
  // shows it as true. A changed default would change the stored text even though this line stays
  // the same.
  in.tsp = {p, 123450, "2026-01-01", std::vector<int64_t>{9000000, 9270000}};
  in.social_security = {250000, "2025-12-01", 67};
  // The enrollment value self is written as "self_", with the underscore, so the stored spelling
  // differs from the enumerator's name.
  in.fehb = {"105", FehbEnrollment::self, 15000, false, "2020-01-01"};
  // The two rows differ in source and in notes: "n" is written as a string, and the absent note as
  // an explicit null rather than being left out.
  in.salary_history = {{1, "2010-01-01", "current", 9000000, tsp_profile::SalaryHistorySource::sf50_imported, "n", "c"},
                       {2, "2000-01-01", "2009-12-31", 5000000, tsp_profile::SalaryHistorySource::migrated, std::nullopt, "d"}};
  in.as_of = "2026-03-01T12:00:00.000Z";
  return in;
}

// Fills outputs with one available and one unavailable component. Kinds that are not in the map
// get no key in the written components, unlike the methodology versions of a snapshot.
TwinOutputs stored_texts_outputs() {
  json::Value value = json::Value::object();
  // These values pin number spelling: 65.0 keeps its fraction, 1e16 becomes 1e+16, and the integer
  // 62 in the trace below stays without a point.
  value.push_member("a", 65.0);
  value.push_member("z", 1e16);
  // The second input has no provenance reference and the second step has only a description. In a
  // trace such absent members are dropped from the text, whereas an absent salary note is written
  // as null.
  CalcTrace trace{CalcTraceModule::pension_fers_special,
                  "pension_fers@1.0",
                  {{"high3", value, "settings", "ref-1"}, {"age", json::Value(62), "user", std::nullopt}},
                  {{"Net annual", "a * b", 123456, "x"}, {"Only text", std::nullopt, std::nullopt, std::nullopt}},
                  {123456, "cents", "net"},
                  true,
                  "notes"};
  TwinOutputs out;
  // The total is deliberately unrelated to the single available value of 900, so the text can only
  // match if the writer copies the total instead of adding up components.
  out.total_pv_cents = 987654321;
  // The available part carries a version and a trace, and its empty list of missing inputs is
  // still written as []. The unavailable part has neither, so both keys disappear and "pia" is
  // listed instead.
  out.components = {{TwinComponentKind::pension, ComponentResult{true, 900, "pension_fers@1.0", trace, {}}},
                    {TwinComponentKind::social_security, ComponentResult{false, 0, std::nullopt, std::nullopt, {"pia"}}}};
  out.partial = true;
  out.computed_at = "2026-03-01T12:00:01.000Z";
  return out;
}

// The raw literals are cut at a fixed width, often inside a word or number, and the compiler joins
// them with nothing between. Whitespace added at a cut would become part of the expected text.
constexpr const char* kInputsText =
      R"({"user":{"id":7,"dob":"1970-02-03","plannedRetirementAge":62,"lifeExpectancyAge":90,"discountRateRealAnnual":0)"
      R"(.025,"sickLeaveHours":120.5,"militaryServiceYearsBought":2.0,"fersCategory":"regular","fersStartDate":"2001-04)"
      R"(-05","coveredServiceMonths":240,"atcFrontlineMonths":12,"survivorElection":"full","systemOverride":"fers","for)"
      R"(eignService":true},"tsp":{"profile":{"currentBalanceDollars":1234.5,"allocationMode":"custom","selectedLFund":)"
      R"("L2050","allocG":10.0,"allocF":0.0,"allocC":90.0,"allocS":0.0,"allocI":0.0,"rothPct":0.0,"priorYearFicaDollars)"
      R"(":0.0,"forwardReturnAssumption":"historical_long_term","system":"FERS","birthDate":"1970-02-03","retirementDat)"
      R"(e":null,"currentYos":0.0,"annualBasicPayDollars":0.0,"empPct":5.0,"salarySource":"manual","manualSalaryDollars)"
      R"(":91000.0},"currentBalanceCents":123450,"balanceAsOf":"2026-01-01","salaryScheduleCents":[9000000,9270000],"agen)"
      R"(cyContributions":true},"s)"
      R"(ocialSecurity":{"piaFraMonthlyCents":250000,"piaAsOf":"2025-12-01","claimAge":67},"fehb":{"currentPlanCode":"1)"
      R"(05","currentEnrollmentCode":"self_","currentBiweeklyPremiumCents":15000,"fiveYearRuleEligibleAtRetirement":fal)"
      R"(se,"enrollmentStart":"2020-01-01"},"salaryHistory":[{"id":1,"startDate":"2010-01-01","endDate":"current","annu)"
      R"(alSalaryCents":9000000,"source":"sf50_imported","notes":"n","createdAt":"c"},{"id":2,"startDate":"2000-01-01",)"
      R"("endDate":"2009-12-31","annualSalaryCents":5000000,"source":"migrated","notes":null,"createdAt":"d"}],"asOf":")"
      R"(2026-03-01T12:00:00.000Z"})";
constexpr const char* kOutputsText =
      R"({"totalPvCents":987654321,"components":{"pension":{"available":true,"valueCents":900,"calcTrace":{"module":"pe)"
      R"(nsion.fers_special","methodologyVersion":"pension_fers@1.0","inputs":[{"name":"high3","value":{"a":65.0,"z":1e)"
      R"(+16},"source":"settings","provenanceRef":"ref-1"},{"name":"age","value":62,"source":"user"}],"steps":[{"descri)"
      R"(ption":"Net annual","expression":"a * b","resultCents":123456,"resultText":"x"},{"description":"Only text"}],")"
      R"(output":{"valueCents":123456,"unit":"cents","description":"net"},"reducedFidelity":true,"notes":"notes"},"meth)"
      R"(odologyVersion":"pension_fers@1.0","missingInputs":[]},"socialSecurity":{"available":false,"valueCents":0,"mis)"
      R"(singInputs":["pia"]}},"partial":true,"computedAt":"2026-03-01T12:00:01.000Z"})";

TEST(TwinStoredTexts, InputsAndTheirDigest) {
  const TwinInputs in = stored_texts_inputs();
  EXPECT_EQ(write_twin_inputs_json(in), kInputsText);
  // The digest is computed from the value tree and not from the written text, so it needs its own
  // check: the text could match while the canonical form had changed.
  EXPECT_EQ(canonical_json_digest(twin_inputs_value(in)), "88305f00b99e6c1721d8bfbe04ce935a39e324489a8e73f45465e50e90379e83");
  auto back = read_twin_inputs(kInputsText);
  // ASSERT leaves the test here on a read failure, before the result is dereferenced below.
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, in);
}

TEST(TwinStoredTexts, OutputsSnapshotsAndScenarioRuns) {
  const TwinOutputs out = stored_texts_outputs();
  EXPECT_EQ(write_twin_outputs_json(out), kOutputsText);
  auto back = read_twin_outputs(kOutputsText);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, out);

  TwinSnapshot s;
  s.id = "snap_1";
  s.user_id = 7;
  s.snapshot_at = "a";
  s.input_hash = "h";
  s.inputs = stored_texts_inputs();
  s.outputs = out;
  // The versions are derived from the components: the pension yields its version, social security
  // has none, and the two kinds not in the map also come out as null, so four keys are expected.
  s.methodology_versions = methodology_versions_of(out.components);
  s.trigger_kind = TwinTriggerKind::event;
  s.triggered_by = "sf50";
  s.computation_duration_ms = 12;
  s.partial = true;
  s.created_at = "b";
  // The inputs and outputs are expected inside the snapshot byte for byte as when written alone,
  // so the same constants are spliced in.
  EXPECT_EQ(write_twin_snapshot_json(s),
            std::string(R"({"id":"snap_1","userId":7,"snapshotAt":"a","inputHash":"h","inputs":)") + kInputsText +
                R"(,"outputs":)" + kOutputsText +
                R"(,"methodologyVersions":{"pension":"pension_fers@1.0","tsp":null,"fehbInRetirement":null,)"
                R"("socialSecurity":null},"triggerKind":"event","triggeredBy":"sf50","computationDurationMs":12,)"
                R"("partial":true,"createdAt":"b"})");

  const ScenarioInputOverrides full{ScenarioUserOverrides{63, 91, 0.02}, ScenarioTspOverrides{5000, 60.0},
                                    ScenarioSocialSecurityOverrides{200000, 70}};
  // Four different values with mixed signs show up a swapped key. They add up to -2, not -5, so
  // the total must be carried as given.
  const ScenarioDelta delta{-5, {1, -2, 3, -4}};
  // The middle case separates two kinds of absence: the tsp group is nullopt and has no key, while
  // the social security group is present but empty and is written as {}. The first case must stay
  // first, because the scenario run below reuses its text.
  struct Case {
    ScenarioInputOverrides overrides;
    const char* text;
  } cases[] = {
      {full,
       R"({"user":{"plannedRetirementAge":63,"lifeExpectancyAge":91,"discountRateRealAnnual":0.02},)"
       R"("tsp":{"currentBalanceCents":5000,"glidePathTargetPctEquity":60.0},)"
       R"("socialSecurity":{"piaMonthlyCents":200000,"claimAge":70}})"},
      {{ScenarioUserOverrides{std::nullopt, 91, std::nullopt}, std::nullopt, ScenarioSocialSecurityOverrides{}},
       R"({"user":{"lifeExpectancyAge":91},"socialSecurity":{}})"},
      {{}, "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_twin_json(to_json(c.overrides)), c.text);
    // Reading back must keep an empty group present; folding {} into nullopt would make this
    // comparison fail.
    EXPECT_EQ(json::from_text<ScenarioInputOverrides>(c.text).value(), c.overrides) << c.text;
  }
  const char* delta_text =
      R"({"totalPvCents":-5,"components":{"pension":1,"tsp":-2,"fehbInRetirement":3,"socialSecurity":-4}})";
  EXPECT_EQ(dump_twin_json(to_json(delta)), delta_text);
  EXPECT_EQ(json::from_text<ScenarioDelta>(delta_text).value(), delta);

  const TwinScenarioRun run{"scn_1", 7, "snap_1", full, out, out, delta, "2026-03-02T00:00:00.000Z"};
  EXPECT_EQ(dump_twin_json(to_json(run)),
            std::string(R"({"id":"scn_1","userId":7,"baselineSnapshotId":"snap_1","inputOverrides":)") +
                cases[0].text + R"(,"baselineOutputs":)" + kOutputsText + R"(,"scenarioOutputs":)" + kOutputsText +
                R"(,"delta":)" + delta_text + R"(,"runAt":"2026-03-02T00:00:00.000Z"})");
}

TEST(TwinStoredTexts, MonteCarloRunsAndDriftThresholds) {
  // The bin counts add up to 8 against 1000 simulations, since only the form is checked here, not
  // the statistics.
  const monte_carlo::MonteCarloDistribution d{10, 50, 90, 55, 7, {{1, 2, 3}, {2, 4, 5}}, 1000, "tsp_monte_carlo_gbm@1.0"};
  const char* d_text =
      R"({"p10":10,"p50":50,"p90":90,"mean":55,"stddev":7,"histogram":[{"binStartCents":1,"binEndCents":2,"count":3},)"
      R"({"binStartCents":2,"binEndCents":4,"count":5}],"nSimulations":1000,"methodologyVersion":"tsp_monte_carlo_gbm@1.0"})";
  EXPECT_EQ(dump_twin_json(to_json(d)), d_text);
  EXPECT_EQ(json::from_text<monte_carlo::MonteCarloDistribution>(d_text).value(), d);

  const DriftThresholds t{4.5, 30000, 12.0, 9};
  const char* t_text = R"({"totalPvPct":4.5,"fersAnnuityDropCents":30000,"tspGlidePathPct":12.0,"fehbFiveYearRuleRiskMonths":9})";
  EXPECT_EQ(dump_twin_json(to_json(t)), t_text);
  EXPECT_EQ(json::from_text<DriftThresholds>(t_text).value(), t);
}

}  // namespace
