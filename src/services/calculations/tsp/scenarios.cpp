/*
 * Turns the JSON arguments of a balance projection and its what-if scenarios into checked inputs,
 * runs the projections and compares each scenario with the baseline. The work has two stages: the
 * from_json readers fill structs in which fund, system and mode names are still text, then
 * build_projection_input and convert_tsp_scenarios resolve those names and refuse bad values with
 * an invalid-input status. run_scenarios takes only the converted forms, deriving each variant
 * through scenario_input. The functions share no mutable state, so their order matters only
 * through the values passed along.
 */
#include "services/calculations/tsp/scenarios.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/json/error.hpp"
#include "core/json/fields.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::calculations::tsp {

namespace {

using Form = json::ObjectReader::Form;

// Collects into a local map and moves it out only at the end, so a bad value halfway leaves `out`
// untouched. Keys are taken as they come; an unknown fund name is refused later, by
// parse_core_fund or parse_l_fund_target.
json::Status read_named_fractions(json::Input in, NamedFractions& out) {
  if (!in->is_object()) return std::unexpected(json::invalid_type(in.value(), "a map"));
  NamedFractions items;
  for (const auto& [key, value] : in->as_object()) {
    double v = 0;
    if (auto s = json::read(in.at(value), v); !s) return s;
    items[key] = v;
  }
  out = std::move(items);
  return {};
}

template <typename... A>
core::Status invalid(fmt::format_string<A...> form, A&&... args) {
  return core::Status::invalid_input(fmt::format(form, std::forward<A>(args)...));
}

// Matches the whole text, so "G" and "g" pass while "G Fund" is refused.
core::Result<CoreFund> parse_core_fund(std::string_view name) {
  if (name == "G" || name == "g") return CoreFund::g;
  if (name == "F" || name == "f") return CoreFund::f;
  if (name == "C" || name == "c") return CoreFund::c;
  if (name == "S" || name == "s") return CoreFund::s;
  if (name == "I" || name == "i") return CoreFund::i;
  return std::unexpected(invalid("unknown core fund {}", name));
}

// Override rates beyond [-1, 1] serve no real assumption and, compounded over the
// horizon, would carry balances past what Money holds.
bool override_rate_in_range(double rate) { return rate >= -1.0 && rate <= 1.0; }

// Stops at the first bad entry, so the caller gets either the full set of rates or one error.
// Rates are fractions: 0.07 means seven percent, and 7 is refused by the range check.
core::Result<ReturnOverrides> convert_overrides(const ForwardReturnOverridesSpec& spec) {
  ReturnOverrides out;
  if (spec.core) {
    for (const auto& [name, rate] : *spec.core) {
      // Tested before the range because NaN fails both range comparisons and would otherwise be
      // reported as out of range.
      if (!std::isfinite(rate)) return std::unexpected(invalid("override core[{}] not finite", name));
      if (!override_rate_in_range(rate))
        return std::unexpected(invalid("override core[{}] must be in [-1.0, 1.0]", name));
      auto fund = parse_core_fund(name);
      if (!fund) return std::unexpected(fund.error());
      out.core[*fund] = rate;
    }
  }
  if (spec.l_funds) {
    for (const auto& [name, rate] : *spec.l_funds) {
      if (!std::isfinite(rate))
        return std::unexpected(invalid("override lFunds[{}] not finite", name));
      if (!override_rate_in_range(rate))
        return std::unexpected(invalid("override lFunds[{}] must be in [-1.0, 1.0]", name));
      auto fund = parse_l_fund_target(name);
      if (!fund) return std::unexpected(fund.error());
      out.l_funds[*fund] = rate;
    }
  }
  return out;
}

// Returns nullopt when the date passes, and `year` is then sure to hold a value, which lets the
// caller dereference it. Only the leading year is examined: "2031-05-01" is judged as 2031.
std::optional<core::Status> year_error(std::string_view label, std::string_view date, std::optional<int32_t>& year) {
  year = date_year_prefix(date);
  if (!year) return invalid("{} has no readable year", label);
  if (*year < kMinProjectionYear || *year > kMaxProjectionYear)
    return invalid("{} year {} is out of range", label, *year);
  return std::nullopt;
}

}  // namespace

constexpr auto tsp_allocation_spec_fields = [](auto& x, auto& f) {
  f.defaulted("g", x.g);
  f.defaulted("f", x.f);
  f.defaulted("c", x.c);
  f.defaulted("s", x.s);
  f.defaulted("i", x.i);
  // Lifecycle funds arrive as an open map of names, unlike the five fixed funds above, so their
  // spelling is settled only in build_projection_input.
  f.optional("lFunds", x.l_funds, read_named_fractions);
};

