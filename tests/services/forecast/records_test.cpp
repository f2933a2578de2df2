/*
 * Pins the JSON contract of the forecast and scenario records: which keys are required, which
 * forms are accepted, the exact refusal messages, and the exact text written back. Records go
 * through json::from_text and json::to_text, while federal metadata and stored modification lists
 * use their own helper functions. The constants below are fragments that inputs_json joins into
 * one full document, and refusal turns a read into a string that can be compared. Round trips
 * compare whole strings, so a change in key order, number format or null handling fails here.
 */
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/forecast/inputs.hpp"
#include "services/forecast/scenario.hpp"
#include "services/recurrence/inflow_transaction.hpp"

using namespace tobrink;
namespace fc = tobrink::services::forecast;

namespace {

// Written in exactly the form the writer produces: unset optionals of the income appear as null,
// while the nested metadata lists only the keys that are set. The first round trip compares text,
// so reordering keys here would break it.
const char* kIncome =
    R"({"id":"inc_1","userId":1,"name":"Pay","sourceType":"federal_salary","cadence":"biweekly",)"
    R"("cadenceCustomDays":null,"expectedNetCents":250000,"expectedGrossCents":null,"nextExpectedDate":"2026-01-02",)"
    R"("accountId":"acct-1","federalMetadata":{"grade":12,"step":3,"colaExpectedJanuary":true},"enabled":true,)"
    R"("createdAt":"2026-01-01T00:00:00.000Z","updatedAt":"2026-01-01T00:00:00.000Z"})";
const char* kBill =
    R"({"id":"bill_1","name":"Rent","cadenceDays":30,"expectedAmountCents":180000,"anchorDate":"2026-01-01","enabled":true})";
const char* kEvent =
    R"({"id":"pe_1","userId":1,"name":"Car","kind":"outflow","amountCents":900000,"expectedDate":"2026-05-01",)"
    R"("category":null,"notes":null,"realizedTransactionId":null,"createdAt":"2026-01-01T00:00:00.000Z",)"
    R"("updatedAt":"2026-01-01T00:00:00.000Z"})";
const char* kSpend =
    R"({"category":"Groceries","p25Cents":40000,"p50Cents":50000,"p75Cents":70000,"monthsOfHistory":6,"lowConfidence":false})";
const char* kGoal = R"({"goalId":"g1","name":"Fund","monthlyCents":10000})";

// The tail lands after the goalContributions array and before the closing brace, so a tail that
// isn't empty has to start with its own comma. Passing an empty tail leaves out colaPercent, which
// the refusal test uses to get a missing field.
std::string inputs_json(const std::string& tail) {
  return std::string(R"({"asOf":"2026-01-15","horizonMonths":12,"startingBalanceCents":-250,"incomes":[)") + kIncome +
         R"(],"bills":[)" + kBill + R"(],"plannedEvents":[)" + kEvent + R"(],"variableSpending":[)" + kSpend +
         R"(],"goalContributions":[)" + kGoal + "]" + tail + "}";
}

// A successful read yields the marker "(read)". Tests can therefore match an exact message with
// EXPECT_EQ, or use EXPECT_NE against the marker to require a refusal without fixing its wording.
template <typename T>
std::string refusal(const std::string& text) {
  auto r = json::from_text<T>(text);
  return r ? std::string("(read)") : r.error().message;
}

}  // namespace

