// The twin's shared routines and its four calculators.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "core/json/json.hpp"
#include "services/calculations/tsp/projection.hpp"
#include "services/twin/calculators/fehb_in_retirement.hpp"
#include "services/twin/calculators/pension.hpp"
#include "services/twin/calculators/social_security.hpp"
#include "services/twin/calculators/tsp.hpp"
#include "services/twin/orchestrator.hpp"
#include "services/twin/retirement_date.hpp"
#include "services/twin/shared.hpp"

using namespace tobrink;
using namespace tobrink::services::twin;
namespace tsp_profile = tobrink::services::tsp_profile;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr const char* kAsOf = "2025-04-30T12:00:00.000Z";

using Keys = std::vector<std::string>;

tsp_profile::SalaryHistoryEntry salary(std::string start, std::string end, int64_t cents) {
  return {1, std::move(start), std::move(end), cents, tsp_profile::SalaryHistorySource::user_entered, std::nullopt, "c"};
}

// Age 52.0 on the as-of date, retiring at 62, life expectancy 85, 2 % real.
TwinInputs person() {
  TwinInputs in;
  in.user.id = 1;
  in.user.dob = "1973-04-30";
  in.user.planned_retirement_age = 62;
  in.user.life_expectancy_age = 85;
  in.user.discount_rate_real_annual = 0.02;
  in.user.fers_start_date = "2000-01-15";
  in.salary_history = {salary("2000-01-15", "current", 10'000'000)};
  in.as_of = kAsOf;
  return in;
}

const CalcTraceInput& trace_input(const ComponentResult& r, std::string_view name) {
  static const CalcTraceInput none{};
  if (!r.calc_trace) return none;
  for (const auto& i : r.calc_trace->inputs)
    if (i.name == name) return i;
  return none;
}
std::string input_text(const ComponentResult& r, std::string_view name) {
  const auto& v = trace_input(r, name).value;
  return v.is_string() ? v.as_string() : json::dump(v);
}

TEST(TwinShared, AgeDollarsAndNumberTexts) {
  EXPECT_EQ(age_in_years("1965-04-30", "2025-04-30"), 60.0);
  EXPECT_EQ(age_in_years("1965-04-30T00:00:00Z", "2025-04-30T09:00:00.000Z"), 60.0);
  EXPECT_LT(*age_in_years("2025-04-30", "2025-01-01"), 0);
  EXPECT_FALSE(age_in_years("1965-02-30", "2025-04-30"));
  EXPECT_FALSE(age_in_years("1965-4-30", "2025-04-30"));

  for (auto [cents, text] : std::initializer_list<std::pair<int64_t, const char*>>{
           {123456, "$1,234.56"}, {-5, "-$0.05"}, {0, "$0.00"}, {-25'000'00, "-$25,000.00"}, {99, "$0.99"},
           {std::numeric_limits<int64_t>::min(), "-$92,233,720,368,547,758.08"},
           {std::numeric_limits<int64_t>::max(), "$92,233,720,368,547,758.07"}})
    EXPECT_EQ(dollars_text_value(cents), json::Value(text)) << cents;

  struct Plain {
    double x;
    const char* text;
  } plains[] = {{5.0, "5"}, {2.5, "2.5"}, {4.5, "4.5"}, {1e20, "100000000000000000000"}, {1.5e-7, "0.00000015"}, {-0.25, "-0.25"}};
  for (const auto& p : plains) EXPECT_EQ(plain_number(p.x), p.text);
  EXPECT_EQ(fixed_number(30.5, 2), "30.50");
  EXPECT_EQ(fixed_number(0.125, 2), "0.12") << "the exact binary value, correctly rounded";
  EXPECT_EQ(plural_s(1), "");
  EXPECT_EQ(plural_s(0), "s");
}

TEST(TwinShared, PresentValueOfAnnualStream) {
  EXPECT_EQ(present_value_of_annual_stream(3'000'000, 23, 10.0, 0.02), 45'017'936);
  EXPECT_EQ(present_value_of_annual_stream(100'000, 1, 0.5, 0.02), 97'073);
  EXPECT_EQ(present_value_of_annual_stream(123, 0, 3.0, 0.02), 0);
  EXPECT_EQ(present_value_of_annual_stream(250, 4, 2.0, 0.0), 1000);
  EXPECT_EQ(present_value_of_annual_stream(250, 4, 2.0, -1.0), 0) << "a factor of zero adds nothing";
  EXPECT_EQ(present_value_of_annual_stream(kMax, 3, 0.0, 0.0), kMax) << "saturates";
}

TEST(TwinShared, IntegerGuards) {
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(kMin, -1), kMin);
  EXPECT_EQ(saturating_mul(kMax, -2), kMin);
  EXPECT_FALSE(checked_mul(kMax, 2));
  EXPECT_EQ(round_to_u32_clamped(-3.0), 0u);
  EXPECT_EQ(round_to_u32_clamped(std::nan("")), 0u);
  EXPECT_EQ(round_to_u32_clamped(1e12), 4294967295u);
  EXPECT_EQ(round_to_u32_clamped(2.5), 3u);
}

TEST(TwinComponents, EverythingMissing) {
  TwinInputs in;
  in.as_of = kAsOf;
  const ComponentMap map = compute_twin_components(in);
  EXPECT_EQ(map.at(TwinComponentKind::pension).missing_inputs,
            (Keys{"user.dob", "user.plannedRetirementAge", "user.fersStartDate", "salaryHistory"}));
  EXPECT_EQ(map.at(TwinComponentKind::tsp).missing_inputs,
            (Keys{"tsp.currentBalanceCents", "user.dob", "user.plannedRetirementAge"}));
  EXPECT_EQ(map.at(TwinComponentKind::fehb_in_retirement).missing_inputs,
            (Keys{"fehb.currentBiweeklyPremiumCents", "user.dob", "user.plannedRetirementAge",
                  "fehb.fiveYearRuleEligibleAtRetirement"}));
  EXPECT_EQ(map.at(TwinComponentKind::social_security).missing_inputs, (Keys{"socialSecurity.piaFraMonthlyCents", "user.dob"}));
  const TwinOutputs out = assemble_twin_outputs(map, kAsOf);
  EXPECT_EQ(out.total_pv_cents, 0);
  EXPECT_TRUE(out.partial);
  for (const auto& [kind, r] : map) {
    EXPECT_FALSE(r.available);
    EXPECT_FALSE(r.calc_trace);
    EXPECT_FALSE(r.methodology_version);
  }
}

