// The calendar's wire records: findings and evidence read from outside, decision
// records and the JSON column texts of `decisions`, the federal-event tables and
// their JSON, and the decision context with its stubs and the stored twin inputs.
#include <gtest/gtest.h>

#include <chrono>

#include "core/dates/ymd.hpp"

#include "core/json/json.hpp"
#include "services/calendar/context.hpp"
#include "services/calendar/federal_events.hpp"
#include "services/calendar/records.hpp"

using namespace tobrink;
using namespace tobrink::services::calendar;

namespace {

// Pins down the exact JSON the calendar's records read and write, including the wording of
// refusals. Most tests start from a complete text like this one, change a single part, and compare
// either the text written back or the error message. The small helpers turn a read into one
// string, so success and refusal can be checked the same way. This text has its keys in the order
// the writer uses and an explicit null impact, so a finding read from it must write back
// identically.
constexpr const char* kFinding =
    R"({"kind":"open_season","version":"open_season@2.0","anchorDate":"2026-11-09","surfacingDate":"2026-09-10",)"
    R"("expirationDate":"2026-12-21","severity":"medium","shortLabel":"Open Season","bodyText":"Body",)"
    R"("dollarImpactCents":null,"evidenceRefs":[{"kind":"federal_event","ref":"open_season_2026"}]})";

// Gives the word read on success and the error message otherwise, so a case that is wrongly
// accepted shows up as a plain text mismatch.
std::string read_error(const std::string& text) {
  auto f = json::from_text<DecisionFinding>(text);
  return f ? "read" : f.error().message;
}

// Returns kFinding with one key changed. The value is itself JSON text, so a string needs its own
// quotes; an empty value removes the key instead of setting it.
std::string with(const std::string& key, const std::string& value) {
  auto v = *json::parse(kFinding);
  if (value.empty()) {
    auto& o = v.as_object();
    std::erase_if(o, [&](const auto& m) { return m.first == key; });
  } else {
    v.set(key, *json::parse(value));
  }
  return json::dump(v);
}

}  // namespace

TEST(DecisionRecords, FindingReadsAndWritesBack) {
  // Removes the key altogether: a missing impact reads the same as null.
  auto f = json::from_text<DecisionFinding>(with("dollarImpactCents", ""));
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_FALSE(f->dollar_impact_cents);
  EXPECT_EQ(json::to_text(*f), kFinding) << "an absent impact is written as null, keys in table order";

  // An unknown key is accepted on reading and is gone when the finding is written back.
  auto extra = json::from_text<DecisionFinding>(with("note", R"("dropped")"));
  ASSERT_TRUE(extra);
  EXPECT_EQ(json::to_text(*extra), kFinding);

  auto loan = json::from_text<DecisionFinding>(with("kind", R"("tsp_loan_end")"));
  ASSERT_TRUE(loan);
  EXPECT_EQ(loan->kind, DecisionKind::tsp_loan_end);
  EXPECT_EQ(json::to_text(loan->kind), R"("tsp_loan_end")");

  // The amount is signed, so a cost or loss can be expressed.
  auto negative = json::from_text<DecisionFinding>(with("dollarImpactCents", "-250000"));
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->dollar_impact_cents, -250000);

  // A kind may also be given as an object with the kind as its one key and null as its value; the
  // refusal cases show that any other value or a second key fails.
  auto as_object = json::from_text<DecisionFinding>(with("kind", R"({"open_season":null})"));
  ASSERT_TRUE(as_object);
  EXPECT_EQ(as_object->kind, DecisionKind::open_season);

  // An empty list is valid and stays in the output, whereas a list left out is refused.
  auto empty_refs = json::from_text<DecisionFinding>(with("evidenceRefs", "[]"));
  ASSERT_TRUE(empty_refs);
  EXPECT_NE(json::to_text(*empty_refs).find(R"("evidenceRefs":[])"), std::string::npos);
}