json::Status from_json(json::Input in, TspAllocationSpec& out) {
  return json::read_fields(in, out, "TspAllocationSpec", tsp_allocation_spec_fields, Form::object_or_array);
}

constexpr auto forward_return_overrides_spec_fields = [](auto& x, auto& f) {
  f.optional("core", x.core, read_named_fractions);
  f.optional("lFunds", x.l_funds, read_named_fractions);
};

json::Status from_json(json::Input in, ForwardReturnOverridesSpec& out) {
  return json::read_fields(in, out, "ForwardReturnOverridesSpec", forward_return_overrides_spec_fields,
                           Form::object_or_array);
}

constexpr auto tsp_project_balance_args_fields = [](auto& x, auto& f) {
  f.required("asOfDate", x.as_of_date);
  f.required("birthDate", x.birth_date);
  f.required("retirementDate", x.retirement_date);
  f.optional("separationDate", x.separation_date);
  f.required("currentBalanceCents", x.current_balance_cents);
  f.required("currentAllocation", x.current_allocation);
  // Read as text here; build_projection_input maps it to the matching system and decides whether
  // agency money applies.
  f.required("system", x.system);
  f.required("currentYearsOfService", x.current_years_of_service);
  f.required("employeeContributionFraction", x.employee_contribution_fraction);
  f.required("annualBasicPayCents", x.annual_basic_pay_cents);
  f.required("rothFraction", x.roth_fraction);
  f.optional("priorYearFicaWagesCents", x.prior_year_fica_wages_cents);
  f.optional("annualContributionGrowthRate", x.annual_contribution_growth_rate);
  f.optional("salaryScheduleCents", x.salary_schedule_cents);
  f.optional("mode", x.mode);
  f.optional("userSpecifiedReturns", x.user_specified_returns);
};

json::Status from_json(json::Input in, TspProjectBalanceArgs& out) {
  return json::read_fields(in, out, "TspProjectBalanceArgs", tsp_project_balance_args_fields, Form::object_or_array);
}

// Only the name is required. A scenario with nothing else leaves the baseline unchanged and so
// comes out with a delta of zero.
constexpr auto tsp_scenario_input_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.optional("extraContributionPerPayPeriodDollars", x.extra_contribution_per_pay_period_dollars);
  f.optional("payPeriodsPerYear", x.pay_periods_per_year);
  f.optional("rothFractionOverride", x.roth_fraction_override);
};

json::Status from_json(json::Input in, TspScenarioInput& out) {
  return json::read_fields(in, out, "TspScenarioInput", tsp_scenario_input_fields, Form::object_or_array);
}

constexpr auto tsp_project_scenarios_args_fields = [](auto& x, auto& f) {
  f.required("baseline", x.baseline);
  f.required("scenarios", x.scenarios);
};

json::Status from_json(json::Input in, TspProjectScenariosArgs& out) {
  return json::read_fields(in, out, "TspProjectScenariosArgs", tsp_project_scenarios_args_fields, Form::object_or_array);
}

// Accepts the four-digit year directly after the L or behind one space or underscore, so "L2050",
// "L 2050" and "L_2050" all give l2050. The L must be a capital, and a year off the five-year
// steps, such as "L2052", is an error.
core::Result<LFund> parse_l_fund_target(std::string_view name) {
  if (name == "LIncome" || name == "L Income" || name == "L_INCOME") return LFund::l_income;
  constexpr LFund kDated[] = {LFund::l2030, LFund::l2035, LFund::l2040, LFund::l2045, LFund::l2050,
                              LFund::l2055, LFund::l2060, LFund::l2065, LFund::l2070, LFund::l2075};
  if (name.size() >= 5 && name.front() == 'L') {
    std::string_view digits = name.substr(1);
    // Drops the separator only when five characters remain, leaving exactly the four digits to
    // compare: " 2050" becomes "2050".
    if (digits.size() == 5 && (digits.front() == ' ' || digits.front() == '_')) digits.remove_prefix(1);
    if (digits.size() == 4) {
      int year = 2030;
      // `year` moves in step with the array, so kDated must stay in ascending order without gaps:
      // its third entry, l2040, is compared with 2030 + 5 + 5.
      for (LFund fund : kDated) {
        if (digits == fmt::format("{}", year)) return fund;
        year += 5;
      }
    }
  }
  return std::unexpected(invalid("unknown L Fund target {}", name));
}

core::Result<void> check_unit_fraction(std::string_view label, double value) {
  // NaN is neither below 0 nor above 1, so without this test it would pass the range check below.
  if (!std::isfinite(value)) return std::unexpected(invalid("{} is not a finite number", label));
  if (value < 0.0 || value > 1.0) return std::unexpected(invalid("{} must be in [0.0, 1.0]", label));
  return {};
}

