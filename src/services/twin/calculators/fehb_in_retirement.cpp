/*
 * Values the government's part of the FEHB premium after retirement and records the calculation in
 * a trace for display. Inputs are checked in stages, and a failing stage returns an unavailable
 * result with its reasons. The subsidy per pay period then comes from one of three routes: the
 * premium table, the statutory formula applied to the deduction, or a fixed 72 % share. It feeds
 * both an undiscounted total and a yearly stream discounted to today. The five-year rule is
 * applied last, so an ineligible user still gets a result, with the value 0.
 */
#include "services/twin/calculators/fehb_in_retirement.hpp"

#include <algorithm>

#include "services/health_plans/fehb_premiums.hpp"
#include "services/twin/shared.hpp"

namespace tobrink::services::twin {

namespace {

constexpr int64_t kPayPeriodsPerYear = 26;
// Must add up to 1 with kGovernmentShare: the approximation derives the total from this share and
// the subsidy from the other. kApproximateSharePct is the government share again, as the trace
// displays it.
constexpr double kEmployeeShare = 0.28;
constexpr double kGovernmentShare = 0.72;
constexpr double kApproximateSharePct = 72.0;

// The most the government pays per pay period in 2026 (OPM): 72 % of the program-wide
// weighted-average premium of each enrollment type (5 U.S.C. § 8906(b)(1)).
int64_t max_government_cents(health_plans::FehbEnrollment e) {
  // Cents per pay period. The same amounts stand as dollars in the trace text of the by_law route
  // ($324.76 for 32'476), so new figures must be entered in both places.
  switch (e) {
    case health_plans::FehbEnrollment::self: return 32'476;
    case health_plans::FehbEnrollment::self_plus_one: return 71'117;
    case health_plans::FehbEnrollment::self_and_family: return 77'803;
  }
  // Reached only by a value outside the three enumerators, which then gets the family maximum, the
  // highest of the three.
  return 77'803;
}

}  // namespace

ComponentResult compute_fehb_component(const TwinInputs& in) {
  const TwinUserInputs& u = in.user;
  const TwinFehbInputs& f = in.fehb;
  // The absent fields are gathered before returning, so one result names them all. Past this check
  // the four optionals can be dereferenced.
  std::vector<std::string> missing;
  if (!f.current_biweekly_premium_cents) missing.emplace_back("fehb.currentBiweeklyPremiumCents");
  if (!u.dob) missing.emplace_back("user.dob");
  if (!u.planned_retirement_age) missing.emplace_back("user.plannedRetirementAge");
  if (!f.five_year_rule_eligible_at_retirement) missing.emplace_back("fehb.fiveYearRuleEligibleAtRetirement");
  if (!missing.empty()) return unavailable(std::move(missing));

  const int64_t planned = *u.planned_retirement_age;
  if (auto bad = age_out_of_range("user.plannedRetirementAge", planned)) return unavailable({*bad});
  if (auto bad = age_out_of_range("user.lifeExpectancyAge", u.life_expectancy_age)) return unavailable({*bad});

  const auto age = age_in_years(*u.dob, in.as_of);
  if (!age) return unavailable({std::string(kUnparseableDob)});

  // Fractions of a year are kept: age 60.5 with a planned age of 62 gives 1.5. A planned age
  // already passed gives 0, not a negative time to discount over.
  const double until_retirement = std::max(static_cast<double>(planned) - *age, 0.0);
  // Retiring at 62 with a life expectancy of 85 gives 23 years and 598 periods. A life expectancy
  // at or below the planned age gives 0 of both.
  const int64_t years = std::max<int64_t>(u.life_expectancy_age - planned, 0);
  const int64_t periods = saturating_mul(years, kPayPeriodsPerYear);

  const int64_t deduction = *f.current_biweekly_premium_cents;
  std::optional<int64_t> government;
  // The lookup needs both codes. When the table has no row for the pair, government stays empty
  // and the enrollment code alone decides between the two routes left.
  if (f.current_plan_code && f.current_enrollment_code)
    if (auto row = health_plans::find_fehb_premium(*f.current_plan_code, *f.current_enrollment_code))
      government = row->biweekly_government_cents;

  int64_t total = 0;
  int64_t subsidy = 0;
  // The government pays the lesser of that maximum and 75 % of the plan's premium
  // (§ 8906(b)(2)), which is three times the enrollee's share: known the enrollment
  // type, the deduction gives the share exactly.
  const bool by_law = !government && f.current_enrollment_code.has_value();
  if (government) {
    subsidy = *government;
    total = saturating_add(deduction, *government);
  } else if (by_law) {
    // For Self Only, a deduction of 10'000 cents gives 30'000, below the maximum of 32'476, so the
    // total is 40'000 and the share 75.0 %. A deduction of 20'000 would give 60'000, so the
    // maximum applies: the total is 52'476 and the share 61.9 %.
    subsidy = std::min(max_government_cents(*f.current_enrollment_code), saturating_mul(deduction, 3));
    total = saturating_add(deduction, subsidy);
  } else {
    // Without an enrollment type the maximum cannot be chosen, so the deduction is taken as 28 %
    // of the premium: 10'000 cents give a total of 35'714 and a subsidy of 25'714.
    total = round_saturating(static_cast<double>(deduction) / kEmployeeShare);
    subsidy = round_saturating(static_cast<double>(total) * kGovernmentShare);
  }

  // An overflow here makes the component unavailable, whereas the saturating helpers used
  // elsewhere clamp. The trace can therefore dereference future_total below.
  const auto future_total = checked_mul(subsidy, periods);
  if (!future_total) return unavailable({"fehb.subsidy:overflow"});
  const int64_t annual = saturating_mul(subsidy, kPayPeriodsPerYear);
  // The yearly amount stays level because the rate is a real one: both are in today's dollars, and
  // no premium growth is added.
  const int64_t pv = present_value_of_annual_stream(annual, years, until_retirement, u.discount_rate_real_annual);
  const bool eligible = *f.five_year_rule_eligible_at_retirement;
  const int64_t value = eligible ? pv : 0;

  CalcTrace trace;
  trace.module = CalcTraceModule::fehb_in_retirement_subsidy;
  trace.methodology_version = kFehbMethodology;
  std::string total_source;
  std::string share_value;
  std::string share_source;
  if (government) {
    // The plan code is certain to be set here, since government is filled only inside the branch
    // that tested it.
    const std::string& plan = *f.current_plan_code;
    // Keeps a zero total, as from a zero deduction, from dividing by zero; the share then reads
    // 0.0%.
    const double divisor = total >= 2 ? static_cast<double>(total) : 1.0;
    total_source = "OPM-published total for plan " + plan + " (employee + government share, NP Active biweekly).";
    share_value = fixed_number(static_cast<double>(subsidy) / divisor * 100.0, 1) + "%";
    share_source = "Plan " + plan +
                   "'s OPM-published government contribution divided by its total premium (per 5 U.S.C. § 8906(b)).";
  } else if (by_law) {
    const double divisor = total >= 2 ? static_cast<double>(total) : 1.0;
    total_source = "Your deduction plus the government's share below.";
    share_value = fixed_number(static_cast<double>(subsidy) / divisor * 100.0, 1) + "%";
    share_source =
        "5 U.S.C. § 8906(b): the government pays the lesser of 72% of the program-wide weighted-average premium "
        "(in 2026 at most $324.76 a pay period for Self Only, $711.17 for Self Plus One and $778.03 for Self and "
        "Family) and 75% of your plan's premium (three times your share).";
  } else {
    total_source =
        "Approximated as (your deduction) ÷ (1 − government share). OPM publishes per-plan totals; the Twin will use "
        "the exact value once your plan code is set on the FEHB card.";
    share_value = fixed_number(kApproximateSharePct, 1) + "%";
    share_source =
        "5 U.S.C. § 8906(b) caps the government share at 75% of the bi-weekly premium; published program-wide "
        "weighted-average is ~72%.";
  }
  CalcTraceInput share = trace_input("Government share of premium", json::Value(share_value), share_source);
  share.provenance_ref = kFehbProvenanceRef;
  trace.inputs = {
      trace_input("Your biweekly FEHB deduction", dollars_text_value(deduction),
            "Your share of the FEHB premium per pay period, from your most recent LES or manual entry. Assumed to stay "
            "constant in today's dollars."),
      trace_input("Biweekly total premium", dollars_text_value(total), total_source),
      std::move(share),
      trace_input("Planned retirement age", json::Value(std::to_string(planned) + " years"), "From Financial Profile."),
      trace_input("Life expectancy", json::Value(std::to_string(u.life_expectancy_age) + " years"),
            "Used as the endpoint for the subsidy stream."),
      trace_input("Real discount rate", json::Value(fixed_number(u.discount_rate_real_annual * 100.0, 2) + "%"),
            "Real (inflation-adjusted) discount rate used to convert the future subsidy into today's dollars."),
      trace_input("5-year rule eligibility", json::Value(eligible ? "Yes" : "No"),
            eligible ? "Continuously enrolled in FEHB for at least 5 years immediately before retirement (5 U.S.C. § "
                       "8905(b)(1))."
                     : "Less than 5 years of continuous FEHB enrollment before retirement — the carry-forward subsidy "
                       "does not apply (5 U.S.C. § 8905(b)(1))."),
  };
  const std::string period_count = std::to_string(periods);
  // The discounting step shows pv even for an ineligible user. Only the last step drops to 0, in
  // agreement with the output value, so the reader sees what the rule takes away.
  trace.steps = {
      CalcTraceStep{"Government subsidy per pay period (government share × estimated total biweekly premium).",
                    std::nullopt, subsidy, std::nullopt},
      CalcTraceStep{"Pay periods of subsidy expected (life expectancy − retirement age, × 26 periods/year): " +
                        period_count + " biweekly periods.",
                    std::nullopt, std::nullopt, period_count + " periods"},
      CalcTraceStep{"Total subsidy in future dollars (per-period × number of periods).", std::nullopt, *future_total,
                    std::nullopt},
      CalcTraceStep{"Discount that future stream back to today across " + fixed_number(until_retirement, 1) +
                        " years until retirement.",
                    std::nullopt, pv, std::nullopt},
      eligible ? CalcTraceStep{"5-year FEHB continuity rule is satisfied — full present value counts.", std::nullopt, pv,
                               std::nullopt}
               : CalcTraceStep{"5-year FEHB continuity rule is NOT satisfied — the carry-forward subsidy does not apply.",
                               std::nullopt, 0, std::nullopt},
  };
  trace.output = CalcTraceOutput{value, kCentsUnit,
                                 "Present value (today's dollars) of the government's share of your FEHB premiums after "
                                 "retirement, gated on the 5-year continuity rule."};
  trace.notes = "This is a present-value figure. A future view may add a Medicare-coordinated alternative for post-65 "
                "estimates.";

  ComponentResult r;
  // Ineligibility leaves this true: a value of 0 is a computed answer, while unavailable means
  // that an input was missing or unusable or that the total overflowed.
  r.available = true;
  r.value_cents = value;
  r.methodology_version = kFehbMethodology;
  r.calc_trace = std::move(trace);
  return r;
}

}  // namespace tobrink::services::twin