TEST(ForecastRecords, InputsRoundTripAllTwelveKeysInOrder) {
  const std::string full = inputs_json(
      R"(,"threshold":{"kind":"absolute","absoluteCents":50000},"thresholdResolvedCents":50000,"colaPercent":2.5,)"
      R"("currentMonthActuals":{"inflowsCents":100,"outflowsCents":200})");
  auto in = json::from_text<fc::ForecastInputs>(full);
  ASSERT_TRUE(in) << in.error().message;
  // Comparing text instead of records also checks key order and spelling, and that the threshold
  // omits the keys it was not given.
  EXPECT_EQ(json::to_text(*in), full);
  EXPECT_EQ(in->incomes.at(0).federal_metadata->grade, 12);

  // The three optional keys absent: written back as null.
  auto bare = json::from_text<fc::ForecastInputs>(inputs_json(R"(,"colaPercent":0)"));
  // colaPercent is the one key of the tail that must be there; the other three may be left out.
  ASSERT_TRUE(bare) << bare.error().message;
  auto written = json::to_value(*bare);
  // Collects the keys in the order the object yields them, so the comparison checks position as
  // well as presence.
  std::vector<std::string> keys;
  for (const auto& [k, v] : written.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"asOf", "horizonMonths", "startingBalanceCents", "incomes", "bills",
                                            "plannedEvents", "variableSpending", "goalContributions", "threshold",
                                            "thresholdResolvedCents", "colaPercent", "currentMonthActuals"}));
  // The keys stay in the output with a null value, so a consumer finds all twelve whether or not
  // they were supplied.
  EXPECT_TRUE(written.find("threshold")->is_null());
  EXPECT_TRUE(written.find("thresholdResolvedCents")->is_null());
  EXPECT_TRUE(written.find("currentMonthActuals")->is_null());

  // The array form of the twelve values reads the same.
  auto array = json::from_text<fc::ForecastInputs>(std::string(R"(["2026-01-15",12,-250,[)") + kIncome + "],[" +
                                                   kBill + "],[" + kEvent + "],[" + kSpend + "],[" + kGoal +
                                                   "],null,null,0,null]");
  ASSERT_TRUE(array) << array.error().message;
  // Comparing against the keyed record proves that each position maps to the same field. Both
  // texts use 0 for the cola value and leave the three optionals unset, so equality is exact.
  EXPECT_EQ(*array, *bare);
}

TEST(ForecastRecords, StrictReadingRefusals) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The message names only the innermost field, without a path: a gap inside currentMonthActuals
  // reports just outflowsCents. A repeated key is an error, not a case of the last value winning.
  const Case cases[] = {
      {inputs_json(""), "missing field `colaPercent`"},
      {inputs_json(R"(,"colaPercent":0,"currentMonthActuals":{"inflowsCents":1})"), "missing field `outflowsCents`"},
      {inputs_json(R"(,"colaPercent":0,"colaPercent":1)"), "duplicate field `colaPercent`"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<fc::ForecastInputs>(c.text), c.want) << c.text;

  // Replaces the first match only. The from text must occur in the document, because find would
  // otherwise return npos and replace would throw out_of_range.
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string ok = inputs_json(R"(,"colaPercent":0)");
  // A whole number written as 12.0 still counts as floating point and is refused for an integer
  // field.
  EXPECT_EQ(refusal<fc::ForecastInputs>(with(ok, R"("horizonMonths":12)", R"("horizonMonths":12.0)")),
            "invalid type: floating point `12.0`, expected i32");
  EXPECT_NE(refusal<fc::ForecastInputs>(with(ok, R"("startingBalanceCents":-250)", R"("startingBalanceCents":1.5)")),
            "(read)");
  // This hits the bill and not the income: in kIncome the enabled flag is followed by a comma, so
  // the pattern with a closing brace first matches in kBill.
  EXPECT_EQ(refusal<fc::ForecastInputs>(with(ok, R"(,"enabled":true})", "}")), "missing field `enabled`");
  EXPECT_EQ(refusal<fc::ForecastInputs>(with(ok, R"("cadence":"biweekly")", R"("cadence":"weekly")")),
            "unknown variant `weekly`, expected one of `biweekly`, `monthly`, `semi_monthly`, `quarterly`, "
            "`annual`, `custom`");
  // Duplicate detection reaches into the metadata nested in an income, two levels below the top
  // record.
  EXPECT_EQ(refusal<fc::ForecastInputs>(with(ok, R"("grade":12,)", R"("grade":12,"grade":13,)")),
            "duplicate field `grade`");
  // Only ForecastInputs has an array form among these records.
  EXPECT_NE(refusal<fc::ForecastBill>(R"(["b","Rent",30,1,"2026-01-01",true])"), "(read)");
}

