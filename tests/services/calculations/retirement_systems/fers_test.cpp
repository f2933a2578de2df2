/*
 * Checks the FERS annuity engine from input to finished result. Each test starts from a plain
 * employee, changes the few inputs it is about, runs compute_fers and compares the outcome
 * exactly: the age and service combination used, the reductions, the yearly and monthly money, the
 * ordered calculation steps and the warnings. Money is in whole cents, so the baseline salary of
 * $100,000 appears as 10'000'000. Steps are often read by position in the breakdown, and a
 * reduction shifts the later ones, so a new or dropped step breaks many expectations at once.
 */
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/calculations/retirement_systems/engine_test_support.hpp"
#include "services/calculations/retirement_systems/fers/fers_annuity.hpp"

namespace rs = tobrink::services::calculations::retirement_systems;
namespace json = tobrink::json;
using rs::SeparationType;
using tobrink::testing::engines::codes;
using tobrink::testing::engines::kinds;

namespace {

// Born 1970-01-15: MRA 57 on 2027-01-15, 62 on 2032-01-15. Paid $100,000 a year for
// the three years before each separation below.
rs::RetirementInput fers_employee(std::string separation, int64_t months, std::optional<SeparationType> type = std::nullopt) {
  // The separation date sets both the age at leaving and the pay period, while service months are
  // given separately.
  rs::RetirementInput in;
  in.employee.birth_date = "1970-01-15";
  in.employee.hire_date = "1995-01-01";
  in.employee.separation_date = separation;
  // The date must begin with a four-digit year, because std::stoi on the next line throws if those
  // characters do not start with a number.
  const std::string year = separation.substr(0, 4);
  // Pay starts on 1 January three years before the separation year: a separation on 2032-01-15
  // gives 2029-01-01 to 2032-01-01. The rate is flat, so the High-3 is exactly the salary.
  const std::string start = std::to_string(std::stoi(year) - 3) + "-01-01";
  in.pay_history = {{start, year + "-01-01", 10'000'000}};
  // Set apart from the hire date: 1995 to 2032 spans about 37 years, yet a case may ask for 60
  // months. The engine is expected to follow this count.
  in.service_credit.creditable_civilian_months = months;
  in.retirement_type = type;
  // A constant instead of today's date keeps the clock out of the input.
  in.as_of_date = "2020-01-01";
  return in;
}

// Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. After a failure
// the caller receives a default result and goes on, so one engine error can bring further failures
// after it.
rs::AnnuityResult fers(const rs::RetirementInput& in) {
  auto r = rs::fers::compute_fers(in, rs::RetirementSystem::fers);
  EXPECT_TRUE(r) << (r ? std::string() : r.error().message());
  return r ? *r : rs::AnnuityResult{};
}

}  // namespace

