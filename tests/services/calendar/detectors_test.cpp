// The eight detectors at the edges of their windows, their texts and evidence, and
// the runner's catch-all.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/json/json.hpp"
#include "services/calendar/date_utils.hpp"
#include "services/calendar/detectors/detectors.hpp"
#include "support/log_capture.hpp"

using namespace tobrink;
using namespace tobrink::services::calendar;

namespace {

DecisionContext ctx(std::string today) {
  DecisionContext c;
  c.user.id = 1;
  c.today = std::move(today);
  return c;
}

std::vector<DecisionFinding> run(const DecisionDetector& d, const DecisionContext& c) { return d.detect(c); }

const DecisionDetector& detector(DecisionKind kind) {
  for (const auto* d : builtin_detectors())
    if (d->kind() == kind) return *d;
  throw std::logic_error("no detector");
}

std::string shifted(const std::string& date, int64_t days) { return add_days_ymd(date, days); }

// Which of the given days produce a finding.
std::vector<bool> fires_on(const DecisionDetector& d, DecisionContext c, const std::vector<std::string>& days) {
  std::vector<bool> out;
  for (const auto& day : days) {
    c.today = day;
    out.push_back(!d.detect(c).empty());
  }
  return out;
}

}  // namespace

TEST(Detectors, EmptyContextFindsNothing) {
  auto c = ctx("2026-06-01");
  c.federal_events.clear();
  EXPECT_TRUE(run_decision_detectors(c).empty());
  std::vector<std::string_view> versions;
  for (const auto* d : builtin_detectors()) versions.push_back(d->version());
  EXPECT_EQ(versions, (std::vector<std::string_view>{"mra_approaching@1.0", "mra_plus_10@1.0",
                                                     "fers_supplement_earnings_test@1.0", "tsp_catch_up@1.0",
                                                     "fehb_five_year_rule@1.0", "scd_retirement_30y@1.0",
                                                     "sbp_election@1.0", "open_season@2.0"}));
}

TEST(Detectors, MraApproaching) {
  const auto& d = detector(DecisionKind::mra_approaching);
  auto c = ctx("");
  c.user.dob = "1970-06-15";  // MRA 2027-06-15
  const std::string mra = "2027-06-15";
  EXPECT_EQ(fires_on(d, c, {shifted(mra, -366), shifted(mra, -365), shifted(mra, 183), shifted(mra, 184)}),
            (std::vector<bool>{false, true, true, false}));
  c.today = mra;
  auto f = run(d, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].anchor_date, mra);
  EXPECT_EQ(f[0].surfacing_date, "2026-06-15");
  EXPECT_EQ(f[0].expiration_date, "2027-12-15");
  EXPECT_EQ(f[0].body_text.rfind("Your Minimum Retirement Age (MRA) is today. Voluntary", 0), 0u);
  c.today = "2027-06-14";
  EXPECT_EQ(run(d, c)[0].body_text.rfind("Your Minimum Retirement Age (MRA) is 2027-06-15 \u2014 1 day from now.", 0), 0u);
  c.today = "2027-06-16";
  EXPECT_EQ(run(d, c)[0].body_text.rfind("Your MRA passed 1 day ago.", 0), 0u);
  c.today = "2027-06-05";
  EXPECT_NE(run(d, c)[0].body_text.find("10 days from now"), std::string::npos);
}