TEST(DecisionRecords, FindingRefusals) {
  struct Case {
    std::string text, error;
  };
  // Messages are compared whole, so changing a word or the order of the listed variants breaks a
  // case. A number written 1500.0 is refused although it is whole, and mra_plus_10 is refused
  // because it is the stored spelling, not the JSON one.
  const Case cases[] = {
      {with("severity", R"("urgent")"),
       "unknown variant `urgent`, expected one of `info`, `low`, `medium`, `high`, `critical`"},
      {with("dollarImpactCents", "1500.0"), "invalid type: floating point `1500.0`, expected i64"},
      {with("evidenceRefs", ""), "missing field `evidenceRefs`"},
      {with("kind", R"({"open_season":1})"), "invalid type: integer `1`, expected unit variant"},
      {with("kind", R"({"open_season":null,"x":null})"), "invalid value: map, expected map with a single key"},
      {with("kind", R"("mra_plus_10")"),
       "unknown variant `mra_plus_10`, expected one of `mra_approaching`, `mra_plus10`, "
       "`fers_supplement_earnings_test`, `tsp_catch_up`, `fehb_five_year_rule`, `scd_retirement30y`, "
       "`tsp_loan_end`, `sbp_election`, `open_season`"},
      {with("evidenceRefs", R"([{"kind":"federal_event"}])"), "missing field `ref`"},
      {R"(["open_season","v","a","s","e"])", "invalid length 5, expected struct DecisionFinding with 10 elements"},
      {"7", "invalid type: integer `7`, expected struct DecisionFinding"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;

  // A finding can also be a plain array of its ten values in field order, and the evidence inside
  // it an array of two. The five-element array above fails on its length.
  auto array = json::from_text<DecisionFinding>(
      R"(["open_season","v","a","s","e","low","l","b",12,[["reference_table","t"]]])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->dollar_impact_cents, 12);
  EXPECT_EQ(array->evidence_refs[0], (DecisionEvidenceRef{DecisionEvidenceKind::reference_table, "t"}));
}

TEST(DecisionRecords, StoredKindTextsDifferForTwoKinds) {
  // The column text and the JSON text of a kind are separate spellings: mra_plus_10 against
  // mra_plus10. Using one where the other belongs makes the lookup fail, as the last check shows.
  EXPECT_EQ(kind_stored_text(DecisionKind::mra_plus10), "mra_plus_10");
  EXPECT_EQ(kind_json_text(DecisionKind::mra_plus10), "mra_plus10");
  EXPECT_EQ(kind_stored_text(DecisionKind::scd_retirement30y), "scd_retirement_30y");
  EXPECT_EQ(parse_stored_kind("scd_retirement_30y"), DecisionKind::scd_retirement30y);
  EXPECT_FALSE(parse_stored_kind("mra_plus10")) << "the JSON text is not a stored text";
}

TEST(DecisionRecords, RecordWritesEveryKey) {
  // Sets a handful of fields and leaves the rest at their defaults, so the written form of absent
  // values can be checked below.
  DecisionRecord r;
  r.id = "d1";
  r.user_id = 3;
  r.decision_kind = DecisionKind::scd_retirement30y;
  r.reminder_cadence = "90,30,7,1";
  r.reminders_dispatched = {90, 30};
  const json::Value v = json::to_value(r);
  // Fixes the number of keys and, with the next two lines, the first and last position; adding a
  // field to the record has to change this test.
  ASSERT_EQ(v.size(), 28u);
  EXPECT_EQ(v.as_object()[0].first, "id");
  EXPECT_EQ(v.as_object()[27].first, "aiExplanationTokenOutput");
  // The record on the wire uses the JSON spelling, not the column text scd_retirement_30y.
  EXPECT_EQ(v.find("decisionKind")->as_string(), "scd_retirement30y");
  EXPECT_EQ(json::dump(*v.find("remindersDispatched")), "[90,30]");
  // Absent values are written as null and not left out, so a reader finds the same keys in any
  // record.
  for (const char* k : {"aiExplanationText", "aiExplanationPromptVersion", "aiExplanationGeneratedAt",
                        "aiExplanationBannedHits", "aiExplanationTokenInput", "aiExplanationTokenOutput", "dismissedAt",
                        "twinSnapshotId", "dollarImpactCents"})
    EXPECT_TRUE(v.find(k)->is_null()) << k;
}

TEST(DecisionRecords, ColumnTexts) {
  // Blanks, tabs and line ends around the JSON are accepted.
  EXPECT_EQ(parse_reminders_dispatched(" [ 90 ,\t30 ]\n"), (std::vector<int64_t>{90, 30}));
  // One bad element refuses the whole column, unlike parse_cadence, which drops bad parts and
  // keeps the rest. The cases are trailing text, a fraction, a string, an object, no text and a
  // number one above the int64 maximum.
  for (const char* bad : {"[90] x", "[90.5]", R"(["7"])", "{}", "", "[9223372036854775808]"})
    EXPECT_FALSE(parse_reminders_dispatched(bad)) << bad;
  // Written without blanks; the refresh tests compare the column with exactly this form.
  EXPECT_EQ(write_day_list_json({90, 30, 7}), "[90,30,7]");
  EXPECT_EQ(write_day_list_json({}), "[]");

  // The second reference contains quotes, which must be escaped, and an ampersand, which must stay
  // as it is.
  const std::vector<DecisionEvidenceRef> refs{{DecisionEvidenceKind::twin_field, "user.dob"},
                                              {DecisionEvidenceKind::fehb_filter_link, "/plans?a=1&b=\"2\""}};
  const std::string text = write_evidence_refs(refs);
  EXPECT_EQ(text, R"([{"kind":"twin_field","ref":"user.dob"},{"kind":"fehb_filter_link","ref":"/plans?a=1&b=\"2\""}])");
  // Reading back has to give equal references, so the escaping is undone completely.
  EXPECT_EQ(parse_evidence_refs(text), refs);
  // An evidence kind outside the known set makes the read fail instead of being skipped.
  EXPECT_FALSE(parse_evidence_refs(R"([{"kind":"email","ref":"x"}])"));
  EXPECT_EQ(write_banned_hits({"you should", "we recommend"}), R"(["you should","we recommend"])");
  EXPECT_FALSE(parse_banned_hits("[1]"));
}

TEST(FederalEvents, Tables) {
  // Years without a table give an empty result and no error; 2026 and 2027 are the two years with
  // events.
  EXPECT_TRUE(federal_events_for_year(2025).empty());
  EXPECT_TRUE(federal_events_for_year(2028).empty());
  const auto y26 = federal_events_for_year(2026);
  const auto y27 = federal_events_for_year(2027);
  const auto all = all_known_federal_events();
  ASSERT_EQ(y26.size(), 6u);
  ASSERT_EQ(y27.size(), 6u);
  ASSERT_EQ(all.size(), 12u);
  // The combined list is the 2026 table followed by the 2027 table, each in its own order.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(all[i], y26[i]);
    EXPECT_EQ(all[6 + i], y27[i]);
  }
  for (const auto& e : all) {
    EXPECT_TRUE(e.effective_date && e.notes) << e.id;
    // This kind exists for reading, as the JSON test below shows, but no table entry uses it.
    EXPECT_NE(e.kind, FederalEventKind::sbp_open_enrollment);
    // Confidence goes with estimated events and with no others: an estimated event without it
    // fails, and so does a published one that has it.
    EXPECT_EQ(e.status == FederalEventStatus::estimated, e.estimated_confidence.has_value()) << e.id;
  }
  // Events are picked by position here, so inserting or reordering entries in a table breaks these
  // checks.
  EXPECT_EQ(y26[4].id, "open_season_2026");
  EXPECT_EQ(y26[4].start_date, "2026-11-09");
  EXPECT_EQ(y26[4].end_date, "2026-12-14");
  // An event filed under 2026 can take effect in 2025, so the table year must not be read as the
  // year of the effective date.
  EXPECT_EQ(y26[3].effective_date, "2025-10-01");
  // The 2027 windows follow the cadence instead of repeating 2026's.
  for (const auto& e : {y27[4], y27[5]}) {
    // 2026-11-09 and 2027-11-08 are both the second Monday of November, and the end dates are both
    // the second Monday of December. Copying the 2026 dates would land on Tuesdays.
    EXPECT_EQ(e.start_date, "2027-11-08") << e.id;
    EXPECT_EQ(e.end_date, "2027-12-13") << e.id;
    EXPECT_EQ(e.effective_date, "2028-01-01") << e.id;
  }
  EXPECT_EQ(y27[4].id, "open_season_2027");
  EXPECT_EQ(y27[5].id, "fsafeds_election_2027");
}

