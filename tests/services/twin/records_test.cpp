// The twin's stored records: component results and traces, the inputs with the TSP
// profile, salary history and enrollment they embed, and the outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/json.hpp"
#include "services/twin/orchestrator.hpp"
#include "services/twin/records.hpp"

using namespace tobrink;
using namespace tobrink::services::twin;
namespace tsp_profile = tobrink::services::tsp_profile;

namespace {

// Parses the text, then fills a fresh T through from_json. Either failure returns its error alone,
// so a half-filled record doesn't reach the test.
template <typename T>
json::Result<T> read(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error());
  T out{};
  if (auto s = from_json(json::Input(*v, json::Origin::text), out); !s) return std::unexpected(s.error());
  return out;
}

// A read that should have failed gives "(read)", which shows up as a plain mismatch against the
// expected message.
std::string err(const auto& result) { return result ? std::string("(read)") : result.error().message; }

constexpr const char* kProfile17 =
    R"([1234.5,"lfund","L2050",0,0,0,0,0,10,50000,"historical_long_term","FERS","1970-01-01",null,12.5,90000,5])";

TEST(TwinComponentRecords, PositionalAndObjectForms) {
  auto r = read<ComponentResult>("[true,500,null,null,[]]");
  ASSERT_TRUE(r) << err(r);
  EXPECT_TRUE(r->available);
  EXPECT_EQ(r->value_cents, 500);
  EXPECT_FALSE(r->calc_trace);
  EXPECT_FALSE(r->methodology_version);
  EXPECT_TRUE(r->missing_inputs.empty());
  // Whichever form was read, the record is written as an object, with the empty trace and version
  // left out and the empty list kept.
  EXPECT_EQ(json::dump(to_json(*r)), R"({"available":true,"valueCents":500,"missingInputs":[]})");

  // A step's array may stop after the description, the rest staying empty, whereas a component
  // result needs all five values, nulls included.
  auto step = read<CalcTraceStep>(R"(["Only a description"])");
  ASSERT_TRUE(step) << err(step);
  EXPECT_EQ(step->description, "Only a description");
  EXPECT_FALSE(step->expression || step->result_cents || step->result_text);

  EXPECT_EQ(err(read<ComponentResult>("[true,500,null,null]")),
            "invalid length 4, expected struct ComponentResult with 5 elements");
  EXPECT_EQ(err(read<ComponentResult>(R"({"available":true,"valueCents":1.5,"missingInputs":[]})")),
            "invalid type: floating point `1.5`, expected i64");
  // The form of the number decides, not its value: 100.0 is whole but still refused for a field of
  // integer cents.
  EXPECT_EQ(err(read<ComponentResult>(R"({"available":true,"valueCents":100.0,"missingInputs":[]})")),
            "invalid type: floating point `100.0`, expected i64");
  // Negative cents and unknown keys are accepted.
  EXPECT_TRUE(read<ComponentResult>(R"({"available":false,"valueCents":-250,"missingInputs":[],"extra":1})"));
  EXPECT_EQ(err(read<CalcTraceInput>(R"({"name":"a","source":"b"})")), "missing field `value`");
  // The key value has to be present, but null is a proper value for it. Leaving the key out is the
  // error above.
  auto null_value = read<CalcTraceInput>(R"({"name":"a","value":null,"source":"b"})");
  ASSERT_TRUE(null_value);
  EXPECT_TRUE(null_value->value.is_null());

  const std::string bad_module =
      R"({"module":"pension.FERS","methodologyVersion":"v","inputs":[],"steps":[],"output":[1,"cents","d"]})";
  // Module names match by exact case, so pension.FERS isn't taken for pension.fers. The message
  // lists the accepted names, and the check after it looks for a second one.
  const std::string message = err(read<CalcTrace>(bad_module));
  EXPECT_TRUE(message.starts_with("unknown variant `pension.FERS`, expected one of `pension.fers`")) << message;
  EXPECT_NE(message.find("`social_security.pia_pv`"), std::string::npos);
}