TEST(Detectors, MraPlus10) {
  const auto& d = detector(DecisionKind::mra_plus10);
  auto c = ctx("2027-06-01");
  c.user.dob = "1970-06-15";
  const std::string mra = "2027-06-15";
  // Service is counted both days in, as on the retirement page: from 2017-06-17 it is
  // 119 months and 29 days at the MRA; from 2017-06-15 ten years, though that span holds
  // two leap days (3,652 days, 9.999 years of 365.2425 days).
  c.latest_sf50 = Sf50RecordStub{"2017-06-17"};
  EXPECT_TRUE(run(d, c).empty()) << "119 months";

  c.latest_sf50 = Sf50RecordStub{shifted(mra, -3652)};
  auto f = run(d, c);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].version, "mra_plus_10@1.0#immediate");
  EXPECT_EQ(f[1].version, "mra_plus_10@1.0#postponed");
  EXPECT_EQ(f[2].version, "mra_plus_10@1.0#deferred");
  EXPECT_EQ(f[0].anchor_date, mra);
  EXPECT_EQ(f[1].anchor_date, "2027-06-16");
  EXPECT_EQ(f[2].anchor_date, "2027-06-17");
  for (const auto& x : f) {
    EXPECT_EQ(x.kind, DecisionKind::mra_plus10);
    EXPECT_EQ(x.severity, AlertSeverity::high);
    EXPECT_EQ(x.surfacing_date, "2026-06-15");
    ASSERT_EQ(x.evidence_refs.size(), 3u);
    EXPECT_EQ(x.evidence_refs[1], (DecisionEvidenceRef{DecisionEvidenceKind::sf50_field, "serviceCompDateRetirement"}));
  }
  EXPECT_NE(f[0].body_text.find("with 10.0 years of service at MRA"), std::string::npos);
  // Ten to twenty years: postponed retirement is unreduced only from 62.
  EXPECT_EQ(f[1].short_label, "MRA+10 \u2014 postponed (no reduction at age 62+)");
  EXPECT_NE(f[1].body_text.find("with 10.0 years of service; defer claiming the annuity until age 62 (or later)"),
            std::string::npos);

  c.latest_sf50 = Sf50RecordStub{"2006-01-01"};
  f = run(d, c);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].short_label, "MRA+10 \u2014 postponed (no reduction at age 60+)");
  EXPECT_NE(f[1].body_text.find("with 21.4 years of service; defer claiming the annuity until age 60 (or later)"),
            std::string::npos);

  c.latest_sf50 = Sf50RecordStub{mra};
  EXPECT_TRUE(run(d, c).empty()) << "no service before the MRA";

  // Thirty years at the MRA: an immediate annuity without reduction, no MRA+10 to weigh.
  c.latest_sf50 = Sf50RecordStub{"1997-06-15"};
  EXPECT_TRUE(run(d, c).empty()) << "30 years";
  c.latest_sf50 = Sf50RecordStub{"1997-06-17"};
  EXPECT_EQ(run(d, c).size(), 3u) << "29 years 11 months";
}

// A law enforcement officer may retire at 50 with 20 years (5 U.S.C. § 8412(d)): that day
// is told in its own window, the MRA in the MRA's.
TEST(Detectors, SpecialProvisionsEligibility) {
  namespace rs = services::calculations::retirement_systems;
  const auto& mra = detector(DecisionKind::mra_approaching);
  auto c = ctx("2029-01-10");
  c.user.dob = "1979-03-22";  // FERS MRA 2036-03-22
  c.user.retirement_system = rs::RetirementSystem::fers;
  c.user.special_provisions = true;
  c.user.earliest_eligible_date = "2029-03-22";
  c.user.earliest_eligible_rule = "age 50 with 20 years of covered service";
  auto f = run(mra, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].anchor_date, "2029-03-22");
  EXPECT_EQ(f[0].body_text.rfind("You can retire under FERS from 2029-03-22 (age 50 with 20 years of covered service)", 0), 0u);
  c.today = "2036-01-10";
  f = run(mra, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].anchor_date, "2036-03-22");
}