TEST(ForecastRecords, FederalMetadataWritesOnlyWhatIsSet) {
  // Unlike the income record, which writes null for unset fields, metadata drops them, so a
  // default value becomes an empty object.
  EXPECT_EQ(fc::federal_metadata_to_json({}), "{}");
  // The January flag is set to false on purpose: it must still be written, since a field is kept
  // for being set and not for being true.
  fc::FederalMetadata m{.pay_plan = "GS", .grade = 12, .next_step_increase_date = "2026-03-10",
                        .cola_expected_january = false};
  EXPECT_EQ(fc::federal_metadata_to_json(m),
            R"({"payPlan":"GS","grade":12,"nextStepIncreaseDate":"2026-03-10","colaExpectedJanuary":false})");
  // Surrounding blanks and unknown keys are tolerated, and an explicit null reads the same as an
  // absent key.
  EXPECT_EQ(fc::federal_metadata_from_text(R"(  {"grade":12,"extra":1,"step":null} )"), (fc::FederalMetadata{.grade = 12}));
  // The positional form takes seven values, with null holding the place of an unset field.
  EXPECT_EQ(fc::federal_metadata_from_text(R"(["GS",12,null,null,null,null,true])"),
            (fc::FederalMetadata{.pay_plan = "GS", .grade = 12, .cola_expected_january = true}));
  // Each of these yields no metadata at all instead of a partial record: text that isn't JSON, a
  // repeated key, trailing characters after the object, a fractional grade, and a bare null.
  for (const char* bad : {"not json", R"({"grade":1,"grade":2})", R"({"grade":1} x)", R"({"grade":1.5})", "null"})
    EXPECT_FALSE(fc::federal_metadata_from_text(bad)) << bad;
}

TEST(ForecastRecords, ArgumentRecords) {
  // The exclude flag is absent here and reads as false, while a null category reads as unset.
  auto txn = json::from_text<fc::VariableTxnLike>(R"({"id":"t","date":"2026-01-01","amountCents":5,"category":null})");
  ASSERT_TRUE(txn);
  EXPECT_FALSE(txn->exclude_from_variable);
  EXPECT_FALSE(txn->category);
  EXPECT_NE(refusal<fc::VariableTxnLike>(R"({"id":"t","date":"d","amountCents":5,"excludeFromVariable":null})"), "(read)");

  auto opts = json::from_text<fc::VariableSpendingOptions>(R"({"asOfYear":2026,"asOfMonthZero":0})");
  ASSERT_TRUE(opts);
  EXPECT_TRUE(opts->excluded_categories.empty());
  EXPECT_FALSE(opts->trailing_months);
  // The same text without excludedCategories was read just above with an empty list, so the null
  // alone causes this refusal: absent means the default, null does not.
  EXPECT_NE(refusal<fc::VariableSpendingOptions>(R"({"asOfYear":2026,"asOfMonthZero":0,"excludedCategories":null})"),
            "(read)");

  // The count is unsigned, so the negative value is rejected while reading and no detection code
  // ever receives it.
  EXPECT_EQ(refusal<fc::DetectIncomeOptions>(R"({"minOccurrences":-1})"),
            "invalid value: integer `-1`, expected u64");
  EXPECT_NE(refusal<fc::DetectIncomeSuggestionsArgs>(R"({"minOccurrences":-1})"), "(read)");
  auto drift = json::from_text<fc::CheckBiweeklyDriftArgs>(R"({"anchorIso":"2026-01-02","projectedDates":[],"maxDriftDays":null})");
  ASSERT_TRUE(drift);
  // The null given for maxDriftDays falls back to 3, in contrast to excludedCategories, where null
  // is refused.
  EXPECT_EQ(drift->max_drift_days, 3);

  // This record uses snake_case keys, unlike the forecast records. The camelCase amountCents is
  // not recognised, so the field counts as missing.
  EXPECT_EQ(refusal<services::recurrence::InflowTransactionLike>(
                R"({"id":"t","date":"2026-01-01","amountCents":-5,"accountId":"a"})"),
            "missing field `amount_cents`");
  auto inflow = json::from_text<services::recurrence::InflowTransactionLike>(
      R"({"id":"t","date":"2026-01-01","amount_cents":-5,"merchant_name":"ACME","account_id":"a"})");
  ASSERT_TRUE(inflow);
  EXPECT_EQ(inflow->merchant_name, "ACME");

  // Only some fields are set, so the expected text also pins the defaults: a fixed amount class,
  // zero amounts, empty dates, no dominant account and other_salary as source.
  fc::IncomeStreamSuggestion s{.normalized_merchant = "acme", .display_name = "ACME",
                               .cadence = services::recurrence::RecurrenceCadence::semi_monthly,
                               .occurrence_count = 4, .confidence = 0.75, .transaction_ids = {"a"}};
  const std::string text = json::to_text(s);
  EXPECT_EQ(text, R"({"normalizedMerchant":"acme","displayName":"ACME","cadence":"semi_monthly","amountClass":"fixed",)"
                  R"("meanNetCents":0,"stdevNetCents":0,"modalIntervalDays":0,"occurrenceCount":4,"mostRecentDate":"",)"
                  R"("nextExpectedDate":"","confidence":0.75,"transactionIds":["a"],"dominantAccountId":null,)"
                  R"("sourceType":"other_salary"})");
  EXPECT_EQ(json::from_text<fc::IncomeStreamSuggestion>(text), s);
}

