// Drift between two snapshots: the four detectors and their order.
#include <gtest/gtest.h>

#include "services/twin/calculators/pension.hpp"
#include "services/twin/drift.hpp"

using namespace tobrink;
using namespace tobrink::services::twin;
namespace tsp_profile = tobrink::services::tsp_profile;

namespace {

// Builds pairs of snapshots by hand, passes them to detect_twin_drift and checks which findings
// come back, with their wording, severity and order. A bare snapshot holds only a total and an
// as-of time; the other helpers add a pension with a traced annual figure, or components valued
// under a named method. A detector without its inputs stays silent, so a test wakes the one it
// wants by filling in that detector's fields. Passing one snapshot as both prior and current rules
// out any movement, which leaves the findings that rest on the present state alone.
TwinSnapshot with_total(int64_t cents) {
  TwinSnapshot s;
  s.outputs.total_pv_cents = cents;
  s.inputs.as_of = "2026-03-01T00:00:00.000Z";
  return s;
}

// Puts the annual figure in the trace under the kPensionNetAnnualStep label and leaves the
// component's own value at 0. The first step, with value 1, is there so that a detector reading
// the wrong step would miss the drop. The whole component is replaced, so trace inputs added
// earlier are lost on the next call.
void set_annuity(TwinSnapshot& s, int64_t annual, bool available = true) {
  CalcTrace trace;
  trace.steps = {CalcTraceStep{"High-3 (5 U.S.C. 8415)", std::nullopt, 1, std::nullopt},
                 CalcTraceStep{std::string(kPensionNetAnnualStep), std::nullopt, annual, std::nullopt}};
  s.outputs.components[TwinComponentKind::pension] = ComponentResult{available, 0, "v", trace, {}};
}

std::vector<DriftKind> kinds(const std::vector<DriftFinding>& findings) {
  std::vector<DriftKind> out;
  for (const auto& f : findings) out.push_back(f.detector);
  return out;
}

TEST(TwinDrift, TotalMovementBounds) {
  const DriftThresholds t;
  // A fall of $24,999 is 4.17% of $600,000, under both bounds. The next call falls by exactly
  // $25,000 and is reported: reaching a bound is enough, and one of the two suffices.
  EXPECT_TRUE(detect_twin_drift(with_total(60'000'000), with_total(57'500'100), t).empty());
  auto f = detect_twin_drift(with_total(60'000'000), with_total(57'500'000), t);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].headline, "The present value of your retirement plan fell by $25,000 (4.2%).");
  EXPECT_EQ(f[0].severity, AlertSeverity::low);
  EXPECT_EQ(f[0].detail,
            "It was $600,000 at your last snapshot and is $575,000 now. You are told when it moves by 5% or $25,000.");
  EXPECT_EQ(f[0].delta_cents, -2'500'000);
  // A fraction: the page shows it as a percent.
  EXPECT_NEAR(f[0].delta_percent, -0.041667, 1e-6);

  // Severity follows the percentage or the dollars, whichever ranks higher: 10% of $100,000 is
  // medium, but 10% of $1,000,000 is a $100,000 move and ranks high. The 5% case is reported at
  // exactly $5,000 and not at one cent less. A prior total of 0 has no percentage, so only the
  // dollar bound can report it.
  struct Case {
    int64_t prior, current;
    std::optional<AlertSeverity> severity;
  } cases[] = {
      {0, 3'000'000, AlertSeverity::low},          {10'000'000, 10'500'000, AlertSeverity::low},
      {10'000'000, 10'499'999, std::nullopt},       {10'000'000, 11'000'000, AlertSeverity::medium},
      {10'000'000, 12'000'000, AlertSeverity::high}, {100'000'000, 110'000'000, AlertSeverity::high},
  };
  for (const auto& c : cases) {
    auto found = detect_twin_drift(with_total(c.prior), with_total(c.current), t);
    ASSERT_EQ(found.size(), c.severity ? 1u : 0u) << c.prior << " -> " << c.current;
    if (c.severity) EXPECT_EQ(found[0].severity, *c.severity) << c.prior << " -> " << c.current;
  }
  // With nothing to divide by, the headline leaves out the percentage in brackets.
  EXPECT_EQ(detect_twin_drift(with_total(0), with_total(3'000'000), t)[0].headline, "The present value of your retirement plan rose by $30,000.");

  DriftThresholds eight;
  eight.total_pv_pct = 8.0;
  EXPECT_TRUE(detect_twin_drift(with_total(10'000'000), with_total(10'500'000), eight).empty())
      << "the stored percentage replaces the fixed 5 %";
  // A rise of $8,000 on $100,000 is exactly 8%, so a stored percentage is inclusive too, and the
  // detail sentence quotes the stored figure.
  auto at_eight = detect_twin_drift(with_total(10'000'000), with_total(10'800'000), eight);
  ASSERT_EQ(at_eight.size(), 1u);
  EXPECT_NE(at_eight[0].detail.find("when it moves by 8% or $25,000."), std::string::npos);
}