// Covers unreduced retirements. With a High-3 of 10,000,000 cents the standard formula is 1% per
// year of service: 60 months give 500,000, and 240 months give 2,000,000, which is 166,666 a month
// and is paid as 166,600.
TEST(FersEngine, EligibilityRowsAndMultiplier) {
  struct Case {
    std::string name;
    rs::RetirementInput input;
    // Empty when the combination has no fixed age, as for MRA+30, where the age depends on the
    // birth date, and for any age with 25 years.
    std::optional<uint32_t> min_age;
    // The minimum of the combination that matched, not the employee's own years: someone aged 62
    // with 19.5 years still shows 5.
    uint32_t min_yos;
    rs::Money gross;
    rs::Money paid_monthly;  // 1/12 of the annual, rounded down to the whole dollar
    rs::StepKind formula;
  };
  // 234 months are 19.5 years, short of 20 without sick leave. The combination therefore stays
  // 62+5, while the formula sees 240 months and pays 1.1%: 10,000,000 × 0.011 × 20 = 2,200,000.
  auto enhanced = fers_employee("2032-01-15", 234);
  enhanced.service_credit.unused_sick_leave_hours = 1044;  // 6 months: 240 in all
  const Case cases[] = {
      {"62+5, standard", fers_employee("2032-01-15", 60), 62, 5, 500'000, 41'600, rs::StepKind::formula_tier},
      {"sick leave lifts the multiplier, not eligibility", enhanced, 62, 5, 2'200'000, 183'300,
       rs::StepKind::formula_enhanced},
      {"60+20", fers_employee("2030-01-15", 240), 60, 20, 2'000'000, 166'600, rs::StepKind::formula_tier},
      {"MRA+30 on the MRA date", fers_employee("2027-01-15", 360), std::nullopt, 30, 3'000'000, 250'000,
       rs::StepKind::formula_tier},
      {"early-out 50+20", fers_employee("2022-01-15", 252, SeparationType::vera), 50, 20, 2'100'000, 175'000,
       rs::StepKind::formula_tier},
      {"early-out any age+25", fers_employee("2015-01-15", 300, SeparationType::dsr), std::nullopt, 25, 2'500'000, 208'300,
       rs::StepKind::formula_tier},
      // Begins at 62: no MRA+10 reduction, at the MRA or long before it.
      {"deferred at the MRA with 12 years", fers_employee("2027-01-15", 144, SeparationType::deferred), 62, 5,
       1'200'000, 100'000, rs::StepKind::formula_tier},
      {"deferred at 45 with 10 years", fers_employee("2015-01-15", 120, SeparationType::deferred), 62, 5, 1'000'000,
       83'300, rs::StepKind::formula_tier},
  };
  for (const auto& c : cases) {
    const auto r = fers(c.input);
    ASSERT_TRUE(r.eligibility.eligible) << c.name;
    // Must stop the test here, since the next lines dereference the optional.
    ASSERT_TRUE(r.eligibility.used_combination) << c.name;
    EXPECT_EQ(r.eligibility.used_combination->min_age, c.min_age) << c.name;
    EXPECT_EQ(r.eligibility.used_combination->min_yos, c.min_yos) << c.name;
    EXPECT_FALSE(r.eligibility.reason_if_ineligible) << c.name;
    EXPECT_EQ(r.gross_annual_annuity, c.gross) << c.name;
    // Net equals gross because no row has an early-start reduction or a survivor election.
    EXPECT_EQ(r.net_annual_annuity, c.gross) << c.name;
    EXPECT_EQ(r.net_monthly_annuity, c.paid_monthly) << c.name;
    // With no reduction the steps are High-3, service, formula, net, monthly and rounding. The
    // size is asserted first so that index 2 below exists and is the formula.
    ASSERT_EQ(r.breakdown.size(), 6u) << c.name;
    EXPECT_EQ(r.breakdown[2].kind, c.formula) << c.name;
    EXPECT_TRUE(r.reductions.empty()) << c.name;
  }
}

// Follows a single enhanced retirement through every step, pinning the labels, inputs and
// citations a reader of the result would see.
TEST(FersEngine, StepsAndResultOfOneRetirement) {
  auto in = fers_employee("2032-01-15", 234);
  // 2,087 hours count as a year, so 1,044 hours are just over half of one and give 6 months.
  in.service_credit.unused_sick_leave_hours = 1044;
  const auto r = fers(in);
  EXPECT_EQ(r.system, rs::RetirementSystem::fers);
  // The input names no retirement type, so this is the type the engine settles on by itself.
  EXPECT_EQ(r.retirement_type, SeparationType::voluntary_immediate);
  EXPECT_EQ(r.creditable_service_months, 234u);
  EXPECT_EQ(r.sick_leave_service_months, 6u);
  EXPECT_EQ(r.total_service_months, 240u);
  EXPECT_EQ(kinds(r), (std::vector{rs::StepKind::high3_computation, rs::StepKind::creditable_service_sum,
                                   rs::StepKind::formula_enhanced, rs::StepKind::net_annuity,
                                   rs::StepKind::monthly_annuity, rs::StepKind::monthly_rounding}));
  EXPECT_EQ(r.breakdown[0].label, "High-3 from pay history (2029-01-01 → 2032-01-01)");
  // Compared as JSON text, which also fixes the key names and shows that counts are written as
  // strings.
  const std::string service = json::to_text(rs::to_json(r.breakdown[1]));
  // The text is cut just before the citation, so that part is not pinned here. If the key were
  // absent, find would give npos, substr would keep the whole text and the comparison would fail.
  // The raw strings need the j delimiter because the label itself contains a closing parenthesis
  // followed by a quote. The annual result is 0 because this step counts months, not money.
  EXPECT_EQ(service.substr(0, service.find(R"(,"citation")")),
            R"j({"kind":"creditable_service_sum","label":"Total creditable service months (sick leave counted toward )j"
            R"j(enhanced multiplier per OPM BAL 18-103)","inputs":{"creditableCivilianMonths":"234","mraYears":"57",)j"
            R"j("sickLeaveWholeMonths":"6","totalMonths":"240"},"formula":"creditable_civilian_months + )j"
            R"j(sick_leave_whole_months + other_deposited","resultAnnual":0)j");
  const auto& formula = r.breakdown[2];
  EXPECT_EQ(formula.label, "1.1% × High-3 × 20.00 years (enhanced; age 62 ≥ 62 with 20+ YOS)");
  EXPECT_EQ(formula.formula, "0.0110 × high3 × 20.00 years (240 months)");
  // Compares the whole map, so an added or missing input fails as well as a changed value.
  EXPECT_EQ(formula.inputs, (std::map<std::string, std::string>{{"ageAtSeparationYears", "62"},
                                                                 {"high3Cents", "10000000"},
                                                                 {"months", "240"},
                                                                 {"multiplier", "0.0110"}}));
  EXPECT_EQ(formula.citation.statute, "5 U.S.C. § 8415(g) (1.1% multiplier at age 62+ with 20+ YOS)");
  EXPECT_EQ(formula.citation.opm_bal, "BAL 18-103");
  // The annual ÷ 12 to the cent, then what is paid: rounded down to the whole dollar.
  EXPECT_EQ(r.breakdown[4].inputs.at("netMonthlyCents"), "183333");
  // Despite its name, result_annual holds a monthly amount in the two monthly steps: 2,200,000 /
  // 12 = 183,333 here.
  EXPECT_EQ(r.breakdown[4].result_annual, 183'333);
  const auto& paid = r.breakdown[5];
  EXPECT_EQ(paid.label, "Monthly annuity rounded down to the whole dollar");
  EXPECT_EQ(paid.inputs, (std::map<std::string, std::string>{{"paidMonthlyCents", "183300"},
                                                              {"unroundedMonthlyCents", "183333"}}));
  EXPECT_EQ(paid.result_annual, 183'300);
  EXPECT_EQ(paid.citation.statute, "5 U.S.C. § 8345");
  EXPECT_EQ(r.net_monthly_annuity, 183'300);
  EXPECT_EQ(r.net_annual_annuity, 2'200'000);
  EXPECT_TRUE(r.warnings.empty());

  // 363 months are 30.25 years. Well over 20 years of service, but at 57 the rate stays 1.0%,
  // because the enhanced rate also needs age 62.
  const auto standard = fers(fers_employee("2027-01-15", 363));
  EXPECT_EQ(standard.breakdown[2].label, "1.0% × High-3 × 30.25 years (standard)");
  EXPECT_EQ(standard.breakdown[2].citation.opm_handbook, "Chapter 50, Section 50A2.1");
}

// The annuity commences on the first of the month after the separation, and the
// reduction counts the full months from that day to the 62nd birthday.
TEST(FersEngine, MraPlus10ReductionFromTheCommencingDate) {
  // Leaving on 2027-01-15 starts the annuity on 2027-02-01. From there to 2032-01-15 are 59 full
  // months and 14 days, and the odd days are dropped.
  const auto r = fers(fers_employee("2027-01-15", 144));
  ASSERT_TRUE(r.eligibility.eligible);
  EXPECT_EQ(r.eligibility.used_combination->min_yos, 10u);
  EXPECT_FALSE(r.eligibility.used_combination->min_age);
  EXPECT_EQ(r.gross_annual_annuity, 1'200'000);
  ASSERT_EQ(r.reductions.size(), 1u);
  EXPECT_EQ(r.reductions[0].id, rs::ReductionKind::mra_plus10_fers);
  // The product is 294,999.6 cents, so the expected value also fixes rounding to the nearest cent.
  EXPECT_EQ(r.reductions[0].amount_annual, 295'000);  // 1,200,000 × 245,833 millionths
  EXPECT_EQ(r.reductions[0].description,
            "FERS MRA+10 reduction: 59 full months under 62 × (5/12 of 1% per month) = 24.5833% (permanent)");
  EXPECT_EQ(r.net_annual_annuity, 905'000);
  EXPECT_EQ(r.net_monthly_annuity, 75'400);  // 754.17 a month, paid as 754
  // One step more than an unreduced case: the reduction sits at index 3, between the formula and
  // the net annuity.
  ASSERT_EQ(r.breakdown.size(), 7u);
  const auto& step = r.breakdown[3];
  EXPECT_EQ(step.kind, rs::StepKind::mra_plus10_reduction);
  EXPECT_EQ(step.inputs, (std::map<std::string, std::string>{
                             {"annuityStartDate", "2027-02-01"}, {"monthsUnder62", "59"}, {"unreducedCents", "1200000"}}));
  EXPECT_EQ(step.result_annual, 905'000);
  EXPECT_EQ(step.formula, "reduced = unreduced × (1 − monthsUnder62 × 5/12 × 1%)");
  // The order matters as well as the content, since the messages below are read by index.
  EXPECT_EQ(codes(r), (std::vector{rs::WarningCode::mra_plus10_reduction_permanent, rs::WarningCode::fers_cola_suspended_until62}));
  EXPECT_EQ(r.warnings[0].message, rs::fers::kMraPlus10PermanentMessage);
  EXPECT_EQ(r.warnings[0].citation, rs::fers::mra_plus10_citation());
  EXPECT_EQ(r.warnings[1].message,
            "FERS retirees under age 62 do NOT receive Cost-of-Living Adjustments (COLAs) until the year they reach 62 "
            "(5 USC § 8462(b)). Separation age 57 → first COLA in the year you reach 62 (it takes effect on 1 December, "
            "so with a birthday after 1 December, the next year). FERS Special and "
            "disability retirees are exempt and receive immediate COLA per § 8462(c).");
  EXPECT_EQ(r.warnings[1].citation->statute, "5 U.S.C. § 8462(b)–(c)");

  // Born on the 15th: separations the day before, on and after the 15th all commence
  // on the 1st of the next month and take the same months.
  struct Case {
    const char* separation;
    // Compared just for rows with a reduction, because the start date is read from the reduction
    // step.
    const char* start;
    uint32_t months_under_62;
    // Each month costs 5/12 of 1%. Thirty months make 12.5%, and 12.5% of 1,200,000 is 150,000.
    rs::Money reduction;
  } cases[] = {
      {"2029-06-14", "2029-07-01", 30, 150'000},
      {"2029-06-15", "2029-07-01", 30, 150'000},
      {"2029-06-16", "2029-07-01", 30, 150'000},
      {"2031-11-15", "2031-12-01", 1, 5'000},  // 1,200,000 × 4,167 millionths
      {"2031-12-15", "2032-01-01", 0, 0},      // commences before the birthday: not a full month
      {"2031-12-31", "2032-01-01", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.separation);
    const auto x = fers(fers_employee(c.separation, 144));
    ASSERT_TRUE(x.eligibility.eligible);
    EXPECT_EQ(x.eligibility.used_combination->min_yos, 10u);
    EXPECT_EQ(x.gross_annual_annuity, 1'200'000);
    // Zero full months leave no reduction entry at all, not one of amount 0, although the
    // combination is still MRA+10. The loop must move on here, because the checks below index
    // reductions[0].
    if (c.months_under_62 == 0) {
      EXPECT_TRUE(x.reductions.empty());
      EXPECT_EQ(x.net_annual_annuity, 1'200'000);
      continue;
    }
    ASSERT_EQ(x.reductions.size(), 1u);
    EXPECT_EQ(x.reductions[0].amount_annual, c.reduction);
    EXPECT_EQ(x.breakdown[3].inputs.at("annuityStartDate"), c.start);
    EXPECT_EQ(x.breakdown[3].inputs.at("monthsUnder62"), std::to_string(c.months_under_62));
  }
  const auto one = fers(fers_employee("2031-11-15", 144));
  // 5/12 of 1% is 0.41666…%, shown rounded to four decimals.
  EXPECT_EQ(one.reductions[0].description,
            "FERS MRA+10 reduction: 1 full months under 62 × (5/12 of 1% per month) = 0.4167% (permanent)");
}

// The MRA is reached on its date: the whole-year age alone used to let people in up to
// ten months early.
TEST(FersEngine, MraComparesYearsAndMonths) {
  // Born 1966-03-10: MRA 56 years 4 months, reached 2022-07-10.
  auto at = [](std::string separation) {
    // With 30 years of service and an age below 60, both MRA+30 and MRA+10 hinge on the MRA, so
    // the separation date alone decides the outcome.
    auto in = fers_employee(separation, 360);
    in.employee.birth_date = "1966-03-10";
    return fers(in);
  };
  // Aged exactly 56, which matches the MRA in whole years but is four months short of it.
  const auto early = at("2022-03-10");
  EXPECT_FALSE(early.eligibility.eligible);
  EXPECT_EQ(early.eligibility.reason_if_ineligible,
            "No FERS age+YOS combination satisfied: age=56, YOS=30, MRA=56 years 4 months. Standard combos: 62+5, "
            "60+20, MRA+30, MRA+10 (reduced).");
  // One day early is still refused; the next day is accepted.
  EXPECT_FALSE(at("2022-07-09").eligibility.eligible);
  const auto on = at("2022-07-10");
  EXPECT_TRUE(on.eligibility.eligible);
  // MRA+30 and MRA+10 are both met on this day, and the unreduced one must be chosen.
  EXPECT_EQ(on.eligibility.used_combination->min_yos, 30u);
}

// A postponed annuity is reduced by the age when payments begin, while eligibility is still judged
// at separation.
TEST(FersEngine, PostponedMraPlus10CountsFromTheAnnuityStart) {
  // Separated at the MRA with 12 years: MRA+10.
  auto postponed = fers_employee("2027-01-15", 144, SeparationType::mra_plus10_postponed);
  postponed.annuity_start_date = "2030-01-15";  // at 60: 24 months under 62
  auto r = fers(postponed);
  ASSERT_EQ(r.reductions.size(), 1u);
  // 24 months × 5/12 of 1% is 10%, and 10% of 1,200,000 is 120,000.
  EXPECT_EQ(r.reductions[0].amount_annual, 120'000);
  EXPECT_EQ(r.breakdown[3].inputs.at("annuityStartDate"), "2030-01-15");
  EXPECT_EQ(r.breakdown[3].inputs.at("monthsUnder62"), "24");
  EXPECT_EQ(r.retirement_type, SeparationType::mra_plus10_postponed);

  postponed.annuity_start_date = "2032-03-01";  // after 62
  EXPECT_TRUE(fers(postponed).reductions.empty());

  // 20 years of service and a start at 60: no reduction.
  auto twenty = fers_employee("2027-01-15", 240, SeparationType::mra_plus10_postponed);
  twenty.annuity_start_date = "2030-01-15";
  r = fers(twenty);
  // The combination remains MRA+10, as the employee left at 57 with 20 years. What lifts the
  // reduction is the start at 60 together with that service.
  EXPECT_EQ(r.eligibility.used_combination->min_yos, 10u);
  EXPECT_TRUE(r.reductions.empty());
  EXPECT_EQ(r.net_annual_annuity, r.gross_annual_annuity);
  // Just short of 60 the relief is lost entirely: the months are counted up to 62, not up to 60.
  twenty.annuity_start_date = "2029-12-15";  // a month before 60: 25 months under 62
  r = fers(twenty);
  ASSERT_EQ(r.reductions.size(), 1u);
  EXPECT_EQ(r.breakdown[3].inputs.at("monthsUnder62"), "25");

  // No start date: the earliest unreduced start is assumed, and said.
  auto unknown = fers_employee("2027-01-15", 144, SeparationType::mra_plus10_postponed);
  r = fers(unknown);
  EXPECT_TRUE(r.reductions.empty());
  // The same code appears twice, so the message at index 1 is what identifies the notice about the
  // assumed start.
  ASSERT_EQ(codes(r), (std::vector{rs::WarningCode::mra_plus10_reduction_permanent,
                                   rs::WarningCode::mra_plus10_reduction_permanent,
                                   rs::WarningCode::fers_cola_suspended_until62}));
  EXPECT_EQ(r.warnings[1].message,
            "No annuityStartDate was given for this postponed MRA+10 retirement, so the annuity is taken to begin at "
            "age 62, the earliest age at which it is not reduced with under 20 years of service. Give the start date "
            "to see the reduction for an earlier start.");
  // Going from 12 to 20 years moves the assumed start from 62 to 60.
  unknown.service_credit.creditable_civilian_months = 240;
  r = fers(unknown);
  EXPECT_NE(r.warnings[1].message.find("begin at age 60, the earliest age at which it is not reduced with 20 or more "
                                       "years of service."),
            std::string::npos);

  // Not postponed: counted from the commencing date.
  EXPECT_EQ(fers(fers_employee("2027-01-15", 144, SeparationType::mra_plus10)).reductions[0].amount_annual, 295'000);
}

// Failing the age and service rules is not an error: compute_fers still succeeds, with eligible
// false, a reason and the computed amounts.
TEST(FersEngine, IneligibleResultsStillCarryFigures) {
  // 59 months are one short of five years, and the reason counts whole years, hence 4.
  const auto short_service = fers(fers_employee("2032-01-15", 59));
  EXPECT_FALSE(short_service.eligibility.eligible);
  EXPECT_FALSE(short_service.eligibility.used_combination);
  EXPECT_EQ(short_service.eligibility.reason_if_ineligible,
            "FERS requires ≥ 5 years of creditable civilian service; employee has 4");
  // The exact figure is 491,666.67 cents, rounded to the nearest cent.
  EXPECT_EQ(short_service.gross_annual_annuity, 491'667);  // 100,000 × 59 / 12
  EXPECT_EQ(short_service.breakdown.size(), 6u);
  EXPECT_TRUE(short_service.warnings.empty());

  // At 45 with 21 years the early-out paths both fail: too young for 50+20 and too little service
  // for any age with 25. The reason therefore lists those combinations too.
  const auto vera = fers(fers_employee("2015-01-15", 252, SeparationType::vera));
  EXPECT_FALSE(vera.eligibility.eligible);
  EXPECT_EQ(vera.eligibility.reason_if_ineligible,
            "No FERS age+YOS combination satisfied: age=45, YOS=21, MRA=57. Standard combos: 62+5, 60+20, MRA+30, "
            "MRA+10 (reduced). (early-out combinations checked: 50+20 / any+25)");
  EXPECT_TRUE(vera.warnings.empty());
}

// Unused sick leave is credited to an immediate annuity only (5 U.S.C. § 8415(l)(1)): a
// deferred one, chosen or because no immediate path is open, is figured without it.
TEST(FersEngine, SickLeaveCountsOnlyTowardAnImmediateAnnuity) {
  const struct {
    const char* name;
    const char* separation;
    int64_t months;
    std::optional<SeparationType> type;
    // The total includes the credited sick leave: 360 + 12 = 372, while the other rows keep the
    // months they began with.
    uint32_t total, sick;
  } cases[] = {
      {"leaving at 45 with 21 years", "2015-01-15", 252, std::nullopt, 252, 0},
      {"a deferred annuity chosen at 55", "2025-01-15", 300, SeparationType::deferred, 300, 0},
      {"an immediate annuity at 57 with 30 years", "2027-01-15", 360, std::nullopt, 372, 12},
  };
  for (const auto& c : cases) {
    auto in = fers_employee(c.separation, c.months, c.type);
    in.service_credit.unused_sick_leave_hours = 2087;  // a year
    const auto r = fers(in);
    EXPECT_EQ(r.total_service_months, c.total) << c.name;
    EXPECT_EQ(r.sick_leave_service_months, c.sick) << c.name;
    // Dividing by 1200 combines the 1% rate with months per year. All rows are under 62, so the
    // standard rate applies: 10,000,000 × 252 / 1200 = 2,100,000. Each row divides evenly, so no
    // rounding enters.
    EXPECT_EQ(r.gross_annual_annuity, 10'000'000 * static_cast<int64_t>(c.total) / 1200) << c.name;
    // The note must explain dropped leave and be absent when the leave was credited.
    EXPECT_EQ(find_step(r, "Total creditable")->notes,
              c.sick == 0 ? std::optional<std::string>(kFersSickLeaveNotCredited) : std::nullopt)
        << c.name;
  }
}

// Early-out annuities (§ 8414(b)) are unreduced and, under 62, get no COLA (§ 8462(c)(3));
// disability annuities get theirs.
TEST(FersEngine, EarlyOutWarningsAndEarlyOutBeforeMraPlus10) {
  // Aged 52 with 21 years, this meets 50+20.
  const auto vera = fers(fers_employee("2022-01-15", 252, SeparationType::vera));
  ASSERT_EQ(codes(vera), (std::vector{rs::WarningCode::ineligible_for_annuity_supplement,
                                      rs::WarningCode::fers_cola_suspended_until62}));
  EXPECT_EQ(vera.warnings[0].message, rs::fers::kEarlyOutSupplementMessage);
  EXPECT_EQ(vera.warnings[0].citation->statute, "5 U.S.C. § 8421");

  struct Case {
    const char* name;
    std::string separation;
    int64_t months;
    SeparationType type;
    std::optional<uint32_t> min_age;
    uint32_t min_yos;
    std::size_t reductions;
    std::vector<rs::WarningCode> warnings;
  } cases[] = {
      {"VERA at the MRA with 26 years: 50 + 20, unreduced", "2027-01-15", 312, SeparationType::vera, 50u, 20, 0,
       {rs::WarningCode::ineligible_for_annuity_supplement, rs::WarningCode::fers_cola_suspended_until62}},
      {"DSR at 58 with 22 years: 50 + 20, unreduced", "2028-01-15", 264, SeparationType::dsr, 50u, 20, 0,
       {rs::WarningCode::ineligible_for_annuity_supplement, rs::WarningCode::fers_cola_suspended_until62}},
      {"VERA at the MRA with 12 years: MRA+10, reduced", "2027-01-15", 144, SeparationType::vera, std::nullopt, 10,
       1, {rs::WarningCode::mra_plus10_reduction_permanent, rs::WarningCode::fers_cola_suspended_until62}},
      {"disability at 60 with 20 years: COLAs are not withheld", "2030-01-15", 240, SeparationType::disability, 60u,
       20, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = fers(fers_employee(c.separation, c.months, c.type));
    ASSERT_TRUE(r.eligibility.used_combination);
    EXPECT_EQ(r.eligibility.used_combination->min_age, c.min_age);
    EXPECT_EQ(r.eligibility.used_combination->min_yos, c.min_yos);
    EXPECT_EQ(r.reductions.size(), c.reductions);
    if (c.reductions == 0) EXPECT_EQ(r.net_annual_annuity, r.gross_annual_annuity);
    // An empty list is a real expectation: the disability row must give no warning at all, even at
    // age 60.
    EXPECT_EQ(codes(r), c.warnings);
  }
}

// Gathers the edge cases of pay and survivor elections, including how a survivor reduction
// combines with MRA+10.
TEST(FersEngine, ZeroHigh3SurvivorAndInsufficientHistory) {
  auto zero = fers_employee("2032-01-15", 60);
  zero.pay_history[0].annual_basic_pay = 0;
  const auto z = fers(zero);
  EXPECT_EQ(z.gross_annual_annuity, 0);
  EXPECT_EQ(z.net_annual_annuity, 0);
  // With a zero High-3 there is no formula step, so five steps remain and index 2 is the net
  // annuity.
  EXPECT_EQ(kinds(z), (std::vector{rs::StepKind::high3_computation, rs::StepKind::creditable_service_sum,
                                   rs::StepKind::net_annuity, rs::StepKind::monthly_annuity,
                                   rs::StepKind::monthly_rounding}));

  auto with_survivor = fers_employee("2027-01-15", 144);
  with_survivor.survivor_election = rs::SurvivorElection{rs::SurvivorElectionType::full, std::nullopt, std::nullopt};
  // Two years of pay are averaged over what is there, so the High-3 is still 10,000,000 and the
  // short history shows up as a warning.
  with_survivor.pay_history = {{"2025-01-01", "2027-01-01", 10'000'000}};  // two years only
  const auto s = fers(with_survivor);
  // The order is the order of deduction: 1,200,000 less 295,000 leaves 905,000, and the survivor
  // share is taken from that. Taken from the gross it would be 120,000 instead of 90,500.
  ASSERT_EQ(s.reductions.size(), 2u);
  EXPECT_EQ(s.reductions[1].id, rs::ReductionKind::survivor_fers);
  EXPECT_EQ(s.reductions[1].amount_annual, 90'500);  // 10 % of the MRA+10-reduced 905,000
  EXPECT_EQ(s.net_annual_annuity, 814'500);
  // One survivor election adds two steps to the breakdown but a single entry to the reductions.
  EXPECT_EQ(kinds(s), (std::vector{rs::StepKind::high3_computation, rs::StepKind::creditable_service_sum,
                                   rs::StepKind::formula_tier, rs::StepKind::mra_plus10_reduction,
                                   rs::StepKind::survivor_reduction, rs::StepKind::survivor_reduction,
                                   rs::StepKind::net_annuity, rs::StepKind::monthly_annuity,
                                   rs::StepKind::monthly_rounding}));
  EXPECT_EQ(codes(s), (std::vector{rs::WarningCode::mra_plus10_reduction_permanent,
                                   rs::WarningCode::high3_insufficient_history,
                                   rs::WarningCode::fers_cola_suspended_until62}));
  EXPECT_EQ(s.breakdown[0].formula, "highest 36-month time-weighted average of basic pay");

  auto insurable = fers_employee("2032-01-15", 60);
  // The last field is the beneficiary's birth date, which gives the age difference from the
  // employee born in 1970.
  insurable.survivor_election = rs::SurvivorElection{rs::SurvivorElectionType::insurable_interest, std::nullopt, "1979-01-15"};
  const auto i = fers(insurable);
  ASSERT_EQ(i.reductions.size(), 1u);
  EXPECT_EQ(i.reductions[0].id, rs::ReductionKind::insurable_interest);
  EXPECT_EQ(i.reductions[0].amount_annual, 75'000);  // 9 years younger: 15 % of 500,000
}

// Each bad input spoils one thing in an otherwise valid case, so the message shows which check
// refused it.
TEST(FersEngine, Errors) {
  struct Case {
    std::string name;
    rs::RetirementInput input;
    rs::RetirementSystem system;
    std::string message;
  };
  auto bad_birth = fers_employee("2032-01-15", 60);
  // A month without its leading zero is not readable, and the failure appears when the age is
  // derived.
  bad_birth.employee.birth_date = "1970-1-15";
  auto impossible_birth = fers_employee("2032-01-15", 60);
  // Well formed but not a real day. It gets past the age calculation and is refused when the MRA
  // is derived, hence the different message.
  impossible_birth.employee.birth_date = "1970-02-30";
  auto negative = fers_employee("2032-01-15", -5);
  auto empty = fers_employee("2032-01-15", 60);
  empty.pay_history.clear();
  auto early_start = fers_employee("2027-01-15", 144, SeparationType::mra_plus10_postponed);
  early_start.annuity_start_date = "2026-01-15";
  auto bad_start = fers_employee("2027-01-15", 144, SeparationType::mra_plus10_postponed);
  bad_start.annuity_start_date = "soon";
  const Case cases[] = {
      {"CSRS", fers_employee("2032-01-15", 60), rs::RetirementSystem::csrs,
       "FERS engine called with non-FERS-family system_id Csrs"},
      {"FSPS_FRAE", fers_employee("2032-01-15", 60), rs::RetirementSystem::fsps_frae,
       "FERS engine called with non-FERS-family system_id FspsFrae"},
      {"empty pay history", empty, rs::RetirementSystem::fers_rae, "payHistory is empty"},
      {"negative months", negative, rs::RetirementSystem::fers,
       "serviceCredit.creditableCivilianMonths must not be negative; got -5"},
      {"unreadable birth date", bad_birth, rs::RetirementSystem::fers,
       "could not derive age from birth_date=1970-1-15 / separation_date=2032-01-15"},
      {"impossible birth date", impossible_birth, rs::RetirementSystem::fers,
       "could not derive MRA from birth_date=1970-02-30"},
      {"start before separation", early_start, rs::RetirementSystem::fers,
       "annuityStartDate 2026-01-15 is before separationDate 2027-01-15"},
      {"unreadable start", bad_start, rs::RetirementSystem::fers, "could not read annuityStartDate=soon"},
  };
  for (const auto& c : cases) {
    // Calls the engine directly, because the fers helper expects success and fixes the system.
    auto r = rs::fers::compute_fers(c.input, c.system);
    ASSERT_FALSE(r) << c.name;
    // Compares the whole status, so the kind of error must match as well as the text.
    EXPECT_EQ(r.error(), tobrink::core::Status::invalid_input(c.message)) << c.name;
  }
  // The same input under another system of the FERS family is accepted, and the result keeps the
  // system it was asked for.
  auto rae = rs::fers::compute_fers(fers_employee("2032-01-15", 60), rs::RetirementSystem::fers_frae);
  ASSERT_TRUE(rae);
  EXPECT_EQ(rae->system, rs::RetirementSystem::fers_frae);
}

// Hired 2010-09-13, leaving 2041-07-31: 370 months and 19 days. 800 hours of sick leave
// are 4 months and 17 days, so the days make a month more; a count typed over the dates
// carries no days.
TEST(FersEngine, SickLeaveJoinsTheDaysOfService) {
  // The 19 and 17 odd days add up to 36, enough for one more month: 4 + 1 = 5, for a total of 375.
  struct Case {
    int64_t civilian_months;
    uint32_t sick_months, total_months;
    rs::Money gross;
  };
  const Case cases[] = {{370, 5, 375, 3'125'000}, {369, 4, 373, 3'108'333}};
  for (const auto& c : cases) {
    rs::RetirementInput in;
    in.employee.birth_date = "1984-07-09";
    in.employee.hire_date = "2010-09-13";
    in.employee.separation_date = "2041-07-31";
    in.pay_history = {{"2036-01-01", "2041-07-31", 10'000'000}};
    // 370 equals the count the dates give, so their leftover days take part. 369 disagrees with
    // the dates, so the 17 days of leave stand alone and are dropped: 369 + 4 = 373.
    in.service_credit.creditable_civilian_months = c.civilian_months;
    in.service_credit.unused_sick_leave_hours = 800;
    in.as_of_date = "2026-03-15";
    const auto r = fers(in);
    EXPECT_EQ(r.sick_leave_service_months, c.sick_months) << c.civilian_months;
    EXPECT_EQ(r.total_service_months, c.total_months) << c.civilian_months;
    // One cent of tolerance covers rounding, as 373 months come to 3,108,333.33 cents.
    EXPECT_NEAR(static_cast<double>(r.gross_annual_annuity), static_cast<double>(c.gross), 1.0) << c.civilian_months;
  }
}