TEST(TwinComponentRecords, ComponentMapKeepsKindOrder) {
  // The text gives tsp before pension and is written back with pension first, so the output
  // doesn't depend on the order read.
  auto outputs = read_twin_outputs(
      R"({"totalPvCents":3,"components":{"tsp":[true,1,null,null,[]],"pension":[true,2,null,null,[]]},"partial":false,"computedAt":"t"})");
  ASSERT_TRUE(outputs) << err(outputs);
  EXPECT_EQ(write_twin_outputs_json(*outputs),
            R"({"totalPvCents":3,"components":{"pension":{"available":true,"valueCents":2,"missingInputs":[]},)"
            R"("tsp":{"available":true,"valueCents":1,"missingInputs":[]}},"partial":false,"computedAt":"t"})");
  // An unknown component kind fails the whole read, unlike an unknown key within a component,
  // which is ignored.
  EXPECT_FALSE(read_twin_outputs(R"({"totalPvCents":0,"components":{"bogus":[true,1,null,null,[]]},"partial":false,"computedAt":"t"})"));

  MethodologyVersions versions{{TwinComponentKind::pension, "pension_fers@1.0"},
                               {TwinComponentKind::tsp, std::nullopt},
                               {TwinComponentKind::fehb_in_retirement, std::nullopt},
                               {TwinComponentKind::social_security, std::nullopt}};
  // Here a kind without a version is written as null rather than left out, so the map still names
  // it.
  EXPECT_EQ(write_methodology_versions(versions),
            R"({"pension":"pension_fers@1.0","tsp":null,"fehbInRetirement":null,"socialSecurity":null})");
  auto back = read_methodology_versions_text(write_methodology_versions(versions));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, versions);
  // The known key pension doesn't save the map: one unknown key is enough to refuse it.
  EXPECT_FALSE(read_methodology_versions_text(R"({"pension":null,"other":null})"));
}

TEST(TwinComponentRecords, TraceInputValuesWriteSortedAndCanonical) {
  json::Value value = json::Value::object();
  // Members are added with z first so that the sorted output is visible. A whole double keeps its
  // fraction, 65.0 and not 65, and so reads back as a double.
  value.push_member("z", 1e16);
  value.push_member("a", 65.0);
  CalcTraceInput in{"n", value, "s", std::nullopt};
  EXPECT_EQ(json::dump(to_json(in)), R"({"name":"n","value":{"a":65.0,"z":1e16},"source":"s"})");
  // The same input value gives two texts: the plain dump above writes 1e16, the record writer
  // 1e+16. Texts from the two writers therefore can't be compared byte for byte.
  EXPECT_NE(write_twin_outputs_json(TwinOutputs{0, {{TwinComponentKind::pension, ComponentResult{true, 0, "v",
      CalcTrace{CalcTraceModule::pension_fers, "v", {in}, {}, {0, "cents", "d"}, std::nullopt, std::nullopt}, {}}}}, false, "t"})
                .find(R"("value":{"a":65.0,"z":1e+16})"),
            std::string::npos)
      << "the record writers use the canonical double text";
}