TEST(TwinDrift, AnnuityDrop) {
  TwinSnapshot prior = with_total(0), current = with_total(0);
  set_annuity(prior, 3'000'000);
  set_annuity(current, 2'980'000);
  // The annuity bound is strict, unlike the total's: a drop of 20,000 cents passes in silence and
  // 20,001 is reported. Both totals are 0, which keeps the total detector out of the count.
  EXPECT_TRUE(detect_twin_drift(prior, current, {}).empty()) << "a drop equal to the threshold";
  set_annuity(current, 2'979'999);
  auto f = detect_twin_drift(prior, current, {});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].headline, "FERS annuity dropped");
  EXPECT_EQ(f[0].detail, "Your projected FERS annuity dropped $200/yr since your last update. View the change on your Twin.");
  // The sentence rounds to whole dollars, $200, while delta_cents keeps the odd cent.
  EXPECT_EQ(f[0].delta_cents, -20'001);
  // Another system's pension is named for that system, as its members write it.
  for (const auto& [code, words] : {std::pair{"CSRS_OFFSET", "CSRS Offset"}, std::pair{"FSPS_RAE", "FSPS RAE"}}) {
    // Only the current snapshot's trace names the system, so the wording is taken from there.
    // Without such an input the text says FERS, as above.
    current.outputs.components[TwinComponentKind::pension].calc_trace->inputs = {
        CalcTraceInput{"Retirement system", json::Value(std::string(code)), "page", std::nullopt}};
    f = detect_twin_drift(prior, current, {});
    ASSERT_EQ(f.size(), 1u) << code;
    EXPECT_EQ(f[0].headline, std::string(words) + " annuity dropped");
    EXPECT_EQ(f[0].detail, "Your projected " + std::string(words) + " annuity dropped $200/yr since your last update. View the change on your Twin.");
  }
  // Read as a real figure, 1 cent a year would be a drop of almost $30,000. The availability flag
  // has to be tested before the amounts are compared.
  set_annuity(current, 1, false);
  EXPECT_TRUE(detect_twin_drift(prior, current, {}).empty()) << "an unavailable pension";
}

TEST(TwinDrift, GlidePathAtForty) {
  TwinSnapshot current = with_total(0);
  current.inputs.user.dob = "1986-03-01";  // 40.0 on the as-of date
  tsp_profile::TspProfileDto p;
  p.allocation_mode = tsp_profile::AllocationMode::custom;
  current.inputs.tsp.profile = p;
  // At 40 the target is 110 - 40 = 70% in stocks. A gap of exactly 10 points is silent and 10.5 is
  // medium on either side; a gap of exactly 20 is still medium and 20.5 is high. Both limits must
  // be exceeded, not just reached.
  struct Case {
    double stock;
    std::optional<AlertSeverity> severity;
  } cases[] = {{80, std::nullopt}, {80.5, AlertSeverity::medium}, {90, AlertSeverity::medium},
               {90.5, AlertSeverity::high}, {59.5, AlertSeverity::medium}};
  for (const auto& c : cases) {
    current.inputs.tsp.profile->alloc_c = c.stock;
    auto f = detect_twin_drift(current, current, {});
    ASSERT_EQ(f.size(), c.severity ? 1u : 0u) << c.stock;
    if (!c.severity) continue;
    EXPECT_EQ(f[0].severity, *c.severity) << c.stock;
    EXPECT_EQ(f[0].headline, c.stock > 70 ? "TSP is stock-heavy for your age" : "TSP is stock-light for your age");
  }
  // The share is printed as a whole percent, 80, while the gap keeps one decimal, 10.5pp, so the
  // two figures in the sentence need not add up exactly.
  current.inputs.tsp.profile->alloc_c = 80.5;
  EXPECT_EQ(detect_twin_drift(current, current, {})[0].detail,
            "Your TSP is 80% in stock funds (C/S/I). A common rule of thumb (110 minus your age) would put about 70% in "
            "stocks at age 40 — you're 10.5pp above. Not a recommendation, just worth a second look.");
  current.inputs.user.dob = "1931-03-01";  // 95: the target stays at 20
  current.inputs.tsp.profile->alloc_c = 31;
  // 110 - 95 would be 15 and the gap 16; with the floor of 20 it is 31 - 20 = 11. Here
  // delta_percent holds percentage points, not a fraction as for the total.
  EXPECT_DOUBLE_EQ(detect_twin_drift(current, current, {})[0].delta_percent, 11.0);
}