// A new GS table takes effect on the first day of the first pay period beginning on or after
// 1 January (5 U.S.C. § 5303(a)), a Sunday; SSA announces the COLA in October.
TEST(FederalEvents, PayTableSundaysAndOctoberColaAnnouncements) {
  const struct { const char* id; const char* date; } cases[] = {
      {"gs_pay_table_effective_2026", "2026-01-11"}, {"gs_pay_table_effective_2027", "2027-01-10"},
      {"cola_announcement_2026", "2025-10-24"},      {"cola_announcement_2027", "2026-10-15"},
  };
  for (const auto& c : cases) {
    const FederalEvent* found = nullptr;
    // Kept in a variable of the loop body because found points into it and is read until the end
    // of the round.
    const auto all = all_known_federal_events();
    for (const auto& e : all)
      if (e.id == c.id) found = &e;
    ASSERT_NE(found, nullptr) << c.id;
    EXPECT_EQ(found->effective_date, c.date) << c.id;
    // Splits the text into numbers, which the checks below turn into a weekday or compare
    // directly.
    const auto ymd = *tobrink::core::dates::parse_ymd_shape(c.date);
    if (found->kind == FederalEventKind::gs_pay_table_effective) {
      const std::chrono::year_month_day day{std::chrono::year{ymd.year}, std::chrono::month{ymd.month},
                                            std::chrono::day{ymd.day}};
      EXPECT_EQ(std::chrono::weekday{std::chrono::sys_days{day}}, std::chrono::Sunday) << c.id;
      // Pay periods last 14 days, so the first one to begin in January begins by the 14th. For
      // 2026-01-11 the period before starts on 2025-12-28, still in the old year.
      EXPECT_LE(ymd.day, 14u) << c.id;
    } else {
      // Events of the other kind in the list are the COLA announcements, where the month is
      // checked and the day is free.
      EXPECT_EQ(ymd.month, 10u) << c.id;
    }
  }
}