TEST(TwinInputRecords, TspProfileForms) {
  // The two missing salary fields at the end take their defaults, gs_derived and 0.
  auto p = read<TwinTspInputs>(std::string(R"({"profile":)") + kProfile17 + "}");
  ASSERT_TRUE(p) << err(p);
  ASSERT_TRUE(p->profile);
  EXPECT_EQ(p->profile->salary_source, tsp_profile::SalarySource::gs_derived);
  EXPECT_EQ(p->profile->manual_salary_dollars, 0);
  EXPECT_EQ(p->profile->selected_l_fund, "L2050");
  EXPECT_EQ(p->profile->current_yos, 12.5);

  std::string sixteen = kProfile17;
  // Cuts from the last comma on, which drops the final 5 and the closing bracket; the bracket is
  // added again below. Sixteen values are too few, and the message names the full 19 although 17
  // are enough.
  sixteen.erase(sixteen.rfind(','));
  EXPECT_EQ(err(read<TwinTspInputs>(R"({"profile":)" + sixteen + "]}")),
            "invalid length 16, expected struct TspProfileDto with 19 elements");

  // The system is given as an object with one key and a null, the other accepted form of an enum
  // value; allocations of 60 and 40 go with the custom mode.
  const std::string object_form =
      R"({"profile":{"currentBalanceDollars":1,"allocationMode":"custom","allocG":60,"allocF":0,"allocC":40,)"
      R"("allocS":0,"allocI":0,"rothPct":0,"priorYearFicaDollars":0,"forwardReturnAssumption":"conservative",)"
      R"("system":{"BRS":null},"birthDateIso":"1970-01-01","retirementDateIso":"2030-01-01","currentYos":1,)"
      R"("annualBasicPayDollars":1,"empPct":5}})";
  auto o = read<TwinTspInputs>(object_form);
  ASSERT_TRUE(o) << err(o);
  // Unknown keys are passed over silently, so a misspelt optional key shows only as an empty
  // field.
  EXPECT_FALSE(o->profile->birth_date) << "birthDateIso is not a key of the profile";
  EXPECT_FALSE(o->profile->retirement_date);
  EXPECT_EQ(o->profile->alloc_g, 60.0);
  EXPECT_EQ(o->profile->system, tsp_profile::TspSystem::brs);

  struct Case {
    std::string text;
    std::string error;
  } refused[] = {
      {R"({"profile":{}})", "missing field `currentBalanceDollars`"},
      {R"({"profile":5})", "invalid type: integer `5`, expected struct TspProfileDto"},
  };
  for (const auto& c : refused) EXPECT_EQ(err(read<TwinTspInputs>(c.text)), c.error) << c.text;
  std::string fers_lower = object_form;
  // The 12 is the length of {"BRS":null}, which is swapped for a plain string. System names are
  // case-sensitive, so fers is refused where FERS is read.
  fers_lower.replace(fers_lower.find(R"({"BRS":null})"), 12, R"("fers")");
  EXPECT_TRUE(err(read<TwinTspInputs>(fers_lower)).starts_with("unknown variant `fers`"));
  // A null profile means no profile, while the empty object above is a profile lacking its
  // required fields.
  EXPECT_FALSE(read<TwinTspInputs>(R"({"profile":null})")->profile);

  // Null salary fields read as the defaults, as absent ones do.
  std::string null_salary = object_form;
  // The last }} closes the profile and then the record, so inserting in front of it adds the keys
  // at the end of the profile.
  null_salary.insert(null_salary.rfind("}}"), R"(,"salarySource":null,"manualSalaryDollars":null)");
  auto defaults = read<TwinTspInputs>(null_salary);
  ASSERT_TRUE(defaults) << err(defaults);
  EXPECT_EQ(defaults->profile->salary_source, tsp_profile::SalarySource::gs_derived);
  EXPECT_EQ(defaults->profile->manual_salary_dollars, 0);
  std::string manual = object_form;
  manual.insert(manual.rfind("}}"), R"(,"salarySource":"manual","manualSalaryDollars":5.5)");
  auto given = read<TwinTspInputs>(manual);
  ASSERT_TRUE(given) << err(given);
  EXPECT_EQ(given->profile->salary_source, tsp_profile::SalarySource::manual);
  EXPECT_EQ(given->profile->manual_salary_dollars, 5.5);
}

