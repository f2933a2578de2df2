/*
 * Values a federal retiree's annuity in today's dollars, in stages that build on one another.
 * project_annuity_at_planned_date checks the inputs, fills the engine's request and runs the
 * engine for the resolved system; project_fers_annuity then refuses an annuity that cannot be
 * drawn from that date or that rests on too little pay; compute_pension_component turns the net
 * annuity into a present value and writes the trace. Refusals travel up as lists of text entries
 * in std::unexpected and end as an unavailable component. The projection keeps the engine's
 * request beside its result, so a caller can ask again for the same person.
 */
#include "services/twin/calculators/pension.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/dates/ymd.hpp"
#include "core/json/read.hpp"
#include "services/calculations/retirement_systems/dispatch.hpp"
#include "services/calculations/service_credit.hpp"
#include "services/money/saturating.hpp"
#include "services/social_security/claiming.hpp"
#include "services/twin/calculators/tsp.hpp"
#include "services/twin/retirement_date.hpp"
#include "services/twin/shared.hpp"

namespace tobrink::services::twin {

namespace {

namespace rs = calculations::retirement_systems;

// The categories of the retirement form; the special ones are valued with the
// special-provision rule.
std::optional<rs::SpecialCategory> special_category(std::string_view text) {
  using C = rs::SpecialCategory;
  constexpr std::pair<std::string_view, C> kForm[] = {
      {"regular", C::regular}, {"leo", C::leo},   {"firefighter", C::firefighter},
      {"atc", C::atc},         {"cbpo", C::cbpo}, {"nmc", C::nmc},
      {"capitol_police", C::capitol_police},      {"scpd", C::scpd},
      {"fers_special_other", C::fers_special_other}};
  // The comparison is exact: "LEO" or a text with a trailing space finds no entry, and category_of
  // then refuses the input.
  for (const auto& [name, c] : kForm)
    if (name == text) return c;
  return std::nullopt;
}

// An absent category counts as regular, but an unknown text is an error that carries that text.
// Falling back to regular there would value a special-provision career by the wrong rule without
// telling anyone.
std::expected<rs::SpecialCategory, std::vector<std::string>> category_of(const TwinUserInputs& u) {
  if (!u.fers_category) return rs::SpecialCategory::regular;
  auto known = special_category(*u.fers_category);
  if (!known) return std::unexpected(std::vector<std::string>{"system_not_supported_in_slice_1:category=" + *u.fers_category});
  return *known;
}

constexpr const char* kAfterRetirement = "user.fersStartDate:after_retirement_date";
constexpr const char* kInsufficientWindow = "salaryHistory:insufficient_36_month_window";
// Has to stay equal to kEngineErrorPrefix plus the "ineligible: " that engine_error_entry writes,
// so that a refusal reads the same whether the engine returned an error or an ineligible result.
constexpr const char* kIneligiblePrefix = "fers_engine_error:ineligible: ";
constexpr const char* kEngineErrorPrefix = "fers_engine_error:";
constexpr const char* kNotEligibleFallback = "not eligible for an immediate annuity at the planned retirement age";

// 5 U.S.C. § 8462(c): a regular FERS annuitant's first raise is the one made once 62.
constexpr int64_t kFersColaAge = 62;

// The trace's words for the raise: the input's value, its source, and what the output allows for.
struct ColaWords {
  std::string value;
  std::string source;
  std::string allowance;
};

// Picks the wording from the same cola value that drives the valuation. full_prices returns early;
// both capped kinds share the raise percentage and differ in the legal source and in whether a
// wait before 62 is mentioned.
ColaWords cola_words(PensionCola cola, rs::RetirementSystem system, int64_t planned_age, double price_rise) {
  using S = rs::RetirementSystem;
  // Rates are fractions here, so 0.025 is shown as "2.50%".
  const std::string prices = fixed_number(price_rise * 100.0, 2) + "%";
  if (cola == PensionCola::full_prices)
    return {"The full rise in prices (" + prices + " a year)",
            std::string(system == S::fsrds || system == S::fsrds_offset ? "22 U.S.C. § 4066" : "5 U.S.C. § 8340") +
                ": the annuity is raised each year by the full rise in prices, so in today's dollars it keeps its value.",
            "It keeps its value in today's dollars: the law raises it by the full rise in prices."};
  // The raise comes from capped_cola, while kCapped below states its rule in words; a change to
  // one needs the same change in the other. By that rule a price rise of 2.5% gives a 2% raise,
  // and one of 3.4% gives 2.4%.
  const std::string raise = fixed_number(capped_cola(price_rise) * 100.0, 2) + "%";
  constexpr const char* kCapped = "the price rise up to 2%, 2% for a rise of 2% to 3%, the rise less 1 point above that";
  constexpr const char* kLost = ". The part of the price rise it does not make up is lost each year.";
  std::string source;
  // Order matters: capped_from_62 is settled first, then the Foreign Service family, and whatever
  // remains is described as a special-provision retiree.
  if (cola == PensionCola::capped_from_62)
    source = std::string("5 U.S.C. § 8462: a FERS annuity gets no cost-of-living raise before 62 (§ 8462(c)), then ") +
             kCapped + " (§ 8462(b))" + kLost;
  else if (rs::is_fsps_family(system))
    source = std::string("The Foreign Service Pension System raises the annuity as FERS raises its special categories', "
                         "from retirement at any age: ") +
             kCapped + " (5 U.S.C. § 8462(b))" + kLost;
  else
    source = std::string("5 U.S.C. § 8462(b)–(c): a special-provision retiree is raised from retirement at any age by ") +
             kCapped + kLost;
  // The wait is mentioned just for those who retire before 62. Someone planning 60 reads "None
  // before 62, then …"; someone planning 62 or later reads the raise "from retirement", since no
  // year of the annuity is spent under 62.
  const bool waits = cola == PensionCola::capped_from_62 && planned_age < kFersColaAge;
  const std::string value = (waits ? "None before 62, then " + raise + " a year" : raise + " a year from retirement") +
                            ", against prices rising " + prices;
  return {value, source,
          "It allows for the law's smaller raise: " + std::string(waits ? "none before 62, then " : "") + raise +
              " a year against prices rising " + prices + "."};
}

// Reads the first ten characters, so "2031-04-30T00:00:00" counts as "2031-04-30". Both the shape
// test and the calendar parse must succeed before the fields are returned; otherwise the caller
// gets nullopt.
std::optional<core::dates::Ymd> calendar_ymd(std::string_view text) {
  const std::string_view ten = text.size() > 10 ? text.substr(0, 10) : text;
  if (!core::dates::is_ymd_shape(ten) || !core::dates::parse_ymd_calendar(ten)) return std::nullopt;
  return core::dates::parse_ymd_shape(ten);
}

}  // namespace

// Stops at the first problem, in the order start date, category, system override. It doesn't run
// the engine or look at salary or birth date, so it can answer for a user whose other inputs are
// still incomplete.
std::expected<rs::ResolvedSystem, std::vector<std::string>> resolve_user_system(const TwinUserInputs& u) {
  using Missing = std::unexpected<std::vector<std::string>>;
  if (!u.fers_start_date) return Missing({"user.fersStartDate"});
  auto category = category_of(u);
  if (!category) return Missing(std::move(category.error()));
  // The system the retirement page resolves: its own choice, the Foreign Service box,
  // else the hire date.
  rs::ResolverInput resolver;
  resolver.hire_date = *u.fers_start_date;
  resolver.category = *category;
  resolver.foreign_service = u.foreign_service.value_or(false);
  if (u.system_override) {
    // An override that matches no known system is refused; dropping it would let the hire date
    // decide against the user's stated choice.
    auto system = json::enum_from_text(rs::kRetirementSystemTexts, *u.system_override);
    if (!system) return Missing({"user.systemOverride:unknown"});
    resolver.system_override = *system;
  }
  return rs::resolve_retirement_system(resolver);
}

std::expected<FersAnnuityProjection, std::vector<std::string>> project_annuity_at_planned_date(const TwinInputs& in) {
  using Missing = std::unexpected<std::vector<std::string>>;
  const TwinUserInputs& u = in.user;
  // Absent inputs are gathered and returned together, so one answer names all four if need be. The
  // checks after this block return at their first failure, and they dereference the optionals that
  // this block has proved present.
  std::vector<std::string> missing;
  if (!u.dob) missing.emplace_back("user.dob");
  if (!u.planned_retirement_age) missing.emplace_back("user.plannedRetirementAge");
  if (!u.fers_start_date) missing.emplace_back("user.fersStartDate");
  if (in.salary_history.empty()) missing.emplace_back("salaryHistory");
  if (!missing.empty()) return Missing(std::move(missing));

  auto category = category_of(u);
  if (!category) return Missing(std::move(category.error()));

  const int64_t planned = *u.planned_retirement_age;
  // Both ages are range-checked before any date or year count is derived from them.
  if (auto bad = age_out_of_range("user.plannedRetirementAge", planned)) return Missing({*bad});
  if (auto bad = age_out_of_range("user.lifeExpectancyAge", u.life_expectancy_age)) return Missing({*bad});

  const auto retirement = planned_retirement_date(in);
  if (!retirement) return Missing({std::string(kUnparseableDob)});

  // Service is counted as the retirement page counts it: both days in, thirty days past
  // the whole months make one more, so the engine also joins the days left to the sick leave.
  const auto start = calendar_ymd(*u.fers_start_date);
  // The retirement date is parsed with the same helper as the start date, so both ends of the
  // service period pass the same tests.
  const auto end = calendar_ymd(*retirement);
  // Stays 0 unless both dates parse, and a failed count also falls back to 0, so the test below
  // needs one condition for a start on or after the end and for a count that could not be made.
  int64_t months = 0;
  if (start && end)
    months = calculations::service_months_between(u.fers_start_date->substr(0, 10), retirement->substr(0, 10)).value_or(0);
  if (!start || !end || months <= 0) return Missing({kAfterRetirement});

  // From here the engine's request is filled in. Dates are passed on as text in the form they were
  // received, while the parsed copies above served to test them and are not sent.
  rs::RetirementInput ri;
  ri.employee.birth_date = *u.dob;
  ri.employee.hire_date = *u.fers_start_date;
  ri.employee.separation_date = *retirement;
  ri.employee.category = *category;
  ri.employee.is_postal_employee = false;
  // The months the retirement page counts: its typed figure where there is one.
  const int64_t civilian = u.creditable_months.value_or(months);
  // A typed month count replaces the one from the dates, but the dates must still have given a
  // positive count to get this far. The same figure is returned as civilian_months and shown in
  // the trace.
  ri.service_credit.creditable_civilian_months = civilian;
  // Negative hours become 0 before the conversion to an unsigned count.
  ri.service_credit.unused_sick_leave_hours = round_to_u32_clamped(std::max(u.sick_leave_hours, 0.0));
  // Years become months here: 2.5 years bought back is sent as 30 months. A negative figure counts
  // as none.
  ri.service_credit.deposited_military_months = round_to_u32_clamped(std::max(u.military_service_years_bought, 0.0) * 12.0);
  ri.service_credit.undeposited_military_months = std::max<int64_t>(u.undeposited_military_months.value_or(0), 0);
  // Works on the service_credit filled above. Absent month counts and an absent deposit amount go
  // in as 0, and an absent paid flag as false.
  calculations::add_non_deduction_service(ri.service_credit, u.non_deduction_months_before_1982.value_or(0),
                                          u.non_deduction_months_from_1982.value_or(0),
                                          u.non_deduction_deposit_paid.value_or(false),
                                          u.non_deduction_deposit_owed.value_or(0));
  // The row still open has a marker instead of an end date. It's closed at the retirement date,
  // which assumes that today's salary runs unchanged until then; closed rows keep their own end.
  for (const auto& row : in.salary_history)
    ri.pay_history.push_back(rs::PayRecord{row.start_date,
                                           row.end_date == tsp_profile::kOpenEndDate ? *retirement : row.end_date,
                                           row.annual_salary_cents});
  // The engine is asked as of the retirement day, not the twin's as_of day. The time between the
  // two is dealt with later, by discounting in compute_pension_component.
  ri.as_of_date = *retirement;
  ri.retirement_type = rs::SeparationType::voluntary_immediate;
  // The elected survivor benefit reduces the annuity, as on the retirement page.
  if (u.survivor_election) {
    auto id = json::enum_from_text(rs::kSurvivorElectionTypeTexts, *u.survivor_election);
    if (!id) return Missing({"user.survivorElection:unknown"});
    // The explicit choice "none" leaves the field empty, the same request as when no election was
    // made; an unknown text has already been refused above.
    if (*id != rs::SurvivorElectionType::none) ri.survivor_election = rs::SurvivorElection{*id, std::nullopt, std::nullopt};
  }
  // The CSRS Offset is taken from the benefit payable when it starts, as the retirement
  // page sends it: at 62, or at the age reached when the annuity begins after 62.
  const auto birth = social_security::birth_from_text(*u.dob);
  const auto separation_day = core::dates::parse_ymd_calendar(retirement->substr(0, 10));
  const auto separation = separation_day ? std::optional(std::chrono::year_month_day(*separation_day)) : std::nullopt;
  // Without a positive benefit at 62, a readable birth date and a retirement day, the field stays
  // empty and the calculation goes on. This is not reported as a missing input.
  if (in.social_security.at_62_monthly_cents && *in.social_security.at_62_monthly_cents > 0 && birth && separation) {
    rs::SocialSecurityInput ss;
    ss.monthly_ss_benefit_with_offset_service = social_security::benefit_when_annuity_begins_cents(
        *birth, *separation, *in.social_security.at_62_monthly_cents, in.social_security.pia_fra_monthly_cents);
    ss.is_ss_eligible = true;
    ri.social_security = ss;
  }

  // Keeps "not given" apart from 0: an absent count stays nullopt, a negative one becomes 0, and a
  // large one is clamped to 32 bits.
  auto months_of = [](const std::optional<int64_t>& v) -> std::optional<uint32_t> {
    if (!v) return std::nullopt;
    return round_to_u32_clamped(static_cast<double>(std::max<int64_t>(*v, 0)));
  };
  // The start date and the category were checked above, so the one refusal that can still arise
  // here is an unknown system override.
  auto system = resolve_user_system(u);
  if (!system) return Missing(std::move(system.error()));
  const rs::ResolvedSystem& resolved = *system;
  const rs::EngineExtras extras{months_of(u.covered_service_months), months_of(u.atc_frontline_months), std::nullopt, false};
  auto result = rs::compute_for_system(ri, resolved, extras);
  if (!result) return Missing({engine_error_entry(result.error())});
  // The request is moved out last, after the engine has used it. The resolved system is copied,
  // because the reference points into a local that ends with this function.
  return FersAnnuityProjection{std::move(*result), *retirement, civilian, std::move(ri), resolved, extras};
}

// Builds the entry from the status code. The four named codes get their own words and the detail
// alone, such as "fers_engine_error:missing rule data: …"; other codes fall back to the status's
// full message. Stored snapshots hold these words, so changing them would make new entries differ
// from old ones.
std::string engine_error_entry(const core::Status& e) {
  const std::string prefix = kEngineErrorPrefix;
  switch (e.code) {
    case core::Code::invalid_input: return prefix + "validation error: " + e.detail;
    case core::Code::insufficient_history: return prefix + "insufficient history: " + e.detail;
    case core::Code::missing_rule: return prefix + "missing rule data: " + e.detail;
    case core::Code::ineligible: return prefix + "ineligible: " + e.detail;
    default: return prefix + e.message();
  }
}

// Short pay history comes from the engine as a warning on a finished result, not as an error, so a
// caller that needs a full three years has to ask for it here.
bool valued_from_short_pay_history(const rs::AnnuityResult& annuity) {
  return std::ranges::any_of(annuity.warnings,
                             [](const auto& w) { return w.code == rs::WarningCode::high3_insufficient_history; });
}

// Adds three refusals to a successful projection, tested in this order: not eligible, eligible but
// not paid from separation, and valued from short pay. The first that applies is the one reported,
// even when others hold too.
std::expected<FersAnnuityProjection, std::vector<std::string>> project_fers_annuity(const TwinInputs& in) {
  using Missing = std::unexpected<std::vector<std::string>>;
  auto projection = project_annuity_at_planned_date(in);
  if (!projection) return projection;
  const auto& result = projection->annuity;
  // The engine reports ineligibility as a result; the twin values no annuity that the
  // person could not draw at the planned age.
  if (!result.eligibility.eligible)
    return Missing({kIneligiblePrefix + result.eligibility.reason_if_ineligible.value_or(kNotEligibleFallback)});
  const auto& employee = projection->input.employee;
  // Eligibility alone is not enough: an annuity may be earned and yet start later. Valuing it from
  // the planned age would count payments that are not made, so it is refused with the engine's
  // text on the deferred start.
  if (!rs::paid_from_separation(result.eligibility, employee.birth_date, employee.separation_date))
    return Missing({std::string(kIneligiblePrefix) + rs::deferred_start_text(result)});
  if (valued_from_short_pay_history(result)) return Missing({kInsufficientWindow});
  return projection;
}

// The projection must succeed first, since the dereferences of the planned age and birth date
// below rely on its checks. The component's value, the last trace step and the trace output then
// carry the same present value.
ComponentResult compute_pension_component(const TwinInputs& in) {
  const TwinUserInputs& u = in.user;
  auto projection = project_fers_annuity(in);
  if (!projection) return unavailable(std::move(projection.error()));
  const auto& result = projection->annuity;
  const int64_t months = projection->civilian_months;
  const int64_t planned = *u.planned_retirement_age;
  // Repeats the conversion used for the engine's request, so the trace shows the hours that were
  // credited.
  const uint32_t sick_hours = round_to_u32_clamped(std::max(u.sick_leave_hours, 0.0));

  const auto age = age_in_years(*u.dob, in.as_of);
  if (!age) return unavailable({std::string(kUnparseableDob)});

  // Retiring at 62 with a life expectancy of 85 gives 23 yearly payments. When the planned age is
  // at or past life expectancy this is 0, and the component is available with a value of 0.
  const int64_t years = std::max<int64_t>(u.life_expectancy_age - planned, 0);
  // Age is fractional, so someone aged 57.5 who plans to retire at 62 waits 4.5 years. A planned
  // age already passed gives 0, which keeps the discount from turning into a gain.
  const double until_start = std::max(static_cast<double>(planned) - *age, 0.0);
  // This is the net figure, after the engine's reductions, and the trace's net annual step repeats
  // it.
  const int64_t annual = money::clamp_to_int64(result.net_annual_annuity);
  // The annuity at the planned date is in today's dollars; after it, the law's raise
  // decides how much of its value prices take each year.
  const PensionCola cola =
      pension_cola(result.system, rs::retired_under_special_provisions(projection->input.employee.category, result.eligibility));
  const int64_t value = present_value_of_pension(annual, planned, years, until_start, u.discount_rate_real_annual, cola,
                                                 kInflationAnnual);
  // Takes the same cola and inflation rate as the valuation above, so the explanation describes
  // the raise that was applied.
  const ColaWords words = cola_words(cola, result.system, planned, kInflationAnnual);

  CalcTrace trace;
  trace.module = CalcTraceModule::pension_fers;
  trace.methodology_version = kPensionMethodology;
  const bool bought = u.military_service_years_bought > 0;
  // The inputs are formatted for reading: High-3 cents become whole dollars, and 367 months of
  // service become 30.58 years. These texts do not feed back into the value.
  trace.inputs = {
      trace_input("High-3 average salary", "$" + fixed_number(static_cast<double>(result.high3) / 100.0, 0),
            "Highest 3 consecutive years of basic pay (averaged), from your salary history in Financial Profile."),
      trace_input("Years of service at retirement", fixed_number(static_cast<double>(months) / 12.0, 2),
            "From your FERS start date through your planned retirement date."),
      trace_input("Retirement age", std::to_string(planned) + " years", "Your planned retirement age (Financial Profile)."),
      trace_input("Sick leave at retirement", std::to_string(sick_hours) + " hours",
            "From Financial Profile. Federal rules credit sick leave hours toward your length of service for the annuity "
            "formula."),
      trace_input("Military service deposit",
            bought ? plain_number(u.military_service_years_bought) + " years bought back" : std::string("None"),
            bought ? "Military service years bought back via the Military Service Buyback (deposit completed)."
                   : "No military service bought back, or buyback deposit not yet marked complete in Financial Profile."),
      trace_input("Life expectancy", std::to_string(u.life_expectancy_age) + " years",
            "Used as the endpoint for the annuity present-value calculation."),
      trace_input("Real discount rate", fixed_number(u.discount_rate_real_annual * 100.0, 2) + "%",
            "Real (inflation-adjusted) discount rate used to convert future annuity payments into today's dollars."),
      trace_input("Cost-of-living adjustment", words.value, words.source),
  };
  // The remaining entries appear just where they say something: a system outside the FERS family,
  // a survivor election, or a category other than "regular".
  if (!rs::is_fers_family(result.system))
    trace.inputs.push_back(trace_input("Retirement system", std::string(json::enum_text(rs::kRetirementSystemTexts, result.system)),
                                 "From the retirement page: the system of your hire date, your Foreign Service box "
                                 "or your own choice there."));
  if (u.survivor_election)
    trace.inputs.push_back(trace_input("Survivor benefit", *u.survivor_election,
                                 "The survivor election on the retirement page; the annuity is reduced by it."));
  if (u.fers_category && *u.fers_category != "regular")
    trace.inputs.push_back(trace_input("Retirement category", *u.fers_category,
                                 "From the retirement page. Special-provision service earns 1.7% of the High-3 a year "
                                 "for the first 20 years and 1% after."));
  // The engine's own steps come first, in its order, with its amounts clamped to 64 bits. The net
  // annual figure and the present value follow.
  for (const auto& step : result.breakdown)
    trace.steps.push_back(CalcTraceStep{step.label + " (" + step.citation.statute.value_or("statute n/a") + ")",
                                        std::nullopt, money::clamp_to_int64(step.result_annual), std::nullopt});
  trace.steps.push_back(CalcTraceStep{std::string(kPensionNetAnnualStep), std::nullopt, annual, std::nullopt});
  trace.steps.push_back(CalcTraceStep{"Count each year's annuity payment at what the law's raise keeps of it after prices, "
                                      "discount it back to today and sum across " +
                                          std::to_string(years) + " year" + std::string(plural_s(years)) +
                                          " of retirement.",
                                      std::nullopt, value, std::nullopt});
  trace.output = CalcTraceOutput{value, kCentsUnit,
                                 "Present value (today's dollars) of the " + rs::system_words(result.system) +
                                     " pension stream you're projected to receive from retirement through life "
                                     "expectancy. " +
                                     words.allowance};

  ComponentResult r;
  r.available = true;
  r.value_cents = value;
  r.methodology_version = kPensionMethodology;
  r.calc_trace = std::move(trace);
  return r;
}

// Walks through the years carrying the share of today's value that the annuity still keeps. With
// capped_from_62, a planned age of 60, prices rising 3% and a 2% raise, the share is 1 in year
// one, 0.9709 and 0.9426 in the next two, which follow years spent at 60 and 61, then 0.9334 in
// year four, as the raise made at 62 brings the yearly factor up from 1 ÷ 1.03 to 1.02 ÷ 1.03.
int64_t present_value_of_pension(int64_t annual_cents, int64_t planned_age, int64_t years, double years_until_start,
                                 double rate, PensionCola cola, double price_rise) {
  if (years < 1) return 0;
  const double annual = static_cast<double>(annual_cents);
  // A full raise leaves the real value exactly where it was: the level stream.
  const double raised = cola == PensionCola::full_prices ? 1.0 : (1.0 + capped_cola(price_rise)) / (1.0 + price_rise);
  const double flat = 1.0 / (1.0 + price_rise);
  double kept = 1.0;
  double sum = 0;
  for (int64_t y = 1; y <= years; ++y) {
    // The first payment is already in today's dollars and loses nothing. The loss compounds from
    // the second year on, so kept must be updated before the year's amount is added.
    if (y > 1) {
      // The raise for the year just ended, when the annuitant was planned_age + y − 2.
      const bool raise = cola != PensionCola::capped_from_62 || planned_age + (y - 2) >= kFersColaAge;
      kept *= raise ? raised : flat;
    }
    // The exponent counts from today to the end of payment year y: with 4.5 years until the start,
    // the first payment is discounted over 5.5 years, and at 2% is divided by about 1.115.
    const double factor = std::pow(1.0 + rate, static_cast<double>(y) + years_until_start);
    // A rate of −100% makes the factor 0, and a lower one can make it negative or NaN. The test is
    // false for these, so such a year adds nothing instead of spoiling the sum.
    if (factor > 0) sum += annual * kept / factor;
  }
  // Rounding once at the end keeps yearly fractions of a cent from adding up to an error.
  return round_saturating(sum);
}

}  // namespace tobrink::services::twin