TEST(FederalEvents, Json) {
  FederalEvent e = federal_events_for_year(2026)[0];
  // The table entries all carry notes, so they are cleared to show the one field that is left out
  // when empty.
  e.notes.reset();
  const std::string text = json::to_text(e);
  EXPECT_EQ(text.find("notes"), std::string::npos);
  // Empty dates and an empty confidence are written as null, in contrast to the notes.
  EXPECT_NE(text.find(R"("startDate":null,"endDate":null,"effectiveDate":"2026-01-11","status":"published",)"
                      R"("estimatedConfidence":null,"citation":{"source":)"),
            std::string::npos)
      << text;
  // The left-out notes must read back as empty for the events to compare equal.
  auto back = json::from_text<FederalEvent>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, e);
  EXPECT_EQ(json::to_text(std::vector<FederalEvent>{}), "[]");

  // Replaces one key of the event written above and reads it back, giving the word read or the
  // error message.
  auto event_with = [&](const std::string& key, const std::string& value) {
    auto v = *json::parse(text);
    v.set(key, *json::parse(value));
    auto r = json::from_value<FederalEvent>(v);
    return r ? std::string("read") : r.error().message;
  };
  EXPECT_EQ(event_with("year", "2026.0"), "invalid type: floating point `2026.0`, expected i32");
  // 3000000000 exceeds the 32-bit maximum of 2147483647 and is refused instead of wrapping; only
  // the start of the message is looked for.
  EXPECT_NE(event_with("year", "3000000000").find("invalid value: integer `3000000000`"), std::string::npos);
  EXPECT_EQ(event_with("status", R"("draft")"), "unknown variant `draft`, expected `published` or `estimated`");
  EXPECT_EQ(event_with("citation", R"({"source":"s"})"), "missing field `url`");
  // Accepted on reading even though no table entry has this kind.
  EXPECT_EQ(event_with("kind", R"("sbp_open_enrollment")"), "read");
}