TEST(ForecastRecords, ThresholdReadsAnyCombinationAndWritesWhatIsPresent) {
  // The kind may also arrive as an object whose single key is the variant name with a null value.
  // It is written back as a plain string and moved to the front; the integer 3 comes back as 3.0
  // because the field is floating point.
  auto t = json::from_text<fc::ThresholdConfig>(R"({"monthsExpenses":3,"kind":{"months_expenses":null},"absoluteCents":5})");
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(json::to_text(*t), R"({"kind":"months_expenses","absoluteCents":5,"monthsExpenses":3.0})");
  EXPECT_EQ(json::from_text<fc::ThresholdConfig>(R"(["absolute",100,null,null])"),
            (fc::ThresholdConfig{.kind = fc::ThresholdKind::absolute, .absolute_cents = 100}));
  // An amount alone is not enough, since kind is the only required key and nothing is inferred
  // from the others.
  EXPECT_EQ(refusal<fc::ThresholdConfig>(R"({"absoluteCents":5})"), "missing field `kind`");
  EXPECT_EQ(refusal<fc::ThresholdConfig>(R"({"kind":"percent"})"),
            "unknown variant `percent`, expected one of `absolute`, `emergency_fund_floor`, `months_expenses`");
}

TEST(ForecastScenarioModifications, ReadTypeAnywhereWriteTypeFirst) {
  // The type comes last here, so a reader can't pick the variant from the first key; it has to
  // hold the other fields until the type is known.
  auto m = json::from_text<fc::ScenarioModification>(R"({"days":30,"startDate":"2026-10-01","type":"shutdown"})");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->type(), fc::ModificationType::shutdown);
  EXPECT_EQ(json::to_text(*m), R"({"type":"shutdown","startDate":"2026-10-01","days":30})");

  struct Case {
    const char* in;
    const char* written;
  };
  // Output follows a fixed field order per variant regardless of input order. Unknown keys such as
  // x are dropped, and absent optionals (effectiveDate, category) come back as null. A negative
  // bill amount is accepted as it stands.
  const Case cases[] = {
      {R"({"type":"disable_recurring_bill","billId":"b"})", R"({"type":"disable_recurring_bill","billId":"b"})"},
      {R"({"newAmountCents":-5,"billId":"b","type":"adjust_recurring_bill"})",
       R"({"type":"adjust_recurring_bill","billId":"b","newAmountCents":-5})"},
      {R"({"type":"disable_income","incomeId":"i","x":1})", R"({"type":"disable_income","incomeId":"i"})"},
      {R"({"type":"adjust_income","incomeId":"i","newNetCents":1})",
       R"({"type":"adjust_income","incomeId":"i","newNetCents":1,"effectiveDate":null})"},
      {R"({"type":"add_planned_event","name":"Bonus","expectedDate":"2026-12-01","amountCents":5,"kind":"inflow"})",
       R"({"type":"add_planned_event","kind":"inflow","amountCents":5,"expectedDate":"2026-12-01","name":"Bonus","category":null})"},
      {R"({"type":"remove_planned_event","eventId":"pe_1"})", R"({"type":"remove_planned_event","eventId":"pe_1"})"},
      {R"({"type":"override_variable_spend","category":"Food","newP50Cents":6})",
       R"({"type":"override_variable_spend","category":"Food","newP50Cents":6})"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<fc::ScenarioModification>(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().message;
    EXPECT_EQ(json::to_text(*r), c.written);
  }
}

TEST(ForecastScenarioModifications, Refusals) {
  struct Case {
    const char* text;
    const char* want;
  };
  // With no type, the error names type and not a field of some guessed variant. Once the type is
  // known, that variant's own required fields are checked. A two-value enum is worded "expected
  // `a` or `b`", longer ones "expected one of".
  const Case cases[] = {
      {R"({"type":"shutdown","startDate":"2026-10-01"})", "missing field `days`"},
      {R"({"billId":"b"})", "missing field `type`"},
      {R"({"type":"shutdown","type":"shutdown","startDate":"x","days":1})", "duplicate field `type`"},
      {R"({"type":"adjust_recurring_bill","billId":"b","newAmountCents":12.5})",
       "invalid type: floating point `12.5`, expected i64"},
      {R"({"type":"pause_income","incomeId":"i"})",
       "unknown variant `pause_income`, expected one of `disable_recurring_bill`, `adjust_recurring_bill`, "
       "`disable_income`, `adjust_income`, `add_planned_event`, `remove_planned_event`, `override_variable_spend`, "
       "`shutdown`"},
      {R"({"type":"add_planned_event","kind":"sideways","amountCents":1,"expectedDate":"d","name":"n"})",
       "unknown variant `sideways`, expected `inflow` or `outflow`"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<fc::ScenarioModification>(c.text), c.want) << c.text;
}

TEST(ForecastScenarioModifications, StoredListAndScenarioInputs) {
  const std::vector<fc::ScenarioModification> list = {
      {fc::Shutdown{"2026-10-01", 30}}, {fc::DisableIncome{"inc_1"}}};
  const std::string text = fc::modifications_to_text(list);
  EXPECT_EQ(text, R"([{"type":"shutdown","startDate":"2026-10-01","days":30},{"type":"disable_income","incomeId":"inc_1"}])");
  EXPECT_EQ(fc::stored_modifications(text), list);
  // Stored text that can't be read as a list gives an empty list and no error: a shutdown lacking
  // days, text that isn't JSON, and a single modification not wrapped in an array.
  EXPECT_TRUE(fc::stored_modifications(R"([{"type":"shutdown","startDate":"x"}])").empty());
  EXPECT_TRUE(fc::stored_modifications("not json").empty());
  EXPECT_TRUE(fc::stored_modifications(R"({"type":"disable_income","incomeId":"i"})").empty());

  auto create = json::from_text<fc::CreateScenarioInput>(R"({"name":"What if"})");
  ASSERT_TRUE(create);
  EXPECT_TRUE(create->modifications.empty());
  EXPECT_FALSE(create->description);
  // A new scenario may omit its modifications, which means none, but null is refused. The update
  // record below does accept null there.
  EXPECT_NE(refusal<fc::CreateScenarioInput>(R"({"name":"n","modifications":null})"), "(read)");

  // In an update, null for name or modifications means the same as leaving the key out: no change
  // is requested.
  auto keep = json::from_text<fc::UpdateScenarioInput>(R"({"name":null,"modifications":null})");
  ASSERT_TRUE(keep);
  EXPECT_FALSE(keep->name);
  EXPECT_FALSE(keep->description.given);
  EXPECT_FALSE(keep->modifications);
  // The description needs three states, so it carries a given flag beside its value. Absent leaves
  // given false; null sets given with no value, which tells clearing the text apart from keeping
  // it.
  auto clear = json::from_text<fc::UpdateScenarioInput>(R"({"description":null})");
  ASSERT_TRUE(clear);
  EXPECT_TRUE(clear->description.given);
  EXPECT_FALSE(clear->description.value);

  // The start date is taken as plain text and not checked when read, days defaults to 30, and a
  // negative count passes through unchanged.
  auto shutdown = json::from_text<fc::ShutdownTemplateArgs>(R"({"startDate":"whenever"})");
  ASSERT_TRUE(shutdown);
  EXPECT_EQ(shutdown->days, 30);
  EXPECT_EQ(json::from_text<fc::ShutdownTemplateArgs>(R"({"startDate":"s","days":-4})")->days, -4);
}