TEST(TwinPension, GatesAndKeys) {
  TwinInputs in = person();
  // A special category is valued with the special-provision rule: 1.7 % for the first
  // 20 years beats regular FERS's 1.1 % over the same 35 years.
  in.user.fers_category = "leo";
  const ComponentResult leo = compute_pension_component(in);
  EXPECT_TRUE(leo.available);
  in.user.fers_category = "regular";
  EXPECT_GT(leo.value_cents, compute_pension_component(in).value_cents);
  in.user.fers_category = "LEO";
  EXPECT_EQ(compute_pension_component(in).missing_inputs, Keys{"system_not_supported_in_slice_1:category=LEO"})
      << "categories match exact texts only";

  in = person();
  in.user.dob.reset();
  in.salary_history.clear();
  in.user.fers_category = "leo";
  EXPECT_EQ(compute_pension_component(in).missing_inputs, (Keys{"user.dob", "salaryHistory"}));

  struct Case {
    const char* what;
    void (*change)(TwinInputs&);
    const char* key;
  } cases[] = {
      {"start on the retirement date", [](TwinInputs& i) { i.user.fers_start_date = "2035-04-30"; },
       "user.fersStartDate:after_retirement_date"},
      {"start unreadable", [](TwinInputs& i) { i.user.fers_start_date = "2000-13-01"; },
       "user.fersStartDate:after_retirement_date"},
      {"dob unreadable", [](TwinInputs& i) { i.user.dob = "not a date"; }, "user.dob:unparseable"},
      {"retirement age beyond 150", [](TwinInputs& i) { i.user.planned_retirement_age = 4'000'000'000; },
       "user.plannedRetirementAge:out_of_range"},
      {"negative life expectancy", [](TwinInputs& i) { i.user.life_expectancy_age = -1; },
       "user.lifeExpectancyAge:out_of_range"},
      {"too short a history", [](TwinInputs& i) { i.salary_history = {salary("2034-01-01", "current", 9'000'000)}; },
       "salaryHistory:insufficient_36_month_window"},
      {"pay starting after retirement", [](TwinInputs& i) { i.salary_history = {salary("2036-01-01", "current", 1)}; },
       "fers_engine_error:validation error: payHistory record has from >= to: 2036-01-01 → 2035-04-30"},
  };
  for (const auto& c : cases) {
    TwinInputs changed = person();
    c.change(changed);
    EXPECT_EQ(compute_pension_component(changed).missing_inputs, Keys{c.key}) << c.what;
  }
}

// Stored snapshots hold these entries; old and new snapshots word a refusal alike.
TEST(TwinPension, EngineRefusalsKeepTheirStoredWording) {
  const std::pair<core::Status, const char*> cases[] = {
      {core::Status::invalid_input("payHistory is empty"), "fers_engine_error:validation error: payHistory is empty"},
      {core::Status::of(core::Code::insufficient_history, "few"), "fers_engine_error:insufficient history: few"},
      {core::Status::of(core::Code::missing_rule, "table"), "fers_engine_error:missing rule data: table"},
      {core::Status::of(core::Code::ineligible, "M"), "fers_engine_error:ineligible: M"},
  };
  for (const auto& [error, entry] : cases) EXPECT_EQ(engine_error_entry(error), entry);
}

TEST(TwinPension, IneligibleAtThePlannedAgeIsUnavailable) {
  TwinInputs in = person();
  in.user.planned_retirement_age = 50;  // 50 with 22 years: no immediate annuity
  const ComponentResult r = compute_pension_component(in);
  ASSERT_EQ(r.missing_inputs.size(), 1u);
  EXPECT_TRUE(r.missing_inputs[0].starts_with("fers_engine_error:ineligible: ")) << r.missing_inputs[0];
  EXPECT_GT(r.missing_inputs[0].size(), std::string_view("fers_engine_error:ineligible: ").size());
}

TEST(TwinPension, ValuesTheAnnuityWithItsTrace) {
  TwinInputs in = person();
  in.user.dob = "1968-01-14";  // retires 2030-01-14: 2000-01-15 through it is 360 months
  in.user.sick_leave_hours = 1000.4;
  in.user.military_service_years_bought = 4.5;
  const ComponentResult r = compute_pension_component(in);
  ASSERT_TRUE(r.available) << (r.missing_inputs.empty() ? "" : r.missing_inputs[0]);
  EXPECT_EQ(r.methodology_version, kPensionMethodology);
  EXPECT_EQ(input_text(r, "Years of service at retirement"), "30.00");
  EXPECT_EQ(input_text(r, "Sick leave at retirement"), "1000 hours");
  EXPECT_EQ(input_text(r, "Military service deposit"), "4.5 years bought back");
  EXPECT_EQ(input_text(r, "Real discount rate"), "2.00%");
  EXPECT_EQ(input_text(r, "High-3 average salary"), "$100000");
  const auto& steps = r.calc_trace->steps;
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.back().description,
            "Count each year's annuity payment at what the law's raise keeps of it after prices, discount it back to "
            "today and sum across 23 years of retirement.");
  EXPECT_EQ(steps.back().result_cents, r.value_cents);
  const int64_t annual = *steps[steps.size() - 2].result_cents;
  EXPECT_GT(annual, 0);
  // Raised 2 % a year from 62 against prices rising 3 %, at 2 % real: year y is worth
  // annual × (1.02/1.03)^(y−1) ÷ 1.02^(y+u) = annual ÷ 1.02^(1+u) ÷ 1.03^(y−1), so the
  // 23 years sum to annual ÷ 1.02^(1+u) × (1 − 1.03^−23) ÷ (1 − 1/1.03).
  const double until = 62 - *age_in_years("1968-01-14", kAsOf);
  const double by_hand = static_cast<double>(annual) / std::pow(1.02, 1 + until) * (1 - std::pow(1.03, -23)) / (1 - 1 / 1.03);
  EXPECT_NEAR(static_cast<double>(r.value_cents), by_hand, 1.0);
  EXPECT_LT(r.value_cents, present_value_of_annual_stream(annual, 23, until, 0.02)) << "less than a stream that kept up with prices";
  EXPECT_EQ(input_text(r, "Cost-of-living adjustment"), "2.00% a year from retirement, against prices rising 3.00%");
  EXPECT_NE(steps.front().description.find(" ("), std::string::npos);

  in.user.life_expectancy_age = 60;
  const ComponentResult none = compute_pension_component(in);
  ASSERT_TRUE(none.available);
  EXPECT_EQ(none.value_cents, 0);
  EXPECT_EQ(none.calc_trace->steps.back().description,
            "Count each year's annuity payment at what the law's raise keeps of it after prices, discount it back to "
            "today and sum across 0 years of retirement.");
}