TEST(TwinInputRecords, SalaryHistoryEntries) {
  // The first entry is an object with an unknown userId, the second an array of seven values; one
  // list may mix both forms. The end date "current" and a negative salary are read as they stand,
  // without a check on their meaning.
  auto entries = read<TwinInputs>(
      R"({"user":{"id":1,"lifeExpectancyAge":87,"discountRateRealAnnual":0.03,"sickLeaveHours":0,"militaryServiceYearsBought":0},)"
      R"("tsp":{},"socialSecurity":{},"fehb":{},"salaryHistory":[)"
      R"({"id":1,"startDate":"2010-01-01","endDate":"current","annualSalaryCents":-1,"source":"sf50_imported","notes":null,"createdAt":"c","userId":9},)"
      R"([2,"2000-01-01","2009-12-31",5,"migrated",null,"c"]],"asOf":"2026-01-01T00:00:00.000Z"})");
  ASSERT_TRUE(entries) << err(entries);
  ASSERT_EQ(entries->salary_history.size(), 2u);
  EXPECT_EQ(entries->salary_history[0].annual_salary_cents, -1);
  EXPECT_FALSE(entries->salary_history[0].notes);
  EXPECT_EQ(entries->salary_history[1].source, tsp_profile::SalaryHistorySource::migrated);

  std::vector<tsp_profile::SalaryHistoryEntry> out;
  // A null history is an error, not an empty list.
  auto null_history = read_salary_history(json::Value(), out);
  ASSERT_FALSE(null_history);
  EXPECT_EQ(null_history.error().message, "invalid type: null, expected a sequence");
  // The rule for cents holds for ids too: 5.0 is not an integer. The absent notes are no problem,
  // since that field may be empty.
  auto five = json::parse(R"({"id":5.0,"startDate":"a","endDate":"b","annualSalaryCents":1,"source":"migrated","createdAt":"c"})");
  tsp_profile::SalaryHistoryEntry e;
  EXPECT_FALSE(read_salary_history_entry(*five, e));
}

TEST(TwinInputRecords, EnrollmentIsWrittenSelfUnderscoreAndReadBothWays) {
  // The argument is raw JSON, so string cases bring their own quotes and null, numbers and objects
  // can go through the same helper.
  auto code = [](std::string_view text) {
    return read<TwinFehbInputs>(std::string(R"({"currentEnrollmentCode":)") + std::string(text) + "}");
  };
  ASSERT_TRUE(code(R"("self_")"));
  EXPECT_EQ(code(R"("self_")")->current_enrollment_code, FehbEnrollment::self);
  EXPECT_EQ(code(R"("self")")->current_enrollment_code, FehbEnrollment::self);
  EXPECT_EQ(code(R"({"self_and_family":null})")->current_enrollment_code, FehbEnrollment::self_and_family);
  EXPECT_FALSE(code("null")->current_enrollment_code);
  // Refused are a wrong case, a trailing space, a number, a boolean and an object with more than
  // one key. No trimming or case folding takes place.
  for (const char* bad : {R"("Self_")", R"("self_ ")", "1", "true", R"({"self_":null,"x":null})"})
    EXPECT_FALSE(code(bad)) << bad;
  // The message lists the names the writer uses; the accepted spelling self isn't among them.
  EXPECT_EQ(err(code(R"("SELF")")), "unknown variant `SELF`, expected one of `self_`, `self_plus_one`, `self_and_family`");

  TwinFehbInputs f;
  f.current_enrollment_code = FehbEnrollment::self;
  EXPECT_EQ(json::dump(to_json(f)), R"({"currentEnrollmentCode":"self_"})");
  EXPECT_EQ(json::dump(to_json(TwinFehbInputs{})), "{}");
}