namespace {

// Holds just the required keys. The birth date, the planned age, both latest records and the twin
// snapshot are missing on purpose.
constexpr const char* kMinimalContext =
    R"({"user":{"id":1,"lifeExpectancyAge":87,"isDrawingFersSupplement":false},"recentLes":[],"federalEvents":[],)"
    R"("today":"2026-05-01"})";

std::string context_error(const std::string& text) {
  auto c = json::from_text<DecisionContext>(text);
  return c ? "read" : c.error().message;
}

}  // namespace

TEST(DecisionContextJson, MinimalContextIsComplete) {
  auto c = json::from_text<DecisionContext>(kMinimalContext);
  ASSERT_TRUE(c) << c.error().message;
  // The keys left out of the input appear as null in the output, and the writer sets the order of
  // the keys.
  EXPECT_EQ(json::to_text(*c),
            R"({"user":{"id":1,"dob":null,"plannedRetirementAge":null,"lifeExpectancyAge":87,)"
            R"("isDrawingFersSupplement":false},"latestSf50":null,"latestLes":null,"recentLes":[],)"
            R"("twinSnapshot":null,"federalEvents":[],"today":"2026-05-01"})");
  // The longer text with its nulls must read back to the same context as the short one.
  auto back = json::from_text<DecisionContext>(json::to_text(*c));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *c);
}

TEST(DecisionContextJson, Refusals) {
  // The list of recent records is required, though it may be empty.
  EXPECT_EQ(context_error(R"({"user":{"id":1,"lifeExpectancyAge":87,"isDrawingFersSupplement":false},)"
                          R"("federalEvents":[],"today":"2026-05-01"})"),
            "missing field `recentLes`");
  EXPECT_EQ(context_error(R"({"user":{"id":1,"lifeExpectancyAge":87.5,"isDrawingFersSupplement":false},)"
                          R"("recentLes":[],"federalEvents":[],"today":"x"})"),
            "invalid type: floating point `87.5`, expected i32");
  // Zero is not taken for false.
  EXPECT_EQ(context_error(R"({"user":{"id":1,"lifeExpectancyAge":87,"isDrawingFersSupplement":0},)"
                          R"("recentLes":[],"federalEvents":[],"today":"x"})"),
            "invalid type: integer `0`, expected a boolean");
  // The array form needs all seven parts, with the user as a nested array of five. The next call
  // adds the missing date and is read.
  EXPECT_EQ(context_error(R"([[1,null,null,87,false],null,null,[],null,[]])"),
            "invalid length 6, expected struct DecisionContext with 7 elements");
  EXPECT_EQ(context_error(R"([[1,null,null,87,false],null,null,[],null,[],"2026-01-01"])"), "read");
  // Inserts the snapshot right after the opening brace. A snapshot may be absent, but one that is
  // given needs both user and fehb in its inputs.
  EXPECT_EQ(context_error(std::string(kMinimalContext).replace(1, 0, R"("twinSnapshot":{"id":"t","inputs":{"user":{}}},)")),
            "missing field `fehb`");
}

