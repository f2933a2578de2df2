#include <gtest/gtest.h>

#include <algorithm>

#include "services/calculations/retirement_systems/csrs/csrs_annuity.hpp"
#include "services/calculations/retirement_systems/csrs_offset/csrs_offset_annuity.hpp"
#include "services/calculations/retirement_systems/csrs_special/csrs_special_annuity.hpp"
#include "services/calculations/retirement_systems/engine_test_support.hpp"

using namespace tobrink::testing::engines;
using rs::SpecialCategory;

namespace {

rs::AnnuityResult special(const rs::RetirementInput& in, std::optional<uint32_t> covered = std::nullopt) {
  return must(rs::csrs_special::compute_csrs_special(in, covered));
}

rs::RetirementInput offset_input(const char* separation, int64_t months, std::optional<rs::SocialSecurityInput> ss) {
  auto in = employee("1960-01-15", separation, months);
  in.social_security = std::move(ss);
  return in;
}

rs::SocialSecurityInput benefits(std::optional<int64_t> with, std::optional<int64_t> without, bool eligible = true) {
  rs::SocialSecurityInput ss;
  if (with) ss.monthly_ss_benefit_with_offset_service = *with;
  if (without) ss.monthly_ss_benefit_without_offset_service = *without;
  ss.is_ss_eligible = eligible;
  return ss;
}

}  // namespace

TEST(CsrsSpecialEngine, RefusesCategoriesWithoutCsrsAnalog) {
  const std::pair<SpecialCategory, const char*> cases[] = {{SpecialCategory::regular, "Regular"},
                                                           {SpecialCategory::capitol_police, "CapitolPolice"},
                                                           {SpecialCategory::scpd, "Scpd"}};
  for (const auto& [category, name] : cases) {
    auto r = rs::csrs_special::compute_csrs_special(employee("1970-01-15", "2025-01-15", 300, category), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), tobrink::core::Status::invalid_input(
                             std::string("CSRS Special engine called with non-special category ") + name +
                             " (Capitol Police / SCPD are FERS-only — no CSRS analog)"));
  }
}