// Outside the FERS family the user's own first day to retire replaces the MRA, in the
// MRA's window; CSRS has no MRA+10, FSPS keeps it.
TEST(Detectors, OwnSystemsEligibility) {
  namespace rs = services::calculations::retirement_systems;
  const auto& mra = detector(DecisionKind::mra_approaching);
  const auto& plus10 = detector(DecisionKind::mra_plus10);
  auto c = ctx("2027-06-01");
  c.user.dob = "1970-06-15";  // FERS MRA 2027-06-15
  c.latest_sf50 = Sf50RecordStub{"2000-01-01"};
  c.user.retirement_system = rs::RetirementSystem::csrs;
  EXPECT_TRUE(run(mra, c).empty()) << "no earliest day known";
  EXPECT_TRUE(run(plus10, c).empty());
  c.user.earliest_eligible_date = "2025-06-15";
  c.user.earliest_eligible_rule = "age 55 with 30 years of service";
  EXPECT_EQ(fires_on(mra, c, {"2024-06-14", "2024-06-15", "2025-12-15", "2025-12-16"}),
            (std::vector<bool>{false, true, true, false}));
  c.today = "2025-06-14";
  auto f = run(mra, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].short_label, "Retirement eligibility approaching");
  EXPECT_EQ(f[0].anchor_date, "2025-06-15");
  EXPECT_EQ(f[0].body_text,
            "You can retire under CSRS from 2025-06-15 (age 55 with 30 years of service) — 1 day from now. See "
            "your pension and the retirement types open to you on the Retirement page.");
  c.today = "2025-06-17";
  EXPECT_EQ(run(mra, c)[0].body_text.rfind("You became able to retire under CSRS on 2025-06-15 (age 55 with 30 years of "
                                           "service), 2 days ago.", 0),
            0u);
  c.user.retirement_system = rs::RetirementSystem::fsps_rae;
  c.user.earliest_eligible_rule.reset();
  c.today = "2025-06-15";
  EXPECT_EQ(run(mra, c)[0].body_text.rfind("You can retire under FSPS RAE from today.", 0), 0u);
  c.today = "2027-06-01";
  EXPECT_EQ(run(plus10, c).size(), 3u);
  c.user.retirement_system = rs::RetirementSystem::fers;
  EXPECT_EQ(run(mra, c)[0].short_label, "MRA approaching");
  // A system is written as its members write it.
  c.user.retirement_system = rs::RetirementSystem::csrs_offset;
  c.today = "2025-06-15";
  EXPECT_EQ(run(mra, c)[0].body_text.rfind("You can retire under CSRS Offset from today.", 0), 0u);
}