TEST(TwinDrift, FehbRiskWindowAndTheAsOfInstant) {
  TwinSnapshot current = with_total(0);
  current.inputs.user.dob = "1964-06-01";
  current.inputs.user.planned_retirement_age = 62;  // retires 2026-06-01
  current.inputs.fehb.five_year_rule_eligible_at_retirement = false;
  // Whole days are counted from the as-of instant in UTC, dropping any part of a day. Noon at
  // -05:00 is 17:00 UTC, leaving 91 days and 7 hours; 20:00 at -05:00 is already 01:00 UTC on 2
  // March, leaving 90 days and 23 hours.
  struct Case {
    const char* as_of;
    int64_t days;
  } cases[] = {{"2026-03-01", 92}, {"2026-03-01T12:00:00-05:00", 91}, {"2026-03-01T20:00:00-05:00", 90}};
  for (const auto& c : cases) {
    current.inputs.as_of = c.as_of;
    auto f = detect_twin_drift(current, current, {});
    ASSERT_EQ(f.size(), 1u) << c.as_of;
    // For this detector delta_percent carries the months left, as days over 30.44: 92 days give
    // about 3.02.
    EXPECT_DOUBLE_EQ(f[0].delta_percent, static_cast<double>(c.days) / 30.44) << c.as_of;
    EXPECT_EQ(f[0].severity, AlertSeverity::critical);
  }
  DriftThresholds t;
  // A window of 0 months shuts out a retirement still 90 days away.
  t.fehb_five_year_rule_risk_months = 0;
  EXPECT_TRUE(detect_twin_drift(current, current, t).empty());
  // Unknown eligibility is not the same as ineligible: only a definite false raises the warning.
  current.inputs.fehb.five_year_rule_eligible_at_retirement.reset();
  EXPECT_TRUE(detect_twin_drift(current, current, {}).empty());
  current.inputs.fehb.five_year_rule_eligible_at_retirement = false;
  current.inputs.user.dob = "1964-02-29";
  current.inputs.user.planned_retirement_age = 61;
  EXPECT_TRUE(detect_twin_drift(current, current, {}).empty()) << "29 February 2025 does not exist";

  // An entered retirement date is the one the window counts to.
  current.inputs.user.dob = "1964-06-01";
  current.inputs.user.planned_retirement_age = 62;
  current.inputs.as_of = "2026-03-01";
  current.inputs.tsp.profile = services::tsp_profile::default_tsp_profile();
  current.inputs.tsp.profile->retirement_date = "2026-06-30";
  // The default profile may wake the glide-path detector as well, so the finding is picked by
  // kind, not by position. From 1 March to 30 June is 121 days, against 92 to the 62nd birthday.
  std::optional<DriftFinding> entered;
  for (auto& f : detect_twin_drift(current, current, {}))
    if (f.detector == DriftKind::fehb_five_year_rule_risk) entered = f;
  ASSERT_TRUE(entered);
  EXPECT_DOUBLE_EQ(entered->delta_percent, 121.0 / 30.44);
}

TEST(TwinDrift, HighestSeverityFirst) {
  // The total falls by $25,000, which alone is low, and the annuity by $10,000 a year. The FEHB
  // warning is critical, so it must lead whatever order the detectors run in.
  TwinSnapshot prior = with_total(60'000'000), current = with_total(57'500'000);
  set_annuity(prior, 3'000'000);
  set_annuity(current, 2'000'000);
  current.inputs.user.dob = "1964-06-01";
  current.inputs.user.planned_retirement_age = 62;
  current.inputs.fehb.five_year_rule_eligible_at_retirement = false;
  EXPECT_EQ(kinds(detect_twin_drift(prior, current, {})),
            (std::vector<DriftKind>{DriftKind::fehb_five_year_rule_risk, DriftKind::fers_annuity_drop,
                                    DriftKind::total_pv_movement}));
}