// After retirement a FERS annuity is raised by less than prices rise: nothing before 62
// (5 U.S.C. § 8462(c)), then 2 % for a 3 % rise (§ 8462(b)); a special category and the
// Foreign Service Pension System from retirement; CSRS by the full rise (§ 8340).
TEST(TwinPension, TheLawsRaiseAgainstPrices) {
  const std::pair<double, double> raises[] = {{0.015, 0.015}, {0.02, 0.02}, {0.025, 0.02}, {0.03, 0.02},
                                              {0.035, 0.025}, {0.04, 0.03}, {0.0, 0.0},    {-0.01, 0.0}};
  for (const auto& [prices, raise] : raises) EXPECT_DOUBLE_EQ(capped_cola(prices), raise) << prices;

  namespace rs = tobrink::services::calculations::retirement_systems;
  using S = rs::RetirementSystem;
  using C = PensionCola;
  const std::tuple<S, bool, C> rules[] = {
      {S::fers, false, C::capped_from_62},         {S::fers_frae, false, C::capped_from_62},
      {S::fers, true, C::capped_from_retirement},  {S::fsps, false, C::capped_from_retirement},
      {S::fsps_rae, false, C::capped_from_retirement}, {S::csrs, false, C::full_prices},
      {S::csrs, true, C::full_prices},             {S::csrs_offset, false, C::full_prices},
      {S::fsrds, false, C::full_prices},
  };
  for (const auto& [system, special, want] : rules)
    EXPECT_EQ(pension_cola(system, special), want) << json::enum_text(rs::kRetirementSystemTexts, system) << special;

  // Only a retirement under the special provisions is raised from retirement: an officer
  // short of them who retires under MRA+10, 60/20 or 62/5 waits for 62.
  using Path = std::optional<rs::UsedCombination>;
  const std::tuple<const char*, rs::SpecialCategory, bool, Path, bool> paths[] = {
      {"50 with 20", rs::SpecialCategory::leo, true, rs::UsedCombination{50, 20}, true},
      {"25 at any age", rs::SpecialCategory::firefighter, true, rs::UsedCombination{std::nullopt, 25}, true},
      {"MRA+10", rs::SpecialCategory::leo, true, rs::UsedCombination{std::nullopt, 10}, false},
      {"60 with 20", rs::SpecialCategory::leo, true, rs::UsedCombination{60, 20}, false},
      {"controller at 62", rs::SpecialCategory::atc, true, rs::UsedCombination{62, 5}, false},
      {"deferred", rs::SpecialCategory::leo, false, std::nullopt, false},
      {"regular at 50 with 20", rs::SpecialCategory::regular, true, rs::UsedCombination{50, 20}, false},
  };
  for (const auto& [name, category, eligible, path, want] : paths) {
    rs::EligibilityResult e;
    e.eligible = eligible;
    e.used_combination = path;
    EXPECT_EQ(rs::retired_under_special_provisions(category, e), want) << name;
  }

  // $10,000 a year; q = 1.02/1.03 is a year's value kept with the 2 % raise, i = 1/1.03
  // without it. Life expectancy 87.
  struct Case {
    const char* name;
    C cola;
    int64_t planned, years;
    double rate, prices;
    int64_t cents;
  } cases[] = {
      // Ages 57..86: 1 + i + … + i^5 (57 to 62 unraised), then i^5 × (q + … + q^24) = 23.9473
      {"regular FERS at 57", C::capped_from_62, 57, 30, 0.0, 0.03, 23'947'285},
      // Ages 62..86: 1 + q + … + q^24 = (1 − q^25) ÷ (1 − q) = 22.2931
      {"regular FERS at 62", C::capped_from_62, 62, 25, 0.0, 0.03, 22'293'056},
      // Ages 50..86: (1 − q^37) ÷ (1 − q) = 31.2096
      {"LEO at 50", C::capped_from_retirement, 50, 37, 0.0, 0.03, 31'209'618},
      // Ages 57..86: (1 − q^30) ÷ (1 − q) = 26.1355
      {"FSPS at 57", C::capped_from_retirement, 57, 30, 0.0, 0.03, 26'135'530},
      // 30 × $10,000: the level stream
      {"CSRS at 57", C::full_prices, 57, 30, 0.0, 0.03, 30'000'000},
      // Σ y=1..30 of the regular case's year ÷ 1.03^y = 16.0542, against 19.6004 level
      {"regular FERS at 57, 3 % real", C::capped_from_62, 57, 30, 0.03, 0.03, 16'054'236},
      // Σ y=1..30 of 1 ÷ 1.03^y = 19.6004: CSRS as before
      {"CSRS at 57, 3 % real", C::full_prices, 57, 30, 0.03, 0.03, 19'600'441},
      // Prices rising 1.5 % are raised in full from 62: 1 + … + 1.015^−5 then 24 × 1.015^−5 = 28.0609
      {"regular FERS at 57, prices 1.5 %", C::capped_from_62, 57, 30, 0.0, 0.015, 28'060'893},
      {"regular FERS at 62, prices 1.5 %", C::capped_from_62, 62, 25, 0.0, 0.015, 25'000'000},
      // q = 1.03/1.04 above 3 %: (1 − q^25) ÷ (1 − q) = 22.3172
      {"regular FERS at 62, prices 4 %", C::capped_from_62, 62, 25, 0.0, 0.04, 22'317'227},
      {"no years", C::capped_from_62, 57, 0, 0.0, 0.03, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(present_value_of_pension(1'000'000, c.planned, c.years, 0.0, c.rate, c.cola, c.prices), c.cents) << c.name;
  EXPECT_EQ(present_value_of_pension(3'000'000, 62, 23, 10.0, 0.02, C::full_prices, 0.03),
            present_value_of_annual_stream(3'000'000, 23, 10.0, 0.02))
      << "a full raise is the level real stream";
}

// The component values each system's raise with the engine's annuity (the person above:
// $100,000, hired 2000-01-15, born 1973-04-30, life expectancy 85), undiscounted so the
// figures are the annuity times the sums of the table above.
TEST(TwinPension, ValuesEachSystemsRaise) {
  struct Case {
    const char* name;
    int64_t planned;
    std::optional<std::string> category, system_override;
    bool foreign_service;
    int64_t annual;  // cents, by hand
    int64_t cents;   // annual × the sum, by hand
    const char* cola;
  } cases[] = {
      // 1.1 % × 35.25 years; 23 years: (1 − q^23) ÷ (1 − q) = 20.7028
      {"regular FERS at 62", 62, std::nullopt, std::nullopt, false, 3'877'500, 80'275'146,
       "2.00% a year from retirement, against prices rising 3.00%"},
      // 1 % × 30.25 years; ages 57..84: 1 + … + i^5, then i^5 × (q + … + q^22) = 22.5755
      {"regular FERS at 57", 57, std::nullopt, std::nullopt, false, 3'025'000, 68'290'960,
       "None before 62, then 2.00% a year, against prices rising 3.00%"},
      // 1.7 % × 20 + 1 % × 3.25 years; ages 50..84: (1 − q^35) ÷ (1 − q) = 29.7951
      {"LEO at 50", 50, "leo", std::nullopt, false, 3'725'000, 110'986'609,
       "2.00% a year from retirement, against prices rising 3.00%"},
      // 1.7 % × 20 + 1 % × 10.25 years; ages 57..84: (1 − q^28) ÷ (1 − q) = 24.6210
      {"FSPS at 57", 57, std::nullopt, std::nullopt, true, 4'425'000, 108'947'906,
       "2.00% a year from retirement, against prices rising 3.00%"},
      // 1.5 % × 5 + 1.75 % × 5 + 2 % × 20.25 years; 28 level years
      {"CSRS at 57", 57, std::nullopt, "CSRS", false, 5'675'000, 158'900'000, "The full rise in prices (3.00% a year)"},
  };
  for (const auto& c : cases) {
    TwinInputs in = person();
    in.user.planned_retirement_age = c.planned;
    in.user.discount_rate_real_annual = 0.0;
    in.user.fers_category = c.category;
    in.user.system_override = c.system_override;
    if (c.foreign_service) in.user.foreign_service = true;
    const ComponentResult r = compute_pension_component(in);
    ASSERT_TRUE(r.available) << c.name << ": " << (r.missing_inputs.empty() ? "" : r.missing_inputs[0]);
    const auto& steps = r.calc_trace->steps;
    EXPECT_EQ(steps[steps.size() - 2].result_cents, c.annual) << c.name;
    EXPECT_EQ(r.value_cents, c.cents) << c.name;
    EXPECT_EQ(input_text(r, "Cost-of-living adjustment"), c.cola) << c.name;
  }

  // Discounted at 2 % real, CSRS keeps the level stream's value and FERS falls below it.
  TwinInputs csrs = person();
  csrs.user.system_override = "CSRS";
  const double until = 62 - *age_in_years(*csrs.user.dob, kAsOf);
  EXPECT_EQ(compute_pension_component(csrs).value_cents, present_value_of_annual_stream(6'675'000, 23, until, 0.02));
  EXPECT_LT(compute_pension_component(person()).value_cents, present_value_of_annual_stream(3'877'500, 23, until, 0.02));
  const ComponentResult fers = compute_pension_component(person());
  EXPECT_NE(fers.calc_trace->output.description.find("It allows for the law's smaller raise: 2.00% a year against prices rising 3.00%."),
            std::string::npos)
      << fers.calc_trace->output.description;
}

// Both days count, thirty days past the whole months make a month, and the days left
// join the sick leave's, as on the retirement page: hired on the first of a month and
// leaving on the last day of one, no month of service is lost.
TEST(TwinPension, CountsServiceMonthsAsTheRetirementPageDoes) {
  struct Case {
    const char* hire;
    const char* retires;  // the entered date
    double sick_hours;
    int64_t civilian;
    uint32_t total;
  } cases[] = {
      {"2004-06-01", "2036-03-31", 0, 382, 382},
      // 6 months 26 days of sick leave and 0 days past the months: 388 months 26 days.
      {"2004-06-01", "2036-03-31", 1200, 382, 388},
      // 29 days past the months and the leave's 26 carry one more.
      {"2004-06-03", "2036-03-31", 1200, 381, 388},
      {"2000-01-15", "2035-06-30", 0, 425, 425},
  };
  for (const auto& c : cases) {
    TwinInputs in = person();
    in.user.fers_start_date = c.hire;
    in.user.sick_leave_hours = c.sick_hours;
    in.salary_history = {salary(c.hire, "current", 10'000'000)};
    in.tsp.profile = tsp_profile::default_tsp_profile();
    in.tsp.profile->retirement_date = c.retires;
    const auto projection = project_fers_annuity(in);
    ASSERT_TRUE(projection) << c.hire << ": " << projection.error().front();
    EXPECT_EQ(projection->civilian_months, c.civilian) << c.hire << " " << c.sick_hours;
    EXPECT_EQ(projection->annuity.total_service_months, c.total) << c.hire << " " << c.sick_hours;
  }
}

TEST(TwinRetirementDate, TheEnteredDateAtThePlannedAge) {
  struct Case {
    const char* dob;
    int64_t planned;
    std::optional<std::string> entered;  // the TSP profile's retirement date
    std::optional<std::string> want;
  } cases[] = {
      {"1973-04-30", 62, std::nullopt, "2035-04-30"},
      {"1973-04-30", 62, "2035-06-30", "2035-06-30"},
      {"1973-04-30", 65, "2035-06-30", "2038-06-30"},  // a scenario's later age moves the entered date
      {"1973-04-30", 60, "2035-06-30", "2033-06-30"},
      {"1973-04-30", 62, "2035-06-30T00:00:00Z", "2035-06-30"},
      {"1973-04-30", 62, "1960-01-01", "2035-04-30"},  // before the birth date: the birthday
      {"1973-04-30", 62, "someday", "2035-04-30"},
      {"1972-01-01", 61, "2032-02-29", "2033-02-28"},
  };
  for (const auto& c : cases) {
    TwinInputs in = person();
    in.user.dob = c.dob;
    in.user.planned_retirement_age = c.planned;
    if (c.entered) {
      in.tsp.profile = tsp_profile::default_tsp_profile();
      in.tsp.profile->retirement_date = c.entered;
    }
    EXPECT_EQ(planned_retirement_date(in), c.want) << c.dob << " " << c.planned << " " << c.entered.value_or("-");
  }
  TwinInputs none = person();
  none.user.planned_retirement_age.reset();
  EXPECT_FALSE(planned_retirement_date(none));
}

// The dashboard's FERS card and the retirement page count service to the date the
// user entered, so the twin's pension and TSP value that same day.
TEST(TwinComponents, ValueTheEnteredRetirementDate) {
  TwinInputs birthday = person();  // retires 2035-04-30
  birthday.tsp.current_balance_cents = 5'000'000;
  TwinInputs entered = birthday;
  entered.tsp.profile = tsp_profile::default_tsp_profile();
  entered.tsp.profile->retirement_date = "2035-06-30";
  TwinInputs profile_only = entered;
  profile_only.tsp.profile->retirement_date.reset();

  const auto projection = project_fers_annuity(entered);
  ASSERT_TRUE(projection);
  EXPECT_EQ(projection->retirement_date, "2035-06-30");
  EXPECT_EQ(projection->civilian_months, 425) << "2000-01-15 through 2035-06-30";
  EXPECT_EQ(input_text(compute_pension_component(entered), "Years of service at retirement"), "35.42");
  EXPECT_EQ(input_text(compute_pension_component(birthday), "Years of service at retirement"), "35.25");
  EXPECT_GT(compute_pension_component(entered).value_cents, compute_pension_component(birthday).value_cents);

  // The TSP projection ends on the day itself: the entered date, three and a half months
  // after the birthday, adds those months to the balance (in future dollars, the step
  // before today's dollars), not the whole of its year.
  entered.user.dob = profile_only.user.dob = "1973-10-15";
  entered.tsp.profile->retirement_date = "2036-01-31";
  const auto future_balance = [](const TwinInputs& in) { return *compute_tsp_component(in).calc_trace->steps[1].result_cents; };
  const int64_t later = future_balance(entered), birthday_balance = future_balance(profile_only);
  EXPECT_GT(later, birthday_balance);
  EXPECT_LT(later, birthday_balance * 105 / 100) << "a whole year of growth and contributions was credited";
}

// The retirement page's net annuity is reduced by the elected survivor benefit; the
// dashboard's FERS card and the twin's pension value that same net figure.
TEST(TwinPension, TheSurvivorElectionReducesTheAnnuity) {
  const TwinInputs none = person();
  const auto gross = project_fers_annuity(none);
  ASSERT_TRUE(gross);
  struct Case {
    const char* election;
    double kept;  // share of the annuity left
  } cases[] = {{"full", 0.90}, {"partial", 0.95}};
  for (const auto& c : cases) {
    TwinInputs in = person();
    in.user.survivor_election = c.election;
    const auto net = project_fers_annuity(in);
    ASSERT_TRUE(net) << c.election;
    EXPECT_NEAR(static_cast<double>(net->annuity.net_annual_annuity),
                static_cast<double>(gross->annuity.net_annual_annuity) * c.kept, 1.0)
        << c.election;
    const ComponentResult r = compute_pension_component(in);
    EXPECT_EQ(input_text(r, "Survivor benefit"), c.election);
    EXPECT_LT(r.value_cents, compute_pension_component(none).value_cents);
  }
  TwinInputs bad = person();
  bad.user.survivor_election = "spouse";
  EXPECT_EQ(compute_pension_component(bad).missing_inputs, Keys{"user.survivorElection:unknown"});
}

// The system the retirement page resolves values the pension here too: 100,000 a year
// over 35.25 years, retiring at 62.
TEST(TwinPension, ValuesTheSystemTheRetirementPageResolves) {
  struct Case {
    const char* name;
    std::optional<std::string> system_override;
    bool foreign_service;
    double net_annual;  // dollars
    std::optional<std::string> system_shown;
  } cases[] = {
      {"FERS at 62 with 20 years: 1.1 %", std::nullopt, false, 38'775, std::nullopt},
      {"CSRS: 1.5 % × 5, 1.75 % × 5, 2 % after", "CSRS", false, 66'750, "CSRS"},
      {"Foreign Service: 1.7 % × 20, 1 % after", std::nullopt, true, 49'250, "FSPS"},
  };
  for (const auto& c : cases) {
    TwinInputs in = person();
    in.user.system_override = c.system_override;
    if (c.foreign_service) in.user.foreign_service = true;
    const auto projection = project_fers_annuity(in);
    ASSERT_TRUE(projection) << c.name << ": " << projection.error().front();
    EXPECT_NEAR(static_cast<double>(projection->annuity.net_annual_annuity) / 100.0, c.net_annual, 1.0) << c.name;
    const ComponentResult r = compute_pension_component(in);
    ASSERT_TRUE(r.available) << c.name;
    if (c.system_shown) EXPECT_EQ(input_text(r, "Retirement system"), *c.system_shown) << c.name;
    else EXPECT_EQ(trace_input(r, "Retirement system").name, "") << c.name;
  }
  TwinInputs bad = person();
  bad.user.system_override = "CSRS_PLUS";
  EXPECT_EQ(compute_pension_component(bad).missing_inputs, Keys{"user.systemOverride:unknown"});
}

// Service without retirement deductions as the retirement page enters it: CSRS over 35.25
// years gives 66.75 %; two more years make 70.75 %, less a tenth of a $2,278 deposit not paid
// for service before October 1982; from October 1982 without the deposit they add nothing.
TEST(TwinPension, CsrsServiceWithoutDeductions) {
  struct Case {
    const char* name;
    int64_t before_1982;
    int64_t from_1982;
    bool paid;
    double net_annual;  // dollars
  } cases[] = {
      {"before October 1982, deposit not paid", 24, 0, false, 70'750 - 227.80},
      {"deposit paid", 24, 0, true, 70'750},
      {"from October 1982, deposit not paid", 0, 24, false, 66'750},
  };
  for (const auto& c : cases) {
    TwinInputs in = person();
    in.user.system_override = "CSRS";
    if (c.before_1982) in.user.non_deduction_months_before_1982 = c.before_1982;
    if (c.from_1982) in.user.non_deduction_months_from_1982 = c.from_1982;
    if (c.paid) in.user.non_deduction_deposit_paid = true;
    in.user.non_deduction_deposit_owed = 2'278;
    const auto projection = project_fers_annuity(in);
    ASSERT_TRUE(projection) << c.name << ": " << projection.error().front();
    EXPECT_NEAR(static_cast<double>(projection->annuity.net_annual_annuity) / 100.0, c.net_annual, 0.01) << c.name;
  }
}

// Military service without its deposit: a CSRS member first hired before October 1982 and
// retiring before 62 is credited with it (5 U.S.C. § 8332(j)); one hired later is not.
// Leaving at 59 on 2024-06-01 after a 1981 hire: 516 months, 540 with two years of military.
// Household 6's 22 years of Foreign Service typed on the retirement page (264 months),
// not the 303 from the 2001 start: 1.7 % × 20 + 1 % × 2 = 36 % of $168,000.
TEST(TwinPension, TheRetirementPagesTypedMonthsAreCounted) {
  TwinInputs in = person();
  in.user.dob = "1975-11-02";
  in.user.fers_start_date = "2001-09-10";
  in.user.foreign_service = true;
  in.user.planned_retirement_age = 51;
  in.salary_history = {salary("2001-09-10", "current", 16'800'000)};
  in.tsp.profile = tsp_profile::default_tsp_profile();
  in.tsp.profile->retirement_date = "2026-12-31";
  in.user.creditable_months = 264;
  const auto projection = project_fers_annuity(in);
  ASSERT_TRUE(projection) << projection.error().front();
  EXPECT_EQ(projection->civilian_months, 264);
  EXPECT_EQ(projection->annuity.gross_annual_annuity, 6'048'000);
}

TEST(TwinPension, MilitaryServiceWithoutItsDeposit) {
  struct Case {
    const char* hire;
    uint32_t total_months;
  } cases[] = {{"1981-06-01", 540}, {"1983-06-01", 492}};
  for (const auto& c : cases) {
    TwinInputs in = person();
    in.user.system_override = "CSRS";
    in.user.undeposited_military_months = 24;
    in.user.fers_start_date = c.hire;
    in.user.dob = "1965-06-01";
    in.user.planned_retirement_age = 59;
    in.salary_history = {salary(c.hire, "current", 10'000'000)};
    const auto projection = project_fers_annuity(in);
    ASSERT_TRUE(projection) << c.hire << ": " << projection.error().front();
    EXPECT_EQ(projection->annuity.total_service_months, c.total_months) << c.hire;
  }
}

// Retiring at 62, the CSRS Offset is taken from the statement's figure at 62, as on the retirement page:
// $1,510 a month × 35 years of offset service since the 2000 hire ÷ 40 = $15,855 a year off
// the CSRS pension of $66,750.
TEST(TwinPension, CsrsOffsetTakesTheStatementAt62) {
  TwinInputs in = person();
  in.user.system_override = "CSRS_OFFSET";
  const auto without = project_fers_annuity(in);
  ASSERT_TRUE(without) << without.error().front();
  EXPECT_NEAR(static_cast<double>(without->annuity.net_annual_annuity) / 100.0, 66'750, 0.01);
  in.social_security.at_62_monthly_cents = 151'000;
  const auto with = project_fers_annuity(in);
  ASSERT_TRUE(with) << with.error().front();
  EXPECT_NEAR(static_cast<double>(with->annuity.net_annual_annuity) / 100.0, 66'750 - 15'855, 0.01);
}

// Retiring at 64, after 62, the offset is taken from the benefit then, as on the retirement
// page: the annuity begins in May 2037, 64 and 1 month by its end, 35 months early at 5/9 %
// each; $1,510 ÷ 0.7 × 0.80556 = $1,737.70 a month × 37 years ÷ 40 = $1,607.37, $19,288.44 a year.
TEST(TwinPension, CsrsOffsetAfter62TakesTheBenefitWhenTheAnnuityBegins) {
  TwinInputs in = person();
  in.user.system_override = "CSRS_OFFSET";
  in.user.planned_retirement_age = 64;
  const auto without = project_fers_annuity(in);
  ASSERT_TRUE(without) << without.error().front();
  in.social_security.at_62_monthly_cents = 151'000;
  const auto with = project_fers_annuity(in);
  ASSERT_TRUE(with) << with.error().front();
  EXPECT_EQ(without->annuity.net_annual_annuity - with->annuity.net_annual_annuity, 1'928'844);
}

TEST(TwinTsp, DefaultsWithoutAProfile) {
  TwinInputs in = person();
  in.tsp.current_balance_cents = 5'000'000;
  const ComponentResult r = compute_tsp_component(in);
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.calc_trace->reduced_fidelity, true);
  EXPECT_EQ(input_text(r, "Your contribution rate"), "5%");
  EXPECT_EQ(input_text(r, "Fund allocation"), "G 100.0% · F 0.0% · C 0.0% · S 0.0% · I 0.0%");
  EXPECT_TRUE(trace_input(r, "Fund allocation").source.starts_with("Default 100% G Fund"));
  EXPECT_EQ(trace_input(r, "Years to retirement").value, json::Value(10));
  EXPECT_EQ(input_text(r, "Annual salary"), "$100000");
  EXPECT_EQ(input_text(r, "Your annual contribution"), "$5000");
  EXPECT_EQ(input_text(r, "Salary growth"), "3% per year");
  EXPECT_EQ(r.calc_trace->steps[0].result_text, "11 years projected.");
  EXPECT_EQ(r.calc_trace->steps[2].result_cents, r.value_cents);
}

// The balance at retirement counts in today's dollars, as the Retirement page's Projected
// TSP shows it: 3 % a year over the whole calendar years from today's to the retirement
// year, none when that year has come.
TEST(TwinTsp, BalanceInTodaysDollarsOverTheYearsToRetirement) {
  struct Case {
    const char* dob;
    int64_t planned;
    int years;
  } cases[] = {
      {"1973-04-30", 62, 10},  // 2035-04-30
      {"1964-01-01", 62, 1},   // 2026-01-01: next year, however few days away
      {"1973-04-30", 52, 0},   // today
      {"1973-04-30", 50, 0},   // a date already past
  };
  for (const auto& c : cases) {
    TwinInputs in = person();
    in.user.dob = c.dob;
    in.user.planned_retirement_age = c.planned;
    in.tsp.current_balance_cents = 5'000'000;
    const ComponentResult r = compute_tsp_component(in);
    ASSERT_TRUE(r.available) << c.dob << " " << c.planned;
    ASSERT_EQ(r.calc_trace->steps.size(), 3u);
    const int64_t future = *r.calc_trace->steps[1].result_cents;
    EXPECT_GT(future, 0);
    EXPECT_EQ(r.value_cents, std::llround(static_cast<double>(future) / std::pow(1.03, c.years))) << c.dob << " " << c.planned;
    EXPECT_NE(r.calc_trace->steps[2].description.find("1.03^" + std::to_string(c.years) + " "), std::string::npos)
        << r.calc_trace->steps[2].description;
    EXPECT_NE(r.calc_trace->output.description.find("today's dollars"), std::string::npos);
  }
}

TEST(TwinTsp, ProfileSystemAndReturnAssumptionReachTheProjection) {
  TwinInputs in = person();
  in.tsp.current_balance_cents = 5'000'000;
  TspProfileDto p;
  p.allocation_mode = tsp_profile::AllocationMode::custom;
  p.alloc_c = 100;
  p.emp_pct = 150;
  p.system = tsp_profile::TspSystem::brs;
  p.forward_return_assumption = tsp_profile::ForwardReturnAssumption::conservative;
  in.tsp.profile = p;
  const ComponentResult r = compute_tsp_component(in);
  ASSERT_TRUE(r.available);
  EXPECT_FALSE(r.calc_trace->reduced_fidelity);
  EXPECT_EQ(input_text(r, "Your contribution rate"), "150%");
  EXPECT_EQ(input_text(r, "Your annual contribution"), "$100000") << "contributes at the clamped fraction 1.0";

  namespace ct = services::calculations::tsp;
  ct::ProjectionInput pi;
  pi.as_of_date = "2025-04-30";
  pi.birth_date = "1973-04-30";
  pi.retirement_date = "2035-04-30";
  pi.separation_date = "2035-04-30";
  pi.current_balance_cents = 5'000'000;
  pi.allocation_c = 1.0;
  pi.employee_contribution_fraction = 1.0;
  pi.annual_basic_pay_cents = 10'000'000;
  pi.system = ct::TspSystem::brs;
  pi.return_mode = ct::ProjectionReturnMode::conservative;
  EXPECT_EQ(r.calc_trace->steps[1].result_cents, static_cast<int64_t>(ct::compute_balance_projection(pi).projected_balance_cents));
  pi.system = ct::TspSystem::fers;
  pi.return_mode = ct::ProjectionReturnMode::historical_long_term;
  EXPECT_NE(r.calc_trace->steps[1].result_cents, static_cast<int64_t>(ct::compute_balance_projection(pi).projected_balance_cents));
}

// A CSRS member's twin adds no agency money (5 U.S.C. § 8432(c)): only what he defers.
TEST(TwinTsp, NoAgencyMoneyForACsrsMember) {
  TwinInputs in = person();
  in.tsp.current_balance_cents = 5'000'000;
  const ComponentResult fers = compute_tsp_component(in);
  EXPECT_EQ(input_text(fers, "Agency annual match"), "$5000");  // 1 % + 4 % of $100,000
  in.tsp.agency_contributions = false;
  const ComponentResult csrs = compute_tsp_component(in);
  EXPECT_EQ(input_text(csrs, "Agency annual match"), "$0");
  EXPECT_TRUE(trace_input(csrs, "Agency annual match").source.find("8432(c)") != std::string::npos);
  EXPECT_LT(csrs.value_cents, fers.value_cents);
}

TEST(TwinTsp, AllocationNamesAndSalaryRows) {
  TspProfileDto p;
  p.allocation_mode = tsp_profile::AllocationMode::lfund;
  p.selected_l_fund = "L 2050";
  TspAllocationSummary s = describe_tsp_allocation(p);
  EXPECT_EQ(s.text, "L 2050 L-Fund composition (current FRTIB target weights)");
  EXPECT_NEAR(s.g_pct + s.f_pct + s.c_pct + s.s_pct + s.i_pct, 100.0, 1e-9);
  p.selected_l_fund = "l2050";
  p.alloc_g = 40;
  EXPECT_EQ(describe_tsp_allocation(p).text, "Your custom G/F/C/S/I split from the TSP Profile page");
  EXPECT_EQ(describe_tsp_allocation(p).g_pct, 40);

  TwinInputs in = person();
  in.tsp.current_balance_cents = 0;
  in.salary_history = {salary("2000-01-01", "current", 7'000'000), salary("2010-01-01", "2011-01-01", 9'000'000)};
  EXPECT_EQ(input_text(compute_tsp_component(in), "Annual salary"), "$70000") << "the open row, wherever it stands";
  in.salary_history = {salary("2000-01-01", "2009-12-31", 7'000'000), salary("2010-01-01", "2011-01-01", 9'000'000)};
  EXPECT_EQ(input_text(compute_tsp_component(in), "Annual salary"), "$90000");
  in.salary_history.clear();
  const ComponentResult none = compute_tsp_component(in);
  EXPECT_EQ(input_text(none, "Your annual contribution"), "$0");
  EXPECT_TRUE(trace_input(none, "Annual salary").source.starts_with("No salary on file yet"));

  in.user.planned_retirement_age = 40;  // below the current age
  EXPECT_EQ(trace_input(compute_tsp_component(in), "Years to retirement").value, json::Value(0));
}

TEST(TwinTsp, HugeBalancesSaturateAndAgesAreBounded) {
  TwinInputs in = person();
  in.tsp.current_balance_cents = kMax;
  const ComponentResult r = compute_tsp_component(in);
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.calc_trace->steps[1].result_cents, kMax) << "the balance at retirement saturates";
  EXPECT_EQ(r.value_cents, std::llround(static_cast<double>(kMax) / std::pow(1.03, 10))) << "and is then brought to today";
  in.user.planned_retirement_age = kMax;
  EXPECT_EQ(compute_tsp_component(in).missing_inputs, Keys{"user.plannedRetirementAge:out_of_range"});
}

TEST(TwinFehb, ApproximateShareAndTheFiveYearRule) {
  TwinInputs in = person();
  in.fehb.current_biweekly_premium_cents = 20'000;
  in.fehb.five_year_rule_eligible_at_retirement = true;
  ComponentResult r = compute_fehb_component(in);
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.value_cents, 20'065'304);
  const auto& steps = r.calc_trace->steps;
  EXPECT_EQ(steps[0].result_cents, 51'429);
  EXPECT_EQ(steps[1].result_text, "598 periods");
  EXPECT_EQ(steps[2].result_cents, 30'754'542);
  EXPECT_EQ(steps[3].description, "Discount that future stream back to today across 10.0 years until retirement.");
  EXPECT_EQ(input_text(r, "Biweekly total premium"), "$714.29");
  EXPECT_EQ(input_text(r, "Government share of premium"), "72.0%");
  EXPECT_EQ(trace_input(r, "Government share of premium").provenance_ref, kFehbProvenanceRef);

  in.fehb.five_year_rule_eligible_at_retirement = false;
  r = compute_fehb_component(in);
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.value_cents, 0);
  EXPECT_EQ(r.calc_trace->steps[3].result_cents, 20'065'304);
  EXPECT_EQ(r.calc_trace->steps[4].result_cents, 0);
  EXPECT_EQ(input_text(r, "5-year rule eligibility"), "No");
  const TwinOutputs out = assemble_twin_outputs({{TwinComponentKind::fehb_in_retirement, r}}, kAsOf);
  EXPECT_FALSE(out.partial) << "a rule not met is a value of 0, not a missing component";

  in.fehb.current_plan_code = "111";  // no enrollment code: approximate
  EXPECT_EQ(input_text(compute_fehb_component(in), "Government share of premium"), "72.0%");
  in.fehb.five_year_rule_eligible_at_retirement.reset();
  EXPECT_EQ(compute_fehb_component(in).missing_inputs, Keys{"fehb.fiveYearRuleEligibleAtRetirement"});
}

// Known the enrollment type, the government pays the lesser of OPM's 2026 maximum and 75 %
// of the plan's premium (three times the enrollee's share), 5 U.S.C. § 8906(b).
TEST(TwinFehb, TheGovernmentShareByLaw) {
  const struct {
    FehbEnrollment enrollment;
    int64_t deduction, subsidy;
    const char* total;
  } cases[] = {
      {FehbEnrollment::self, 18'832, 32'476, "$513.08"},             // BCBS Standard: the maximum binds
      {FehbEnrollment::self_and_family, 20'000, 60'000, "$800.00"},   // a cheap plan: 75 % of it
      {FehbEnrollment::self_plus_one, 41'088, 71'117, "$1,122.05"},
  };
  for (const auto& c : cases) {
    TwinInputs in = person();
    in.fehb.current_biweekly_premium_cents = c.deduction;
    in.fehb.current_enrollment_code = c.enrollment;
    in.fehb.five_year_rule_eligible_at_retirement = true;
    ComponentResult r = compute_fehb_component(in);
    ASSERT_TRUE(r.available);
    EXPECT_EQ(r.calc_trace->steps[0].result_cents, c.subsidy) << c.deduction;
    EXPECT_EQ(input_text(r, "Biweekly total premium"), c.total);
  }
}

TEST(TwinFehb, ShortRetirementAndOverflow) {
  TwinInputs in = person();
  in.fehb.current_biweekly_premium_cents = 20'000;
  in.fehb.five_year_rule_eligible_at_retirement = true;
  in.user.life_expectancy_age = 62;
  ComponentResult r = compute_fehb_component(in);
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.calc_trace->steps[1].result_text, "0 periods");
  EXPECT_EQ(r.calc_trace->steps[2].result_cents, 0);
  EXPECT_EQ(r.value_cents, 0);

  in = person();
  in.fehb.current_biweekly_premium_cents = kMax;
  in.fehb.five_year_rule_eligible_at_retirement = true;
  EXPECT_EQ(compute_fehb_component(in).missing_inputs, Keys{"fehb.subsidy:overflow"});
}

TEST(TwinSocialSecurity, ClaimAgeFactors) {
  struct Case {
    int64_t age;
    double factor;
  } cases[] = {{62, 0.70}, {63, 0.75}, {64, 0.80}, {65, 0.8667}, {66, 0.9333}, {67, 1.00}, {68, 1.08},
               {69, 1.16}, {70, 1.24}, {71, 1.24}, {50, 0.10}, {40, 0.0}};
  for (const auto& c : cases) EXPECT_NEAR(claim_age_factor(c.age), c.factor, 5e-5) << c.age;
  EXPECT_EQ(claim_age_factor(kMin), 0.0);
  EXPECT_NEAR(claim_age_factor(kMax), 1.24, 1e-12);
}

TEST(TwinSocialSecurity, PresentValueAndTexts) {
  TwinInputs in = person();
  in.user.dob = "1965-04-30";  // 60.0
  in.user.life_expectancy_age = 87;
  in.user.planned_retirement_age.reset();
  in.social_security.pia_fra_monthly_cents = 250'000;
  ComponentResult r = compute_social_security_component(in);
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.value_cents, 42'704'720);
  EXPECT_EQ(r.calc_trace->steps[0].result_text, "240 months");
  EXPECT_EQ(r.calc_trace->steps[1].result_cents, 60'000'000);
  EXPECT_EQ(trace_input(r, "Claim age").source, "Default: FRA for cohort born 1960+");

  in.social_security.claim_age = 62;
  r = compute_social_security_component(in);
  EXPECT_EQ(input_text(r, "Estimated monthly benefit at your claim age"), "$1,750.00");
  EXPECT_EQ(trace_input(r, "Estimated monthly benefit at your claim age").source,
            "Claiming at 62 — before Full Retirement Age (67) — permanently reduces the benefit to about 70% of the "
            "full amount (SSA early-retirement reduction).");
  EXPECT_EQ(trace_input(r, "Claim age").source, "scenario override (slice-3 perturbation)");

  in.social_security.claim_age = 90;
  EXPECT_EQ(compute_social_security_component(in).value_cents, 0);
  in.social_security.claim_age = 151;
  EXPECT_EQ(compute_social_security_component(in).missing_inputs, Keys{"socialSecurity.claimAge:out_of_range"});
  in.social_security.claim_age.reset();
  in.social_security.pia_fra_monthly_cents = kMax;
  EXPECT_EQ(compute_social_security_component(in).missing_inputs, Keys{"socialSecurity.piaFraMonthlyCents:overflow"});
}

// Born before 1960 the full retirement age is earlier than 67: claiming at 67 earns
// delayed credits, and claiming at it pays the full amount.
TEST(TwinSocialSecurity, TheBirthYearsFullRetirementAge) {
  struct Case {
    const char* dob;
    std::optional<int64_t> claim;
    const char* benefit;
    const char* explanation;
  } cases[] = {
      {"1954-05-01", std::nullopt, "$2,700.00",
       "Claiming at 67 — after Full Retirement Age (66) — earns delayed-retirement credits worth about 108% of the "
       "full amount."},
      {"1954-05-01", 66, "$2,500.00", "Claiming at Full Retirement Age (66) pays 100% of the benefit."},
      {"1956-05-01", 62, "$1,833.33",
       "Claiming at 62 — before Full Retirement Age (66 and 4 months) — permanently reduces the benefit to about 73% "
       "of the full amount (SSA early-retirement reduction)."},
      {"1960-01-01", std::nullopt, "$2,533.33",
       "Claiming at 67 — after Full Retirement Age (66 and 10 months) — earns delayed-retirement credits worth about "
       "101% of the full amount."},
  };
  for (const auto& c : cases) {
    TwinInputs in = person();
    in.user.dob = c.dob;
    in.social_security.pia_fra_monthly_cents = 250'000;
    in.social_security.claim_age = c.claim;
    const ComponentResult r = compute_social_security_component(in);
    ASSERT_TRUE(r.available) << c.dob;
    EXPECT_EQ(input_text(r, "Estimated monthly benefit at your claim age"), c.benefit) << c.dob;
    EXPECT_EQ(trace_input(r, "Estimated monthly benefit at your claim age").source, c.explanation) << c.dob;
  }
  TwinInputs in = person();
  in.user.dob = "1954-05-01";
  in.social_security.pia_fra_monthly_cents = 250'000;
  EXPECT_EQ(compute_social_security_component(in).calc_trace->notes,
            "Your claim age changes both how long you collect and the size of each check: claiming before Full "
            "Retirement Age (66) permanently reduces the monthly benefit (to 75% at 62), and claiming later earns "
            "delayed-retirement credits (up to 132% at 70). COLAs are assumed to track inflation, and the "
            "reduction/credit schedule uses the FRA of your birth year, 66.");
}

TEST(TwinComponents, SameInputsSameOutputs) {
  TwinInputs in = person();
  in.tsp.current_balance_cents = 1'000'000;
  in.social_security.pia_fra_monthly_cents = 200'000;
  in.user.fers_category = "atc";
  const TwinOutputs a = assemble_twin_outputs(compute_twin_components(in), "a");
  const TwinOutputs b = assemble_twin_outputs(compute_twin_components(in), "a");
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.partial);
  EXPECT_TRUE(a.components.at(TwinComponentKind::pension).available);
  EXPECT_EQ(a.total_pv_cents, a.components.at(TwinComponentKind::tsp).value_cents +
                                  a.components.at(TwinComponentKind::social_security).value_cents +
                                  a.components.at(TwinComponentKind::pension).value_cents);
}

}  // namespace