// An FSPS member reads the FSPS annuity and its own law in the MRA+10 and supplement
// reminders; from 20 years of service FSPS waives the MRA+10 age reduction.
TEST(Detectors, FspsWording) {
  namespace rs = services::calculations::retirement_systems;
  const auto& plus10 = detector(DecisionKind::mra_plus10);
  const auto& supplement = detector(DecisionKind::fers_supplement_earnings_test);
  auto c = ctx("2027-06-01");
  c.user.dob = "1970-06-15";  // MRA 2027-06-15
  c.user.is_drawing_fers_supplement = true;
  struct Case {
    std::optional<rs::RetirementSystem> system;
    std::string scd, immediate_label, immediate, deferred, citation, supplement_label;
  } cases[] = {
      {std::nullopt, "2012-06-15", "MRA+10 \u2014 retire now (with reduction)",
       "MRA+10 immediate retirement: with 15.0 years of service at MRA, you can retire now and start the FERS annuity, "
       "but the annuity is reduced by 5% for each year you are under age 62 (5/12% per month under 62).",
       "claim FERS annuity at age 62", "5 USC \u00a7 8412(g) (MRA+10)", "FERS supplement earnings test"},
      {rs::RetirementSystem::fers_frae, "2012-06-15", "MRA+10 \u2014 retire now (with reduction)", "start the FERS annuity, but",
       "claim FERS annuity at age 62", "5 USC \u00a7 8412(g) (MRA+10)", "FERS supplement earnings test"},
      {rs::RetirementSystem::fsps, "2012-06-15", "MRA+10 \u2014 retire now (with reduction)",
       "MRA+10 immediate retirement: with 15.0 years of service at MRA, you can retire now and start the FSPS annuity, "
       "but the annuity is reduced by 5% for each year you are under age 62 (5/12% per month under 62).",
       "claim FSPS annuity at age 62", "3 FAM 6183.4(2) (FSPS MRA+10)", "FSPS supplement earnings test"},
      {rs::RetirementSystem::fsps_rae, "2006-01-01", "MRA+10 \u2014 retire now (no reduction)",
       "MRA+10 immediate retirement: with 21.4 years of service at MRA, you can retire now and start the FSPS annuity "
       "with no age reduction, since you have 20 or more years of FSPS service.",
       "claim FSPS annuity at age 62", "3 FAM 6183.4(2) (FSPS MRA+10)", "FSPS supplement earnings test"},
  };
  for (const auto& k : cases) {
    const std::string name = k.system ? std::string(json::enum_text(rs::kRetirementSystemTexts, *k.system)) : "none";
    c.user.retirement_system = k.system;
    c.latest_sf50 = Sf50RecordStub{k.scd};
    c.today = "2027-06-01";
    auto f = run(plus10, c);
    ASSERT_EQ(f.size(), 3u) << name;
    EXPECT_EQ(f[0].short_label, k.immediate_label) << name;
    EXPECT_NE(f[0].body_text.find(k.immediate), std::string::npos) << name << ": " << f[0].body_text;
    EXPECT_NE(f[2].body_text.find(k.deferred), std::string::npos) << name << ": " << f[2].body_text;
    EXPECT_EQ(f[0].evidence_refs[2].ref, k.citation) << name;
    for (const auto& x : f) EXPECT_EQ(x.body_text.find(k.system && rs::is_fsps_family(*k.system) ? "FERS" : "FSPS"), std::string::npos) << name;
    c.today = "2027-03-01";
    auto s = run(supplement, c);
    ASSERT_EQ(s.size(), 1u) << name;
    EXPECT_EQ(s[0].short_label, k.supplement_label) << name;
    EXPECT_EQ(s[0].body_text.rfind(k.supplement_label.substr(0, 4) + " Annuity Supplement earnings-test", 0), 0u) << name;
  }
}

TEST(Detectors, FersSupplementEarningsTest) {
  const auto& d = detector(DecisionKind::fers_supplement_earnings_test);
  auto c = ctx("");
  EXPECT_EQ(fires_on(d, c, {"2026-03-01"}), (std::vector<bool>{false}));
  c.user.is_drawing_fers_supplement = true;
  EXPECT_EQ(fires_on(d, c, {"2026-01-31", "2026-02-01", "2026-04-30", "2026-05-01"}),
            (std::vector<bool>{false, true, true, false}));
  c.today = "2027-02-01";
  auto f = run(d, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].anchor_date, "2027-04-15");
  EXPECT_EQ(f[0].expiration_date, "2027-04-30");
  EXPECT_EQ(f[0].body_text.rfind("FERS Annuity Supplement earnings-test reporting form due 2027-04-15.", 0), 0u);
}

TEST(Detectors, TspCatchUp) {
  const auto& d = detector(DecisionKind::tsp_catch_up);
  auto c = ctx("");
  c.user.dob = "1977-08-20";
  EXPECT_EQ(fires_on(d, c, {"2026-09-30", "2026-10-01", "2027-12-31", "2028-01-01"}),
            (std::vector<bool>{false, true, true, false}));
  c.today = "2026-10-01";
  auto f = run(d, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].anchor_date, "2027-01-01");
  EXPECT_EQ(f[0].surfacing_date, "2026-10-01");
  EXPECT_EQ(f[0].expiration_date, "2027-12-31");
  EXPECT_EQ(f[0].body_text.rfind("You turn 50 in 2027, opening", 0), 0u);
  EXPECT_NE(f[0].body_text.find("before PP1 of 2027."), std::string::npos);
}