// A snapshot of a pension and a TSP balance, each valued under its methodology version
// (none for an unavailable pension), their sum the total.
TwinSnapshot valued(std::optional<std::string> pension_version, int64_t pension, int64_t tsp) {
  // The pension carries no trace, hence no annual figure, so the annuity detector stays silent
  // even where the pension's value falls.
  TwinSnapshot s = with_total(pension_version ? pension + tsp : tsp);
  s.outputs.components[TwinComponentKind::pension] =
      ComponentResult{pension_version.has_value(), pension_version ? pension : 0, pension_version, std::nullopt, {}};
  s.outputs.components[TwinComponentKind::tsp] = ComponentResult{true, tsp, "tsp_projection@1.1", std::nullopt, {}};
  return s;
}

// A snapshot valued by an older method, compared with one by the new: the pension's
// change is told as a method change and the plan's movement is the rest's.
TEST(TwinDrift, AMethodChangeIsNotAMovement) {
  const std::string old_method = "pension_fers@1.0", now = kPensionMethodology;
  // The kinds are compared as a vector, so their order counts too. With unequal method versions
  // the pension is taken out of both totals before the bounds apply: a TSP going from $300,000 to
  // $301,000 is then under both. A prior pension without a version is no method change, and its
  // arrival counts as movement.
  struct Case {
    const char* name;
    TwinSnapshot prior, current;
    std::vector<DriftKind> want;
  } cases[] = {
      // $600,000 to $540,000 would be a 10 % fall.
      {"the pension revalued", valued(old_method, 30'000'000, 30'000'000), valued(now, 24'000'000, 30'000'000),
       {DriftKind::methodology_change}},
      {"revalued while the TSP rose 10 %", valued(old_method, 30'000'000, 30'000'000),
       valued(now, 24'000'000, 33'000'000), {DriftKind::total_pv_movement, DriftKind::methodology_change}},
      {"revalued while the TSP rose by less than the bounds", valued(old_method, 30'000'000, 30'000'000),
       valued(now, 24'000'000, 30'100'000), {DriftKind::methodology_change}},
      {"one method, the pension fell", valued(now, 30'000'000, 30'000'000), valued(now, 24'000'000, 30'000'000),
       {DriftKind::total_pv_movement}},
      // CSRS is valued as before: nothing to tell.
      {"revalued to the same figure", valued(old_method, 30'000'000, 30'000'000), valued(now, 30'000'000, 30'000'000),
       {}},
      {"a pension valued for the first time", valued(std::nullopt, 0, 30'000'000), valued(now, 24'000'000, 30'000'000),
       {DriftKind::total_pv_movement}},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds(detect_twin_drift(c.prior, c.current, {})), c.want) << c.name;

  // Refers to the second case by position, so a case inserted above it would change what is
  // checked here. Compared whole, the totals go from $600,000 to $570,000, a fall; without the
  // pension they rise by $30,000.
  auto f = detect_twin_drift(cases[1].prior, cases[1].current, {});
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].headline, "The present value of your retirement plan rose by $30,000 (10.0%).");
  EXPECT_EQ(f[0].detail,
            "It was $300,000 at your last snapshot and is $330,000 now, leaving out the FERS pension, now valued by a "
            "newer method. You are told when it moves by 5% or $25,000.");
  EXPECT_EQ(f[0].severity, AlertSeverity::medium);
  EXPECT_EQ(f[0].delta_cents, 3'000'000);
  EXPECT_EQ(f[1].severity, AlertSeverity::info);
  EXPECT_EQ(f[1].headline, "Your FERS pension is now valued by a newer method.");
  EXPECT_EQ(f[1].detail,
            "It counts $240,000 now, where the earlier method gave $300,000 at your last snapshot. Its lifetime value "
            "now allows for the law's cost-of-living raise falling short of prices (under FERS, none before 62). The "
            "difference is in how it is counted, not in your plan, and the plan's movement leaves it out.");
  EXPECT_EQ(f[1].delta_cents, -6'000'000);
  // A fraction of the earlier pension value, -60,000 / 300,000, not of the plan's total.
  EXPECT_DOUBLE_EQ(f[1].delta_percent, -0.2);
}

}  // namespace