// Goes through the iterators so that each element is converted to Money by itself. Order is kept,
// which matters because the first element is the as-of year's pay.
std::vector<Money> widen_cents_list(const std::vector<int64_t>& cents) { return {cents.begin(), cents.end()}; }

// Reports the first failing date, or nullopt when all pass; the separation date is checked only if
// given.
std::optional<core::Status> projection_dates_error(const TspProjectBalanceArgs& args) {
  std::optional<int32_t> as_of, birth, retirement, separation;
  if (auto e = year_error("asOfDate", args.as_of_date, as_of)) return e;
  if (auto e = year_error("birthDate", args.birth_date, birth)) return e;
  if (auto e = year_error("retirementDate", args.retirement_date, retirement)) return e;
  if (args.separation_date)
    if (auto e = year_error("separationDate", *args.separation_date, separation)) return e;
  // Bounds the number of years the projection has to loop over. A retirement year before the as-of
  // year gives a negative difference and passes here.
  if (*retirement - *as_of > kMaxProjectionHorizonYears)
    return invalid("projection horizon of {} years exceeds {}", *retirement - *as_of,
                       kMaxProjectionHorizonYears);
  return std::nullopt;
}

// Takes the arguments by value so the date texts can be moved into the result. Every check comes
// before the first assignment to it, so a failure never yields a half-filled input.
core::Result<ProjectionInput> build_projection_input(TspProjectBalanceArgs args) {
  if (args.as_of_date.empty()) return std::unexpected(invalid("asOfDate is required"));
  if (args.birth_date.empty()) return std::unexpected(invalid("birthDate is required"));
  if (args.retirement_date.empty()) return std::unexpected(invalid("retirementDate is required"));

  const TspAllocationSpec& a = args.current_allocation;
  const std::pair<const char*, double> fractions[] = {{"g", a.g}, {"f", a.f}, {"c", a.c}, {"s", a.s}, {"i", a.i}};
  for (const auto& [label, value] : fractions)
    if (auto ok = check_unit_fraction(label, value); !ok) return std::unexpected(ok.error());

  std::map<LFund, double> l_funds;
  if (a.l_funds) {
    for (const auto& [name, value] : *a.l_funds) {
      if (auto ok = check_unit_fraction("lFunds[" + name + "]", value); !ok) return std::unexpected(ok.error());
      auto fund = parse_l_fund_target(name);
      if (!fund) return std::unexpected(fund.error());
      l_funds[*fund] = value;
    }
  }

  // A missing or unrecognised mode keeps the historical rates, whereas an unrecognised system is
  // an error.
  ProjectionReturnMode mode = ProjectionReturnMode::historical_long_term;
  if (args.mode == "user_specified") mode = ProjectionReturnMode::user_specified;
  else if (args.mode == "conservative") mode = ProjectionReturnMode::conservative;

  TspSystem system = TspSystem::fers;
  // CSRS and CSRS Offset members (and the Foreign Service's FSRDS) get no agency money.
  bool agency = true;
  // A member without agency money keeps `system` at fers; the `agency` flag alone marks the
  // difference, so both have to reach the projection input.
  if (args.system == "BRS" || args.system == "brs") system = TspSystem::brs;
  else if (args.system == "FERS" || args.system == "fers") system = TspSystem::fers;
  else if (no_agency_contributions(args.system)) agency = false;
  else return std::unexpected(invalid("unknown matching system {}", args.system));

  std::optional<ReturnOverrides> overrides;
  // Converted whatever the mode is, so a bad rate is refused even when the mode is not
  // user_specified.
  if (args.user_specified_returns) {
    auto converted = convert_overrides(*args.user_specified_returns);
    if (!converted) return std::unexpected(converted.error());
    overrides = std::move(*converted);
  }

  // Has to run before the moves below, which empty the date texts it reads.
  if (auto e = projection_dates_error(args)) return std::unexpected(*e);

  ProjectionInput in;
  if (args.prior_year_fica_wages_cents) in.prior_year_fica_wages_cents = *args.prior_year_fica_wages_cents;
  in.annual_contribution_growth_rate = args.annual_contribution_growth_rate;
  in.current_balance_cents = args.current_balance_cents;
  in.allocation_g = a.g;
  in.allocation_f = a.f;
  in.allocation_c = a.c;
  in.allocation_s = a.s;
  in.allocation_i = a.i;
  in.allocation_l_funds = std::move(l_funds);
  in.annual_basic_pay_cents = args.annual_basic_pay_cents;
  in.return_overrides = std::move(overrides);
  in.as_of_date = std::move(args.as_of_date);
  in.birth_date = std::move(args.birth_date);
  in.retirement_date = std::move(args.retirement_date);
  in.separation_date = std::move(args.separation_date);
  if (args.salary_schedule_cents) in.salary_schedule_cents = widen_cents_list(*args.salary_schedule_cents);
  in.current_years_of_service = args.current_years_of_service;
  in.employee_contribution_fraction = args.employee_contribution_fraction;
  in.roth_fraction = args.roth_fraction;
  in.system = system;
  in.agency_contributions = agency;
  in.return_mode = mode;
  return in;
}