TEST(DecisionContextJson, Stubs) {
  // All fields of this stub are optional, so an empty object equals a default one.
  auto les = json::from_text<LesRecordStub>("{}");
  ASSERT_TRUE(les);
  EXPECT_EQ(*les, LesRecordStub{});
  auto les2 = json::from_text<LesRecordStub>(R"({"payPeriodEnd":null,"payDate":"2026-01-09","tspLoanRepayment":4200})");
  ASSERT_TRUE(les2);
  // An absent end date comes back as null next to the values that were set.
  EXPECT_EQ(write_les_record_stub_json(*les2), R"({"payPeriodEnd":null,"payDate":"2026-01-09","tspLoanRepayment":4200})");

  auto twin = json::from_text<TwinSnapshotStub>(R"({"inputs":{"user":{},"fehb":{}}})");
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->id, "");
  // The id may be left out, as above, but the inputs may not.
  EXPECT_FALSE(json::from_text<TwinSnapshotStub>(R"({"id":"t"})"));
  // The planned age must be a whole number or null; 62.5 is refused and not rounded.
  EXPECT_FALSE(json::from_text<TwinUserSnapshot>(R"({"plannedRetirementAge":62.5})"));
  EXPECT_TRUE(json::from_text<TwinUserSnapshot>(R"({"plannedRetirementAge":null})"));
  auto sf50 = json::from_text<Sf50RecordStub>(R"({"serviceCompDateRetirement":null})");
  ASSERT_TRUE(sf50);
  EXPECT_FALSE(sf50->service_comp_date_retirement);
}

TEST(DecisionContextJson, StoredTwinInputs) {
  // Stored inputs hold more than is needed here. Extra keys such as asOf and premium are ignored,
  // and a tsp part of an unexpected shape does not spoil the rest.
  const auto full = read_stored_twin_inputs(
      R"({"asOf":"2026-01-01","user":{"dob":"1970-03-01","lifeExpectancyAge":90,"plannedRetirementAge":null},)"
      R"("fehb":{"currentPlanCode":"105","currentEnrollmentCode":"self_","premium":{"x":1}},"tsp":[1,2]})");
  EXPECT_EQ(full.user.dob, "1970-03-01");
  EXPECT_FALSE(full.user.planned_retirement_age);
  EXPECT_FALSE(full.fehb.five_year_rule_eligible_at_retirement);
  EXPECT_EQ(full.fehb.current_plan_code, "105");
  EXPECT_EQ(full.fehb.current_enrollment_code, "self_");

  // With no fehb part the user is still read and the plan fields stay at their defaults.
  const auto no_fehb = read_stored_twin_inputs(R"({"user":{"plannedRetirementAge":62}})");
  EXPECT_EQ(no_fehb.user.planned_retirement_age, 62);
  EXPECT_EQ(no_fehb.fehb, TwinFehbSnapshot{});

  EXPECT_FALSE(full.user.retirement_date) << "a tsp part of another shape names no date";

  // The retirement date the user entered, at the planned age as the twin values it.
  struct Case {
    const char* tsp;
    int age;
    // The entered date is moved by whole years to match the planned age. Born 1975-06-01, the user
    // is 57 on 2032-06-30, so age 57 keeps that date and age 60 gives 2035-06-30.
    std::optional<std::string> date;
  } entered[] = {
      {R"({"profile":{"retirementDate":"2032-06-30"}})", 57, "2032-06-30"},
      {R"({"profile":{"retirementDate":"2032-06-30"}})", 60, "2035-06-30"},
      {R"({"profile":{"retirementDate":null}})", 57, std::nullopt},
      {R"({"profile":null})", 57, std::nullopt},
  };
  for (const auto& c : entered) {
    // The tsp text goes in as raw JSON, so a case can supply a null date or a null profile.
    const auto in = read_stored_twin_inputs(R"({"user":{"dob":"1975-06-01","plannedRetirementAge":)" +
                                            std::to_string(c.age) + R"(},"tsp":)" + c.tsp + "}");
    EXPECT_EQ(in.user.retirement_date, c.date) << c.tsp << " " << c.age;
    EXPECT_EQ(in.user.dob, "1975-06-01");
  }

  // Anything unreadable gives defaults throughout, not a partial result: in the second text the
  // dob is fine, but the null fehb discards it too. Trailing text after valid JSON has the same
  // effect.
  for (const char* unreadable : {"not json", R"({"user":{"dob":"x"},"fehb":null})",
                                 R"({"user":{"plannedRetirementAge":62.5}})", R"({"user":{}} x)"})
    EXPECT_EQ(read_stored_twin_inputs(unreadable), TwinInputsSnapshot{}) << unreadable;
}