TEST(Detectors, RetirementDateWindows) {
  // A 29 February birth date anchors on 28 February in a year without it.
  const std::string anchor = "2026-02-28";
  auto c = ctx("");
  c.user.dob = "1964-02-29";
  c.user.planned_retirement_age = 62;
  TwinSnapshotStub twin;
  twin.inputs.user = {"1964-02-29", 62};
  twin.inputs.fehb.five_year_rule_eligible_at_retirement = false;
  c.twin_snapshot = twin;
  const std::vector<std::string> days{shifted(anchor, -366), shifted(anchor, -365), shifted(anchor, 30),
                                      shifted(anchor, 31)};
  const std::vector<bool> expected{false, true, true, false};
  EXPECT_EQ(fires_on(detector(DecisionKind::sbp_election), c, days), expected);
  EXPECT_EQ(fires_on(detector(DecisionKind::fehb_five_year_rule), c, days), expected);

  c.today = anchor;
  auto sbp = run(detector(DecisionKind::sbp_election), c);
  ASSERT_EQ(sbp.size(), 1u);
  EXPECT_EQ(sbp[0].anchor_date, anchor);
  EXPECT_EQ(sbp[0].expiration_date, "2026-03-30");
  EXPECT_EQ(sbp[0].severity, AlertSeverity::critical);

  for (std::optional<bool> eligible : {std::optional<bool>(true), std::optional<bool>()}) {
    c.twin_snapshot->inputs.fehb.five_year_rule_eligible_at_retirement = eligible;
    EXPECT_TRUE(run(detector(DecisionKind::fehb_five_year_rule), c).empty());
  }

  // The date the user entered anchors both, when the twin saw the same birth date and age.
  c.twin_snapshot->inputs.fehb.five_year_rule_eligible_at_retirement = false;
  c.twin_snapshot->inputs.user.retirement_date = "2026-06-30";
  c.today = "2026-06-30";
  for (const auto kind : {DecisionKind::sbp_election, DecisionKind::fehb_five_year_rule}) {
    auto f = run(detector(kind), c);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].anchor_date, "2026-06-30");
    EXPECT_NE(f[0].body_text.find("2026-06-30"), std::string::npos) << f[0].body_text;
  }
  c.user.planned_retirement_age = 63;  // the twin is behind the settings: the settings' birthday
  auto sbp_later = run(detector(DecisionKind::sbp_election), c);
  ASSERT_EQ(sbp_later.size(), 1u);
  EXPECT_EQ(sbp_later[0].anchor_date, "2027-02-28");
}

TEST(Detectors, ThirtyYearsOfService) {
  const auto& d = detector(DecisionKind::scd_retirement30y);
  auto c = ctx("2026-06-01");
  c.latest_sf50 = Sf50RecordStub{"1996-06-01"};
  auto f = run(d, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].body_text.rfind("You crossed 30 years of creditable service 0 days ago.", 0), 0u);
  c.today = "2026-05-31";
  EXPECT_NE(run(d, c)[0].body_text.find("on 2026-06-01 (1 day from now)"), std::string::npos);
  EXPECT_EQ(fires_on(d, c, {shifted("2026-06-01", -184), shifted("2026-06-01", -183), "2026-07-01", "2026-07-02"}),
            (std::vector<bool>{false, true, true, false}));
}

TEST(Detectors, OpenSeason) {
  const auto& d = detector(DecisionKind::open_season);
  auto c = ctx("2026-10-01");
  c.federal_events = all_known_federal_events();
  auto f = run(d, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].anchor_date, "2026-11-09");
  EXPECT_EQ(f[0].surfacing_date, "2026-09-10");
  EXPECT_EQ(f[0].expiration_date, "2026-12-21");
  EXPECT_EQ(f[0].body_text,
            "Open Season opens 2026-11-09 (39 days). Open the FEHB Plan Filter to compare plans by service.");
  EXPECT_EQ(json::to_text(f[0].evidence_refs),
            R"([{"kind":"federal_event","ref":"open_season_2026"},{"kind":"reference_table","ref":"FEHB_PREMIUMS_2026_VERIFIED"},)"
            R"({"kind":"fehb_filter_link","ref":"/plans?service=specialist_visit&open_season_compare=true"}])");

  c.today = "2026-11-08";
  EXPECT_NE(run(d, c)[0].body_text.find("(1 day)"), std::string::npos);
  c.today = "2026-11-10";
  EXPECT_TRUE(run(d, c).empty()) << "a season that has begun is not a candidate, and 2027's is not yet shown";
  c.today = "2027-09-10";
  f = run(d, c);
  ASSERT_EQ(f.size(), 1u) << "2027 has a season of its own";
  EXPECT_EQ(f[0].anchor_date, "2027-11-08");
  EXPECT_EQ(f[0].evidence_refs[0].ref, "open_season_2027");
}