// One bad scenario refuses the whole list; otherwise the output keeps the input order.
core::Result<std::vector<TspScenario>> convert_tsp_scenarios(const std::vector<TspScenarioInput>& inputs) {
  std::vector<TspScenario> out;
  out.reserve(inputs.size());
  for (const TspScenarioInput& s : inputs) {
    TspScenario scenario;
    scenario.name = s.name;
    if (s.extra_contribution_per_pay_period_dollars) {
      const double dollars = *s.extra_contribution_per_pay_period_dollars;
      if (!std::isfinite(dollars) || dollars < 0)
        return std::unexpected(
            invalid("scenario {} extra contribution must be non-negative finite", s.name));
      // Rounding matters: 0.29 * 100.0 is 28.999999999999996 in a double, and truncation would
      // lose a cent. A plain cast would also be undefined for a finite amount too large for
      // int64_t.
      scenario.extra_cents_per_pay_period = money::round_to_int64_saturating(dollars * 100.0);
    }
    if (s.roth_fraction_override) {
      const double roth = *s.roth_fraction_override;
      if (!std::isfinite(roth) || roth < 0.0 || roth > 1.0)
        return std::unexpected(invalid("scenario {} roth override must be in [0.0, 1.0]", s.name));
      scenario.roth_fraction_override = roth;
    }
    scenario.pay_periods_per_year = s.pay_periods_per_year.value_or(26);
    out.push_back(std::move(scenario));
  }
  return out;
}

// Expresses the extra amount as a share of yearly pay and adds it to the employee's fraction. With
// 10,000 cents per period, 26 periods and pay of 8,000,000 cents, 260,000 / 8,000,000 = 0.0325, so
// a baseline of 0.05 becomes 0.0825.
ProjectionInput scenario_input(const ProjectionInput& baseline, const TspScenario& scenario) {
  ProjectionInput in = baseline;
  // Pay below one cent would mean dividing by zero or a negative number, so the extra is then left
  // out. The product is taken in double, which avoids integer overflow.
  if (scenario.extra_cents_per_pay_period > 0 && baseline.annual_basic_pay_cents >= 1)
    in.employee_contribution_fraction =
        baseline.employee_contribution_fraction +
        static_cast<double>(scenario.extra_cents_per_pay_period) * static_cast<double>(scenario.pay_periods_per_year) /
            static_cast<double>(baseline.annual_basic_pay_cents);
  // Tests for presence, not value, so an override of 0 does replace the baseline's Roth share.
  if (scenario.roth_fraction_override) in.roth_fraction = *scenario.roth_fraction_override;
  return in;
}

// Projects the baseline once and derives each scenario from it rather than from the previous
// scenario, so results do not depend on the order of the list.
ScenariosOutcome run_scenarios(const ProjectionInput& baseline, const std::vector<TspScenario>& scenarios) {
  ScenariosOutcome out;
  out.baseline = compute_balance_projection(baseline);
  const Money base = out.baseline.projected_balance_cents;
  out.scenarios.reserve(scenarios.size());
  for (const TspScenario& scenario : scenarios) {
    ScenarioOutcome o;
    o.name = scenario.name;
    o.result = compute_balance_projection(scenario_input(baseline, scenario));
    o.delta_from_baseline_cents = o.result.projected_balance_cents - base;
    // A fraction, not a number of percent: a gain of 2,500,000 cents on a base of 50,000,000 gives
    // 0.05. A base below one cent gives 0, which avoids dividing by zero.
    o.delta_percent = base >= 1 ? static_cast<double>(o.delta_from_baseline_cents) / static_cast<double>(base) : 0.0;
    for (const ProjectionWarning& w : o.result.warnings) {
      const bool limit = w.code == ProjectionFlag::hit_elective_deferral_limit ||
                         w.code == ProjectionFlag::hit_annual_additions_limit;
      // Both limits share this one slot and the first warning wins. Since warnings come in the
      // order raised, that is the limit reached earliest.
      if (limit && !o.contribution_limit_warning) o.contribution_limit_warning = w.message;
      if (w.code == ProjectionFlag::roth_catchup_mandate_triggered && !o.roth_mandate_note)
        o.roth_mandate_note = w.message;
    }
    out.scenarios.push_back(std::move(o));
  }
  return out;
}

}  // namespace tobrink::services::calculations::tsp
