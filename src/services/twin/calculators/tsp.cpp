/*
 * Values the TSP part of a retirement plan and writes the explanation that goes with the figure.
 * compute_tsp_component checks the inputs, gathers what it derives from them in TspFacts, runs the
 * balance projection to the retirement date and takes inflation out of the result. The trace is
 * then written from the same facts and results, so the explanation and the value agree. The checks
 * must stay first, because projection_input and tsp_trace dereference the birth date and balance
 * without testing them.
 */
#include "services/twin/calculators/tsp.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/timestamp.hpp"
#include "core/programming_error.hpp"
#include "services/calculations/tsp/agency_contributions.hpp"
#include "services/calculations/tsp/lfund.hpp"
#include "services/calculations/tsp/projection.hpp"
#include "services/money/money.hpp"
#include "services/money/saturating.hpp"
#include "services/twin/retirement_date.hpp"
#include "services/twin/shared.hpp"

namespace tobrink::services::twin {

namespace {

namespace ct = calculations::tsp;

// Used as the source text of the allocation when there is no profile. It describes the 100 % G
// split that compute_tsp_component sets in that case, so the two must change together.
constexpr const char* kDefaultAllocationText =
    "Default 100% G Fund (you haven't set up your TSP Profile yet — open the TSP Profile page to enter your real "
    "allocation)";
// Takes the place of the match explanation in the trace when the inputs have agency contributions
// off.
constexpr const char* kNoAgencyText =
    "None: agencies pay TSP contributions only for FERS and uniformed-services (BRS) members (5 U.S.C. § 8432(c)).";
constexpr const char* kCustomAllocationText = "Your custom G/F/C/S/I split from the TSP Profile page";

// The match is exact and case-sensitive: "L2050" and "L 2050" both give l2050, while "l2050" gives
// nothing. An unknown name is no error, as describe_tsp_allocation then uses the profile's own
// percentages. A further dated fund needs a row in this table to be recognised.
std::optional<ct::LFund> l_fund_named(std::string_view name) {
  if (name == "LIncome" || name == "L Income" || name == "l_income") return ct::LFund::l_income;
  static constexpr struct {
    std::string_view plain, spaced;
    ct::LFund fund;
  } kDated[] = {
      {"L2030", "L 2030", ct::LFund::l2030}, {"L2035", "L 2035", ct::LFund::l2035}, {"L2040", "L 2040", ct::LFund::l2040},
      {"L2045", "L 2045", ct::LFund::l2045}, {"L2050", "L 2050", ct::LFund::l2050}, {"L2055", "L 2055", ct::LFund::l2055},
      {"L2060", "L 2060", ct::LFund::l2060}, {"L2065", "L 2065", ct::LFund::l2065}, {"L2070", "L 2070", ct::LFund::l2070},
      {"L2075", "L 2075", ct::LFund::l2075},
  };
  for (const auto& d : kDated)
    if (name == d.plain || name == d.spaced) return d.fund;
  return std::nullopt;
}

std::string pct1(double x) { return fixed_number(x, 1) + "%"; }

}  // namespace

// Two sources can fill the summary: the composition of a recognised L Fund, or the five
// percentages held in the profile. L Fund mode with no name, or with a name l_fund_named does not
// know, falls through to the second.
TspAllocationSummary describe_tsp_allocation(const TspProfileDto& p) {
  TspAllocationSummary s;
  if (p.allocation_mode == tsp_profile::AllocationMode::lfund && p.selected_l_fund) {
    if (auto fund = l_fund_named(*p.selected_l_fund)) {
      const ct::LFundComposition c = ct::lfund_composition(*fund);
      // Composition weights are fractions of one and the summary holds percentages, so 0.05
      // becomes 5. projection_input divides by 100 again.
      s.g_pct = c.g * 100;
      s.f_pct = c.f * 100;
      s.c_pct = c.c * 100;
      s.s_pct = c.s * 100;
      s.i_pct = c.i * 100;
      // Floating-point sums depend on their grouping, so regrouping these terms can change the
      // last bits of stock_pct, which the drift check compares with a threshold.
      s.stock_pct = s.i_pct + (s.c_pct + s.s_pct);
      s.text = *p.selected_l_fund + " L-Fund composition (current FRTIB target weights)";
      return s;
    }
  }
  // The profile already holds percentages, so they are copied without scaling.
  s.g_pct = p.alloc_g;
  s.f_pct = p.alloc_f;
  s.c_pct = p.alloc_c;
  s.s_pct = p.alloc_s;
  s.i_pct = p.alloc_i;
  s.stock_pct = s.s_pct + s.c_pct + s.i_pct;
  s.text = kCustomAllocationText;
  return s;
}

namespace {

// The salary of the open-ended history row, else the newest row's; 0 without history.
int64_t current_salary(const TwinInputs& in) {
  int64_t salary = 0;
  if (!in.salary_history.empty()) {
    // Relies on the history running from oldest to newest. The loop below replaces this value with
    // the first open-ended row, if there is one.
    salary = in.salary_history.back().annual_salary_cents;
    for (const auto& row : in.salary_history)
      if (row.end_date == tsp_profile::kOpenEndDate) {
        salary = row.annual_salary_cents;
        break;
      }
  }
  return salary;
}

// What the projection and its trace are computed from.
struct TspFacts {
  // Fractional years at the snapshot; the trace shows them to one decimal.
  double age = 0;
  int64_t planned = 0;
  // For the trace only: the projection itself works from dates, not from this count.
  int64_t years_to_retirement = 0;
  TspAllocationSummary alloc;
  int64_t salary = 0;
  // The rate as a percentage, kept as entered so that the trace can show it.
  double emp_pct = 0;
  // The same rate as a fraction held within 0 to 1; this is the one used in calculations.
  double employee_fraction = 0;
};

// The user's own day of the snapshot, as the pages count from it: a snapshot taken late in
// the evening is that day's, not the next one's in UTC. A bare date stands as it is.
std::string as_of_day(std::string_view as_of) {
  if (auto at = core::parse_rfc3339(as_of)) return core::dates::format_ymd(core::dates::local_day_of(*at));
  // Ten characters is the length of YYYY-MM-DD; a shorter text is kept whole.
  return std::string(as_of.substr(0, std::min<std::size_t>(as_of.size(), 10)));
}

// Maps the twin's inputs and facts to the projection's units: percentages become fractions, money
// stays in cents. The caller must have made sure that the birth date and the current balance are
// present.
ct::ProjectionInput projection_input(const TwinInputs& in, const TspFacts& f, const std::string& retirement) {
  const TwinUserInputs& u = in.user;
  const std::optional<TspProfileDto>& profile = in.tsp.profile;
  const TspAllocationSummary& alloc = f.alloc;
  // A stored 40 gives 0.4, and values outside 0 to 100 are held at the nearer end. Without a
  // profile the Roth share is 0.
  const double roth_fraction = profile ? std::clamp(profile->roth_pct / 100.0, 0.0, 1.0) : 0.0;
  const double years_of_service = profile ? profile->current_yos : 0.0;

  ct::ProjectionInput pi;
  pi.as_of_date = as_of_day(in.as_of);
  pi.birth_date = *u.dob;
  // Separation and retirement get the same date, so no gap between leaving service and retiring is
  // passed on.
  pi.retirement_date = retirement;
  pi.separation_date = retirement;
  pi.current_balance_cents = *in.tsp.current_balance_cents;
  pi.allocation_g = alloc.g_pct / 100.0;
  pi.allocation_f = alloc.f_pct / 100.0;
  pi.allocation_c = alloc.c_pct / 100.0;
  pi.allocation_s = alloc.s_pct / 100.0;
  pi.allocation_i = alloc.i_pct / 100.0;
  pi.current_years_of_service = years_of_service;
  pi.employee_contribution_fraction = f.employee_fraction;
  pi.roth_fraction = roth_fraction;
  pi.annual_basic_pay_cents = f.salary;
  // Without a schedule the field is left as constructed. tsp_trace tests the same optional to
  // choose its wording on salary growth, so both places must keep the same condition.
  if (in.tsp.salary_schedule_cents)
    pi.salary_schedule_cents = std::vector<money::Money>(in.tsp.salary_schedule_cents->begin(),
                                                         in.tsp.salary_schedule_cents->end());
  // The page's projection runs under the profile's own agency system and return
  // assumption; only the defaults without a profile are FERS and historical.
  pi.system = profile ? profile->system : ct::TspSystem::fers;
  pi.agency_contributions = in.tsp.agency_contributions;
  // The profile is tested before it is read. An assumption other than conservative, or no profile,
  // selects the historical returns.
  pi.return_mode = profile && profile->forward_return_assumption == tsp_profile::ForwardReturnAssumption::conservative
                       ? ct::ProjectionReturnMode::conservative
                       : ct::ProjectionReturnMode::historical_long_term;
  return pi;
}

// A balance at retirement in today's dollars, as the Retirement page shows it: 3% a year
// of inflation taken out over the whole calendar years to the retirement year.
struct TodaysDollars {
  // Also the exponent printed in the trace's last step, so the reader can redo the division.
  int64_t years = 0;
  int64_t cents = 0;
};

// Only the year numbers count, not months or days: from 2025-11-20 to 2035-01-05 is 10 years. A
// balance of 10,000,000 cents is then divided by 1.03^10, about 1.3439, which gives 7,440,939
// cents.
TodaysDollars in_todays_dollars(int64_t future_cents, std::string_view as_of, std::string_view retirement) {
  TodaysDollars t;
  const auto year = [](std::string_view d) -> int64_t {
    const auto ymd = core::dates::parse_ymd_shape(d);
    return ymd ? ymd->year : 0;
  };
  // A retirement year at or before the snapshot's year gives 0, so the divisor is 1 and the amount
  // is not inflated.
  t.years = std::max<int64_t>(0, year(retirement) - year(as_of));
  t.cents = round_saturating(static_cast<double>(future_cents) / std::pow(1.0 + kInflationAnnual, static_cast<double>(t.years)));
  return t;
}

// Explains a projection that has already run. It takes the finished results as arguments, so a
// change to the calculation needs its matching text changed here.
CalcTrace tsp_trace(const TwinInputs& in, const TspFacts& f, const ct::ProjectionResult& projection, const TodaysDollars& today) {
  const std::optional<TspProfileDto>& profile = in.tsp.profile;
  const TspAllocationSummary& alloc = f.alloc;
  const int64_t salary = f.salary, years_to_retirement = f.years_to_retirement, planned = f.planned;
  const double emp_pct = f.emp_pct, employee_fraction = f.employee_fraction;
  // Clamped the same way as in compute_tsp_component, so the future amount shown is the one that
  // was brought to today's dollars.
  const int64_t future = money::clamp_to_int64(projection.projected_balance_cents);
  // Counted from the projection's rows, whereas years_to_retirement is rounded from ages. The
  // first step prints both, and nothing here makes them equal.
  const int64_t rows = static_cast<int64_t>(projection.years.size());

  // The match shown is worked out here from the current salary and contribution fraction; it is
  // not read from the projection.
  ct::AgencyContributions agency;
  if (in.tsp.agency_contributions)
    agency = ct::compute_agency_contributions({salary, employee_fraction, 0.0, ct::TspSystem::fers});

  const bool scheduled = in.tsp.salary_schedule_cents.has_value();
  CalcTrace trace;
  trace.module = CalcTraceModule::tsp_projection;
  trace.methodology_version = kTspMethodology;
  const std::string age1 = fixed_number(f.age, 1);
  const std::string pct = plain_number(emp_pct);
  // Salary is in cents and is divided by 100 for display: 10,000,000 cents at a fraction of 0.05
  // shows a contribution of 5,000 dollars.
  trace.inputs = {
      trace_input("Current TSP balance", dollars_text_value(*in.tsp.current_balance_cents),
            "From your TSP Profile."),
      trace_input("Current age", json::Value(age1 + " years"), "Calculated from your birth date in Financial Profile."),
      trace_input("Years to retirement", json::Value(years_to_retirement),
            std::to_string(planned) + " (planned retirement age) − " + age1 + " (current age), rounded to whole years."),
      trace_input("Fund allocation",
            json::Value("G " + pct1(alloc.g_pct) + " · F " + pct1(alloc.f_pct) + " · C " + pct1(alloc.c_pct) + " · S " +
                        pct1(alloc.s_pct) + " · I " + pct1(alloc.i_pct)),
            alloc.text),
      trace_input("Expected annual return", json::Value(fixed_number(projection.average_weighted_return * 100.0, 2) + "%"),
            "Weighted average of the long-run historical returns for each TSP fund in your allocation."),
      trace_input("Annual salary", json::Value("$" + fixed_number(static_cast<double>(salary) / 100.0, 0)),
            salary > 0 ? "Most recent salary on file (from your latest SF-50 / LES, or manually entered)."
                       : "No salary on file yet — contributions assumed at $0. Add a salary in Financial Profile to refine."),
      trace_input("Salary growth", json::Value(scheduled ? "GS pay table" : "3% per year"),
            scheduled ? "Salary grows year by year along the official GS pay table — automatic within-grade step "
                        "increases plus your planned promotions. This is the same projection the Projected TSP figure "
                        "on the Retirement page uses."
                      : "Salary assumed to grow 3% per year (the default used when you haven't set a GS grade/step). "
                        "Set your GS position to project along the official pay table instead."),
      trace_input("Your contribution rate", json::Value(pct + "%"),
            profile ? "From your TSP Profile."
                    : "Default 5% (the rate that captures the full FERS agency match) — set up your TSP Profile to "
                      "refine."),
      trace_input("Your annual contribution",
            json::Value("$" + fixed_number(static_cast<double>(salary) / 100.0 * employee_fraction, 0)),
            "Annual salary × your contribution rate (" + pct + "%)."),
      trace_input("Agency annual match", json::Value("$" + fixed_number(static_cast<double>(agency.total_cents) / 100.0, 0)),
            in.tsp.agency_contributions
                ? "FERS agency match: 1% automatic + dollar-for-dollar on the first 3% you contribute + 50¢-per-dollar "
                  "on the next 2%."
                : kNoAgencyText),
  };
  // The second step carries the balance in future dollars and the third the deflated one, which
  // equals the trace's output.
  trace.steps = {
      CalcTraceStep{"Project the balance forward year by year for " + std::to_string(years_to_retirement) + " year" +
                        std::string(plural_s(years_to_retirement)) +
                        ", growing the balance at the expected return and adding your contribution + the agency match "
                        "each year.",
                    std::nullopt, std::nullopt,
                    std::to_string(rows) + " year" + std::string(plural_s(rows)) + " projected."},
      CalcTraceStep{"Take the balance on the retirement day, the final year counted up to that day (future dollars).", std::nullopt, future,
                    std::nullopt},
      CalcTraceStep{"Bring it to today's dollars: ÷ 1.03^" + std::to_string(today.years) + " (3% a year inflation over the " +
                        std::to_string(today.years) + " year" + std::string(plural_s(today.years)) +
                        " to your retirement year).",
                    std::nullopt, today.cents, std::nullopt},
  };
  trace.output = CalcTraceOutput{today.cents, kCentsUnit,
                                 "Projected TSP balance at retirement, in today's dollars (the balance you retire with, "
                                 "3% a year inflation taken out) — the Projected TSP figure of the Retirement page in "
                                 "today's dollars."};
  trace.notes =
      "The TSP figure here is the balance at retirement in today's dollars, so it adds up with the present values of "
      "pension, FEHB, and Social Security, which are in today's dollars too.";
  // Set only when true; otherwise the optional stays empty and the member is left out of the JSON.
  if (!profile) trace.reduced_fidelity = true;
  return trace;
}

}  // namespace

// Problems with the inputs come back as an unavailable result naming the input at fault, not as an
// exception.
ComponentResult compute_tsp_component(const TwinInputs& in) {
  const TwinUserInputs& u = in.user;
  std::vector<std::string> missing;
  // Missing inputs are collected before returning, so the caller learns of all three gaps at once.
  if (!in.tsp.current_balance_cents) missing.emplace_back("tsp.currentBalanceCents");
  if (!u.dob) missing.emplace_back("user.dob");
  if (!u.planned_retirement_age) missing.emplace_back("user.plannedRetirementAge");
  if (!missing.empty()) return unavailable(std::move(missing));

  TspFacts f;
  f.planned = *u.planned_retirement_age;
  if (auto bad = age_out_of_range("user.plannedRetirementAge", f.planned)) return unavailable({*bad});

  const auto age = age_in_years(*u.dob, in.as_of);
  if (!age) return unavailable({std::string(kUnparseableDob)});
  f.age = *age;
  // With a planned age of 62, an age of 49.6 leaves 12.4 and gives 12; an age of 63 gives -1,
  // which is raised to 0.
  f.years_to_retirement = std::max<int64_t>(round_saturating(static_cast<double>(f.planned) - *age), 0);

  const std::optional<TspProfileDto>& profile = in.tsp.profile;
  if (profile) {
    f.alloc = describe_tsp_allocation(*profile);
  } else {
    // The other funds and stock_pct keep their zero defaults.
    f.alloc.text = kDefaultAllocationText;
    f.alloc.g_pct = 100;
  }
  f.salary = current_salary(in);
  f.emp_pct = profile ? profile->emp_pct : tsp_profile::kDefaultTspContributionPct;
  // A rate of 5 becomes 0.05. The clamp keeps the contribution between nothing and the whole
  // salary.
  f.employee_fraction = std::clamp(f.emp_pct / 100.0, 0.0, 1.0);

  const auto retirement = planned_retirement_date(in);
  if (!retirement) return unavailable({std::string(kUnparseableDob)});

  ct::ProjectionResult projection;
  try {
    projection = ct::compute_balance_projection(projection_input(in, f, *retirement));
  } catch (const ProgrammingError& e) {
    // Money arithmetic beyond 128 bits: only an overridden balance can get there.
    const std::string_view what = e.what();
    // The overflow is recognised by its message, so these constants must stay the texts that the
    // money code throws. Other programming errors are rethrown unchanged rather than passed off as
    // a bad balance.
    if (what != money::kMulRateOverflow && what != money::kRemainderOverflow) throw;
    return unavailable({kTspProjectionOverflow});
  }

  // Uses the same local day as the projection. Late on 31 December the UTC date may already be in
  // the next year, which would take out one year of inflation too few.
  const TodaysDollars today = in_todays_dollars(money::clamp_to_int64(projection.projected_balance_cents), as_of_day(in.as_of), *retirement);
  ComponentResult r;
  r.available = true;
  r.value_cents = today.cents;
  r.methodology_version = kTspMethodology;
  r.calc_trace = tsp_trace(in, f, projection, today);
  return r;
}

}  // namespace tobrink::services::twin