TEST(TwinInputRecords, AbsentMembersAreLeftOutAndReadBack) {
  TwinInputs in;
  in.user.id = 7;
  in.as_of = "2026-03-01T12:00:00.000Z";
  const std::string text = write_twin_inputs_json(in);
  // Only the id and the time were set. The age 87, the rate 0.03 and the agency contributions flag
  // are defaults of the records and are written out, while unset optional fields are dropped and
  // an empty list stays as [].
  EXPECT_EQ(text,
            R"({"user":{"id":7,"lifeExpectancyAge":87,"discountRateRealAnnual":0.03,"sickLeaveHours":0.0,)"
            R"("militaryServiceYearsBought":0.0},"tsp":{"agencyContributions":true},"socialSecurity":{},"fehb":{},"salaryHistory":[],)"
            R"("asOf":"2026-03-01T12:00:00.000Z"})");
  auto back = read_twin_inputs(text);
  ASSERT_TRUE(back) << err(back);
  EXPECT_EQ(*back, in);

  // JSON has no NaN, so it is written as null, which the required field then refuses. Inputs
  // holding a NaN can be written but not read back.
  in.user.discount_rate_real_annual = std::nan("");
  const std::string nan_text = write_twin_inputs_json(in);
  EXPECT_NE(nan_text.find(R"("discountRateRealAnnual":null)"), std::string::npos);
  EXPECT_FALSE(read_twin_inputs(nan_text)) << "a required number does not read from null";

  // The user's array is accepted with eleven values, so the read gets as far as the missing asOf.
  EXPECT_EQ(err(read_twin_inputs(R"({"user":[7,null,null,87,0.03,0,0,null,null,null,null],"tsp":{},"socialSecurity":{},"fehb":{},"salaryHistory":[]})")),
            "missing field `asOf`");
  EXPECT_EQ(err(read<TwinFehbInputs>("[]")), "invalid length 0, expected struct TwinFehbInputs with 5 elements");
  // The array form lists every field, the covered and front-line months, then the
  // survivor election, the system override, the Foreign Service box and the service
  // without deductions, which older arrays leave out.
  EXPECT_TRUE(read<TwinUserInputs>("[7,null,null,87,0.03,0,0,null,null,null,null]"));
  // The twelfth value is the survivor election, the first one an older array may lack.
  auto survivor = read<TwinUserInputs>(R"([7,null,null,87,0.03,0,0,null,null,null,null,"full"])");
  ASSERT_TRUE(survivor);
  EXPECT_EQ(survivor->survivor_election, "full");
  EXPECT_TRUE(read<TwinUserInputs>("[7,null,null,87,0.03,0,0,null,null,null,null,null,null,null,19,5,null,2278]"));
  // The 264 is the 20th value and lands in creditable_months. The array below is one value longer
  // and is refused.
  auto typed = read<TwinUserInputs>("[7,null,null,87,0.03,0,0,null,null,null,null,null,null,null,null,null,null,null,null,264]");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->creditable_months, 264);
  EXPECT_FALSE(read<TwinUserInputs>("[7,null,null,87,0.03,0,0,null,null,null,null,null,null,null,null,null,null,null,null,null,null]"));
  // The NaN has to go before the comparison at the end: it wouldn't read back, and a NaN doesn't
  // equal itself.
  in.user.discount_rate_real_annual = 0.03;
  in.user.survivor_election = "partial";
  const std::string elected = write_twin_inputs_json(in);
  EXPECT_NE(elected.find(R"("militaryServiceYearsBought":0.0,"survivorElection":"partial"})"), std::string::npos) << elected;
  // A failed read becomes default inputs, which differ from in by the id and the election, so the
  // test reports a mismatch instead of dereferencing an error.
  EXPECT_EQ(read_twin_inputs(elected).value_or(TwinInputs{}), in);
}

TEST(TwinOutputRecords, TotalsAndPartial) {
  // With no components at all the outputs are not partial: that takes a component that is present
  // but unavailable, as next.
  EXPECT_EQ(write_twin_outputs_json(assemble_twin_outputs({}, "t")),
            R"({"totalPvCents":0,"components":{},"partial":false,"computedAt":"t"})");
  // The 5 of an unavailable component is left out of the total.
  ComponentMap none{{TwinComponentKind::pension, ComponentResult{false, 5, {}, {}, {"x"}}}};
  auto unavailable = assemble_twin_outputs(none, "t");
  EXPECT_EQ(unavailable.total_pv_cents, 0);
  EXPECT_TRUE(unavailable.partial);
  // The sum would be 3 above the largest int64_t plus 1; the total stops at that maximum instead
  // of overflowing.
  ComponentMap big{{TwinComponentKind::pension, ComponentResult{true, std::numeric_limits<int64_t>::max() - 1, {}, {}, {}}},
                   {TwinComponentKind::tsp, ComponentResult{true, 5, {}, {}, {}}}};
  EXPECT_EQ(assemble_twin_outputs(big, "t").total_pv_cents, std::numeric_limits<int64_t>::max());
}

}  // namespace