TEST(CsrsSpecialEngine, TiersCapAndSickLeaveRate) {
  struct Case {
    const char* name;
    int64_t months;
    int64_t sick_months;
    std::optional<uint32_t> covered;
    int64_t gross;
    bool cap_step;
    const char* sick_rate;
    const char* birth = "1973-01-15";
  } cases[] = {
      {"25 years", 300, 0, std::nullopt, 6'000'000, false, nullptr},
      {"36 years capped", 432, 0, std::nullopt, 8'000'000, true, nullptr},
      // Short of 20 covered years the general formula (1.5 % × 5, 1.75 % × 5, 2 % beyond):
      // 19 years 2 months = 7.5 % + 8.75 % + 2 % × 110/12 = $7,500 + $8,750 + $18,333.33.
      // At 52 no immediate path is open: deferred, so no sick leave.
      {"230 covered + 12 sick at 52", 230, 12, std::nullopt, 750'000 + 875'000 + 1'833'333, false, nullptr},
      // Immediate at 62 with 5 (§ 8336(a)): the 12 sick months follow at 2 %, $2,000.
      {"230 covered + 12 sick at 62: immediate at 62 with 5", 230, 12, std::nullopt,
       750'000 + 875'000 + 1'833'333 + 200'000, false, nullptr, "1963-01-15"},
      {"240 covered + 12 sick", 240, 12, std::nullopt, 5'000'000 + 200'000, false, "200"},
      // 200 covered months at 52: deferred, the general formula on all 25 years,
      // 7.5 % + 8.75 % + 2 % × 15 = 46.25 %.
      {"override 200 of 300 at 52: deferred", 300, 0, 200u, 4'625'000, false, nullptr},
      // No annuity under 5 years; the general formula puts the sick year at 1.5 %.
      {"no covered months", 0, 12, std::nullopt, 150'000, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = special(employee(c.birth, "2025-01-15", c.months, SpecialCategory::leo, std::nullopt,
                              sick_hours_for(c.sick_months)),
                     c.covered);
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
    EXPECT_EQ(find_step(r, "CSRS 80% cap applied") != nullptr, c.cap_step);
    const auto* sick = find_step(r, "Sick leave credit");
    EXPECT_EQ(sick != nullptr, c.sick_rate != nullptr);
    if (sick && c.sick_rate) {
      EXPECT_EQ(sick->inputs.at("rateAppliedBps"), c.sick_rate);
    }
  }
  auto narrow = special(employee("1970-01-15", "2025-01-15", 300, SpecialCategory::leo), 200);
  EXPECT_EQ(narrow.eligibility.reason_if_ineligible,
            "CSRS Leo retirement requires age ≥ 50 and 20+ years of covered service; have age 55 and 16 years "
            "covered.");
  auto wide = special(employee("1970-01-15", "2025-01-15", 300, SpecialCategory::leo), 400);
  EXPECT_EQ(find_step(wide, "Total creditable")->inputs.at("coveredMonths"), "300");
}

// The 2.5 % / 2.0 % tiers run over total service (military and non-covered service
// included); covered service only decides eligibility.
TEST(CsrsSpecialEngine, FormulaRunsOverTotalService) {
  struct Case {
    const char* name;
    int64_t civilian;
    int64_t military;
    int64_t sick_months;
    std::optional<uint32_t> covered;
    int64_t gross;
  } cases[] = {
      {"25 covered years + 4 military", 300, 48, 0, std::nullopt, 5'000'000 + 1'800'000},
      {"20 of 25 civilian years covered", 300, 0, 0, 240u, 5'000'000 + 1'000'000},
      {"20 covered + 5 military + 12 sick", 240, 60, 12, std::nullopt, 5'000'000 + 1'000'000 + 200'000},
      {"36 years with military: capped", 408, 24, 0, std::nullopt, 8'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = employee("1970-01-15", "2022-01-15", c.civilian, SpecialCategory::leo, std::nullopt,
                       sick_hours_for(c.sick_months));
    in.service_credit.deposited_military_months = c.military;
    auto r = special(in, c.covered);
    EXPECT_TRUE(r.eligibility.eligible);
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
  }
}

TEST(CsrsSpecialEngine, MandatorySeparationWarning) {
  struct Case {
    SpecialCategory category;
    const char* birth;
    const char* message;
    const char* statute;
  } cases[] = {
      {SpecialCategory::firefighter, "1970-02-14",
       "Mandatory separation at age 57 (2027-02-28). CSRS firefighters separate at age 57 per P.L. 107-27 (2001) "
       "harmonization. Pre-2001 statute mandated separation at 55; that sentence was struck.",
       "5 U.S.C. § 8335(b)(1) (as amended by P.L. 107-27, August 20, 2001)"},
      {SpecialCategory::atc, "1972-02-03",
       "Mandatory separation at age 56 (2028-02-29). CSRS Atc separate at age 56 per § 8335.", "5 U.S.C. § 8335(a)"},
  };
  for (const auto& c : cases) {
    auto in = employee(c.birth, "2025-03-15", 300, c.category);
    in.survivor_election = rs::SurvivorElection{rs::SurvivorElectionType::insurable_interest, {}, {}};
    auto r = special(in);
    ASSERT_GE(r.warnings.size(), 2u);  // before the survivor warning
    EXPECT_EQ(r.warnings[0].code, rs::WarningCode::mandatory_separation);
    EXPECT_EQ(r.warnings[0].message, c.message);
    EXPECT_EQ(r.warnings[0].citation->statute, c.statute);
  }
}

// Born 1960-01-15, an officer separates by law on 2017-01-31 once 20 years are served, or at
// the end of the month the 20th year is complete if that is later (§ 8335(b)).
TEST(CsrsSpecialEngine, APlanPastTheMandatoryDateIsNamed) {
  const struct {
    const char* separation;
    uint32_t months;
    std::optional<std::string> past;
  } cases[] = {
      {"2017-01-31", 348, std::nullopt},  // the day itself
      {"2018-01-31", 360, "2017-01-31"},  // a year past it, 348 months served by then
      {"2018-01-31", 250, "2017-03-31"},  // 238 months at 57: the 20th year is complete in March 2017
      {"2018-01-31", 230, std::nullopt},  // the 20 years come after the planned separation
  };
  for (const auto& c : cases) {
    auto r = special(employee("1960-01-15", c.separation, c.months, SpecialCategory::leo));
    const std::optional<std::string> past =
        c.past ? std::optional<std::string>("Your planned separation is after " + *c.past +
                                            ", your mandatory separation date: the service past it counts only "
                                            "with an extension.")
               : std::nullopt;
    EXPECT_EQ(past_mandatory_message(r), past) << c.separation << " " << c.months;
  }
}

// An officer who meets 50 with 20 covered years takes the unreduced special annuity also when
// the separation is a DSR (§ 8336(c)). Short of that, a DSR at 50 with 20 years or at any age
// with 25 (§ 8336(d)) takes the general formula, sick leave included, and the pre-55 cut of
// 1/6 % a month (§ 8339(h)); short of those too the annuity is deferred (§ 8338): the general
// formula, no sick leave, no cut.
TEST(CsrsSpecialEngine, DsrReductionOnlyShortOfSpecialEligibility) {
  struct Case {
    const char* birth;
    rs::SeparationType type;
    int64_t months;
    std::optional<uint32_t> covered;
    bool eligible;
    int64_t gross;
    int64_t reduction;  // -1 for none
  } cases[] = {
      // 50 with 25 covered years: 2.5 % × 20 + 2 % × 5 = 60 %, the 12 sick months at 2 % 2 % more.
      {"1975-01-15", rs::SeparationType::dsr, 300, std::nullopt, true, 6'200'000, -1},
      {"1975-01-15", rs::SeparationType::vera, 300, std::nullopt, true, 6'200'000, -1},
      // 48 with 25 years: 7.5 % + 8.75 % + 2 % × 15 = 46.25 %, sick 2 % more, $48,250;
      // 84 months under 55 take 14 %, $6,755.
      {"1977-01-15", rs::SeparationType::dsr, 300, std::nullopt, true, 4'825'000, 675'500},
      // 51 with 20 years, 15 covered: 7.5 % + 8.75 % + 2 % × 10 = 36.25 %, sick 2 % more,
      // $38,250; 48 months under 55 take 8 %, $3,060.
      {"1974-01-15", rs::SeparationType::dsr, 240, 180u, true, 3'825'000, 306'000},
      // 48 with 18 years: deferred, 7.5 % + 8.75 % + 2 % × 8 = 32.25 %.
      {"1977-01-15", rs::SeparationType::dsr, 216, std::nullopt, false, 3'225'000, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.birth) + " " + std::to_string(c.months));
    auto r = special(employee(c.birth, "2025-01-15", c.months, SpecialCategory::leo, c.type, sick_hours_for(12)),
                     c.covered);
    EXPECT_EQ(r.eligibility.eligible, c.eligible);
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
    if (c.reduction < 0) {
      EXPECT_TRUE(r.reductions.empty());
      EXPECT_EQ(find_step(r, "Pre-55"), nullptr);
      EXPECT_EQ(r.net_annual_annuity, c.gross);
      continue;
    }
    ASSERT_EQ(r.reductions.size(), 1u);
    EXPECT_EQ(r.reductions[0].amount_annual, c.reduction);
    EXPECT_EQ(r.net_annual_annuity, c.gross - c.reduction);
  }
}

// Sick leave counts toward an immediate annuity only (5 U.S.C. § 8339(m)): an officer who
// leaves before 50, or short of 20 covered years, with no general path open either, has a
// deferred annuity (§ 8338) figured with the general formula as if there were no sick leave.
TEST(CsrsSpecialEngine, SickLeaveCountsOnlyTowardAnImmediateAnnuity) {
  const struct {
    const char* name;
    const char* birth;
    int64_t months;
    std::optional<uint32_t> covered;
    uint32_t total, sick;
    int64_t gross;
  } cases[] = {
      // Deferred (§ 8338), the general formula: 1.5 % × 5 + 1.75 % × 5 + 2 % × 12 = 40.25 %.
      {"45 with 22 covered years: deferred", "1980-01-15", 264, std::nullopt, 264, 0, 4'025'000},
      // 2.5 % × 20 + 2 % × 2 = 54 %, the 6 sick months at 2 % 1 % more.
      {"50 with 22 covered years: the special annuity", "1975-01-15", 264, std::nullopt, 270, 6, 5'500'000},
      // Immediate under § 8336(a), the general formula: 7.5 % + 8.75 % + 2 % × 20 = 56.25 %,
      // the 6 sick months at 2 % 1 % more.
      {"56 with 30 years, 15 covered: immediate at 55 with 30", "1969-01-15", 360, 180u, 366, 6, 5'725'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = special(employee(c.birth, "2025-01-15", c.months, SpecialCategory::leo, std::nullopt,
                                    sick_hours_for(6)),
                           c.covered);
    EXPECT_EQ(r.total_service_months, c.total);
    EXPECT_EQ(r.sick_leave_service_months, c.sick);
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
    EXPECT_TRUE(r.eligibility.eligible == (c.sick > 0));
    const auto* service = find_step(r, "Total creditable");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->notes, c.sick == 0 ? std::optional<std::string>(kCsrsSickLeaveNotCredited)
                                          : std::nullopt);
    if (c.sick == 0) {
      const auto without = special(employee(c.birth, "2025-01-15", c.months, SpecialCategory::leo), c.covered);
      EXPECT_EQ(r.gross_annual_annuity, without.gross_annual_annuity);
    }
  }
}

TEST(CsrsOffsetEngine, OffsetCases) {
  struct Case {
    const char* name;
    const char* separation;
    int64_t months;
    std::optional<rs::SocialSecurityInput> ss;
    int64_t annual_offset;
    std::vector<const char*> offset_steps;
    std::optional<rs::WarningCode> warning;
  } cases[] = {
      {"age 61", "2022-01-14", 300, benefits(150'000, 100'000), 0, {"CSRS Offset — not yet active"}, std::nullopt},
      {"62 on the day", "2022-01-15", 300, benefits(150'000, 100'000), 600'000,
       {"CSRS Offset SS reduction — Method 1", "CSRS Offset SS reduction — Method 2", "CSRS Offset — min() selected method1"},
       rs::WarningCode::ss_fairness_act_applies},
      {"not eligible", "2022-01-15", 300, benefits(150'000, 100'000, false), 0,
       {"CSRS Offset — retiree not SS-eligible"}, std::nullopt},
      {"no member", "2022-01-15", 300, std::nullopt, 0, {"CSRS Offset — retiree not SS-eligible"}, std::nullopt},
      // The statement's figure alone gives Method 2 (5 U.S.C. § 8349(a)(2)): 150,000 × 25 ÷ 40 = 93,750
      // a month; under the former rule this case took no offset at all.
      {"one figure", "2023-01-15", 300, benefits(150'000, std::nullopt), 1'125'000,
       {"CSRS Offset SS reduction — Method 2"}, rs::WarningCode::ss_fairness_act_applies},
      {"neither figure", "2023-01-15", 300, benefits(std::nullopt, std::nullopt), 0, {}, rs::WarningCode::deposit_recommended},
      {"method 2", "2022-01-15", 144, benefits(150'000, 100'000), 540'000,
       {"CSRS Offset SS reduction — Method 1", "CSRS Offset SS reduction — Method 2", "CSRS Offset — min() selected method2"},
       rs::WarningCode::ss_fairness_act_applies},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = offset_input(c.separation, c.months, c.ss);
    auto plain = must(rs::csrs::compute_csrs(in));
    auto r = must(rs::csrs_offset::compute_csrs_offset(in));
    EXPECT_EQ(r.system, rs::RetirementSystem::csrs_offset);
    EXPECT_EQ(r.gross_annual_annuity, plain.gross_annual_annuity);
    EXPECT_EQ(r.net_annual_annuity, plain.net_annual_annuity - c.annual_offset);
    EXPECT_EQ(r.net_monthly_annuity, r.net_annual_annuity / 1200 * 100);  // whole dollars, rounded down
    std::vector<std::string> labels;
    for (const auto& s : r.breakdown)
      if (s.kind == rs::StepKind::csrs_offset_reduction) labels.push_back(s.label);
    ASSERT_EQ(labels.size(), c.offset_steps.size());
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i].rfind(c.offset_steps[i], 0), 0u) << labels[i];
    if (c.warning) EXPECT_EQ(r.warnings.back().code, *c.warning);
    else EXPECT_EQ(r.warnings.size(), plain.warnings.size());
    // The one figure's method is said under its own code: no deposit is involved.
    EXPECT_EQ(std::ranges::count_if(r.warnings, [](const auto& w) { return w.code == rs::WarningCode::offset_by_years_only; }),
              std::string_view(c.name) == "one figure" ? 1 : 0);
    EXPECT_EQ(std::ranges::count_if(r.warnings, [](const auto& w) { return w.code == rs::WarningCode::deposit_recommended; }),
              std::string_view(c.name) == "neither figure" ? 1 : 0);
    // The net steps close the trail and carry the figures after the offset.
    ASSERT_GE(r.breakdown.size(), 3u);
    const auto& net = r.breakdown[r.breakdown.size() - 3];
    const auto& monthly = r.breakdown[r.breakdown.size() - 2];
    const auto& paid = r.breakdown.back();
    EXPECT_EQ(net.kind, rs::StepKind::net_annuity);
    EXPECT_EQ(net.result_annual, r.net_annual_annuity);
    EXPECT_EQ(net.inputs.at("netAnnualCents"), std::to_string(static_cast<int64_t>(r.net_annual_annuity)));
    EXPECT_EQ(monthly.kind, rs::StepKind::monthly_annuity);
    EXPECT_EQ(monthly.result_annual, tobrink::services::money::bankers_divide(r.net_annual_annuity, 12));
    EXPECT_EQ(paid.kind, rs::StepKind::monthly_rounding);
    EXPECT_EQ(paid.result_annual, r.net_monthly_annuity);
  }
  auto r = must(rs::csrs_offset::compute_csrs_offset(offset_input("2022-01-15", 300, benefits(150'000, 100'000))));
  EXPECT_EQ(r.reductions.back().description,
            "CSRS Offset: method1 applied. Method 1 = $500.00/mo, Method 2 = $937.50/mo. min() = $500.00/mo.");
  auto age61 = must(rs::csrs_offset::compute_csrs_offset(offset_input("2022-01-14", 300, benefits(1, 0))));
  EXPECT_EQ(find_step(age61, "CSRS Offset — not yet")->inputs.at("ageAtSeparationYears"), "61");
}

// A negative benefit would turn the offset into an addition to the annuity.
TEST(CsrsOffsetEngine, RefusesNegativeBenefits) {
  struct Case {
    rs::SocialSecurityInput ss;
    const char* message;
  } cases[] = {
      {benefits(-150'000, 0), "socialSecurity.monthlySsBenefitWithOffsetService must not be negative; got -150000"},
      {benefits(150'000, -1), "socialSecurity.monthlySsBenefitWithoutOffsetService must not be negative; got -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = rs::csrs_offset::compute_csrs_offset(offset_input("2022-01-15", 300, c.ss));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), tobrink::core::Status::invalid_input(c.message));
  }
}

TEST(CsrsOffsetEngine, MethodsAndRounding) {
  struct Case {
    int64_t with, without, years, method1, method2, applied;
    bool method2_applied;
  } cases[] = {
      {100'020, 0, 1, 100'020, 2'500, 2'500, true},
      {100'060, 0, 1, 100'060, 2'502, 2'502, true},
      {40'000, 39'000, 1, 1'000, 1'000, 1'000, false},  // a tie names method 1
      {100'000, 120'000, 10, 0, 25'000, 0, false},
  };
  for (const auto& c : cases) {
    auto f = rs::csrs_offset::offset_figures(c.with, c.without, c.years);
    EXPECT_EQ(f.method1, c.method1);
    EXPECT_EQ(f.method2, c.method2);
    EXPECT_EQ(f.applied, c.applied);
    EXPECT_EQ(f.method2_applied, c.method2_applied);
  }
  // 318 months round to 27 years, 317 to 26.
  auto y27 = must(rs::csrs_offset::compute_csrs_offset(offset_input("2022-01-15", 318, benefits(40'000, 0))));
  EXPECT_EQ(find_step(y27, "CSRS Offset SS reduction — Method 2")->inputs.at("offsetServiceYearsRounded"), "27");
  auto y26 = must(rs::csrs_offset::compute_csrs_offset(offset_input("2022-01-15", 317, benefits(40'000, 0))));
  EXPECT_EQ(find_step(y26, "CSRS Offset SS reduction — Method 2")->inputs.at("offsetServiceYearsRounded"), "26");
}

// Method 2 counts only the offset service (after 1983, under both CSRS and Social
// Security), not the pre-1984 CSRS-only service within the creditable months.
TEST(CsrsOffsetEngine, Method2CountsOffsetServiceOnly) {
  struct Case {
    const char* name;
    const char* hire;
    std::optional<int64_t> offset_months;
    const char* source;
    const char* months_used;
    const char* years;
    int64_t annual_offset;
    bool estimated;
  } cases[] = {
      // 300 creditable months, 36 of them before 1984: rehired 2000-01-01, 264 months since.
      {"from the hire date", "2000-01-01", std::nullopt, "hireDate", "264", "22", 990'000, false},
      // 2000-01-16 through 2022-01-15 is 263 months and 30 days, counted as 264, as service is.
      {"thirty days past the months make one", "2000-01-16", std::nullopt, "hireDate", "264", "22", 990'000, false},
      {"given", "2000-01-01", 120, "given", "120", "10", 450'000, false},
      {"given above the creditable months", "2000-01-01", 400, "given", "300", "25", 1'125'000, false},
      // Hired before 1984: the dates cannot tell the service apart.
      {"estimated", "1980-01-01", std::nullopt, "estimated", "300", "25", 1'125'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ss = benefits(150'000, 50'000);  // Method 1: 100,000 a month
    ss.offset_service_months = c.offset_months;
    auto in = offset_input("2022-01-15", 300, ss);
    in.employee.hire_date = c.hire;
    auto r = must(rs::csrs_offset::compute_csrs_offset(in));
    const auto* m2 = find_step(r, "CSRS Offset SS reduction — Method 2");
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->inputs.at("offsetServiceMonths"), c.months_used);
    EXPECT_EQ(m2->inputs.at("offsetServiceSource"), c.source);
    EXPECT_EQ(m2->inputs.at("offsetServiceYearsRounded"), c.years);
    EXPECT_EQ(r.reductions.back().amount_annual, c.annual_offset);
    bool warned = false;
    for (const auto& w : r.warnings) warned |= w.code == rs::WarningCode::offset_service_estimated;
    EXPECT_EQ(warned, c.estimated);
  }

  auto ss = benefits(150'000, 50'000);
  ss.offset_service_months = -1;
  auto bad = rs::csrs_offset::compute_csrs_offset(offset_input("2022-01-15", 300, ss));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), tobrink::core::Status::invalid_input("socialSecurity.offsetServiceMonths must not be negative; got -1"));
}

// The offset uses the Social Security estimate the user entered (5 U.S.C. § 8349(a)(2)):
// Method 2 = benefit at 62 × years of offset service since 1984, at most 40, ÷ 40; a CSRS
// Offset member under special provisions is offset too.
TEST(CsrsOffsetEngine, UsesTheEnteredEstimate) {
  struct Case {
    const char* name;
    int64_t months;
    std::optional<int64_t> offset_months;
    rs::SocialSecurityInput ss;
    int64_t annual_offset;
  } cases[] = {
      {"estimate at 62 only, 25 years", 300, std::nullopt, benefits(150'000, std::nullopt), 93'750 * 12},
      // 45 years of offset service count as 40: the whole 150,000 (not 168,750).
      {"45 years capped at 40", 540, 540, benefits(150'000, std::nullopt), 150'000 * 12},
      {"45 years, Method 1 smaller", 540, 540, benefits(150'000, 50'000), 100'000 * 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ss = c.ss;
    ss.offset_service_months = c.offset_months;
    auto in = offset_input("2023-01-15", c.months, ss);
    auto plain = must(rs::csrs::compute_csrs(in));
    auto r = must(rs::csrs_offset::compute_csrs_offset(in));
    EXPECT_EQ(plain.net_annual_annuity - r.net_annual_annuity, c.annual_offset);
    const auto* m2 = find_step(r, "CSRS Offset SS reduction — Method 2");
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->citation.statute, "5 U.S.C. § 8349");
    EXPECT_EQ(find_step(r, "CSRS Offset — retiree not SS-eligible"), nullptr);
  }
  // A CSRS Offset law-enforcement officer: the special annuity less the same offset.
  auto in = offset_input("2023-01-15", 300, benefits(150'000, std::nullopt));
  in.employee.category = rs::SpecialCategory::leo;
  auto special = must(rs::csrs_special::compute_csrs_special(in, std::nullopt));
  auto offset = must(rs::csrs_special::compute_csrs_special(in, std::nullopt, true));
  EXPECT_EQ(offset.system, rs::RetirementSystem::csrs_offset);
  EXPECT_EQ(special.net_annual_annuity - offset.net_annual_annuity, 93'750 * 12);
}