TEST(Detectors, OpenSeasonPremiumSentence) {
  const auto& d = detector(DecisionKind::open_season);
  auto c = ctx("2026-11-01");
  FederalEvent later = federal_events_for_year(2026)[4];
  later.id = "later";
  later.start_date = "2026-11-20";
  FederalEvent open_ended = later;
  open_ended.id = "first";
  open_ended.start_date = "2026-11-05";
  open_ended.end_date.reset();
  c.federal_events = {later, open_ended};
  TwinSnapshotStub twin;
  twin.inputs.fehb.current_plan_code = "ZZ";
  twin.inputs.fehb.current_enrollment_code = "self";
  c.twin_snapshot = twin;
  auto f = run(d, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].expiration_date, "2026-12-05") << "no end date: start + 30 days";
  EXPECT_EQ(f[0].body_text,
            "Open Season opens 2026-11-05 (4 days) and runs through the end of the window. your current plan (ZZ) was "
            "not found in the 2026 premium table. Open the FEHB Plan Filter to compare what each plan would charge "
            "for the services you actually use.");
  ASSERT_EQ(f[0].evidence_refs.size(), 5u);
  EXPECT_EQ(f[0].evidence_refs[3].ref, "inputs.fehb.currentPlanCode");
  EXPECT_EQ(f[0].evidence_refs[4].ref, "inputs.fehb.currentEnrollmentCode");

  // The twin spells self-only "self_".
  c.twin_snapshot->inputs.fehb.current_plan_code = "10";
  c.twin_snapshot->inputs.fehb.current_enrollment_code = "self_";
  f = run(d, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NE(f[0].body_text.find(". your current plan 10 costs $188.32 biweekly (self)."), std::string::npos)
      << f[0].body_text;

  c.twin_snapshot->inputs.fehb.current_enrollment_code = "family";
  f = run(d, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].evidence_refs.size(), 3u) << "an unknown enrollment code skips the sentence";
}

namespace {

class Throwing final : public DecisionDetector {
 public:
  explicit Throwing(bool text) : text_(text) {}
  std::string_view version() const override { return "throwing@9.9"; }
  DecisionKind kind() const override { return DecisionKind::tsp_loan_end; }
  std::vector<DecisionFinding> detect(const DecisionContext&) const override {
    if (text_) throw std::runtime_error("boom");
    throw 42;
  }

 private:
  bool text_;
};

}  // namespace

TEST(Detectors, RunnerCatchesAThrowingDetector) {
  auto c = ctx("2026-10-01");
  c.user.dob = "1977-08-20";
  c.federal_events = all_known_federal_events();
  for (bool text : {true, false}) {
    tobrink::log::CaptureSink sink;
    const Throwing bad(text);
    std::vector<const DecisionDetector*> list(builtin_detectors().begin(), builtin_detectors().end());
    list.insert(list.begin() + 3, &bad);
    auto found = run_detectors(c, list);
    EXPECT_EQ(found, run_decision_detectors(c)) << "the other eight still run";
    EXPECT_EQ(found.size(), 2u);
    auto events = sink.find(kDetectorThrew, kDetectorsTarget);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(*events[0].field("detector"), "throwing@9.9");
    EXPECT_EQ(*events[0].field("error"), text ? "boom" : kNonStringPanic);
  }
}
