#include <gtest/gtest.h>

#include "services/calculations/retirement_systems/fers_special/fers_special_annuity.hpp"
#include "services/calculations/retirement_systems/engine_test_support.hpp"

using namespace tobrink::testing::engines;
using rs::SpecialCategory;
using tobrink::core::Status;

namespace {

rs::AnnuityResult special_annuity(const rs::RetirementInput& in, std::optional<uint32_t> covered = std::nullopt,
                          std::optional<uint32_t> frontline = std::nullopt) {
  return must(rs::fers_special::compute_fers_special(in, covered, frontline));
}

}  // namespace

TEST(FersSpecialEngine, EligibilityByAgeAndCoveredService) {
  struct Case {
    const char* separation;
    int64_t months;
    bool eligible;
    std::optional<uint32_t> min_age;
    uint32_t min_yos;
    const char* reason;
  } cases[] = {
      {"2020-01-15", 240, true, 50, 20, nullptr},   // exactly 50
      {"2015-01-15", 300, true, std::nullopt, 25, nullptr},  // 45, 25 years
      {"2019-12-15", 250, false, std::nullopt, 0,
       "Age below 50 with less than 25 years of covered service: have age 49 and 20 years covered."},
      {"2025-01-15", 239, false, std::nullopt, 0,
       "Insufficient covered service: need 20 years (with age ≥ 50) or 25 years (any age); have 19 years covered at "
       "age 55."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.separation);
    auto r = special_annuity(employee("1970-01-15", c.separation, c.months, SpecialCategory::leo));
    expect_path(r, c.eligible, c.min_age, c.min_yos);
    if (!c.eligible) {
      EXPECT_EQ(r.eligibility.reason_if_ineligible, c.reason);
      EXPECT_GT(r.gross_annual_annuity, 0);  // still computed
    }
  }
}

TEST(FersSpecialEngine, TiersAndAtcFrontlineSplit) {
  struct Case {
    const char* name;
    SpecialCategory category;
    int64_t months;
    std::optional<uint32_t> frontline;
    std::vector<std::pair<const char*, int64_t>> steps;  // label start, amount
  } cases[] = {
      {"leo 300", SpecialCategory::leo, 300, std::nullopt,
       {{"Covered service at 1.7%", 3'400'000}, {"Covered service at 1.0%", 500'000}}},
      {"leo 240", SpecialCategory::leo, 240, std::nullopt, {{"Covered service at 1.7%", 3'400'000}}},
      {"atc all frontline", SpecialCategory::atc, 300, std::nullopt, {{"ATC frontline", 4'250'000}}},
      {"atc 180 frontline", SpecialCategory::atc, 300, 180,
       {{"ATC frontline", 2'550'000}, {"ATC non-frontline service at 1.7%", 850'000},
        {"ATC non-frontline service at 1.0%", 500'000}}},
      {"atc no frontline", SpecialCategory::atc, 300, 0,
       {{"ATC non-frontline service at 1.7%", 3'400'000}, {"ATC non-frontline service at 1.0%", 500'000}}},
      {"atc frontline above covered", SpecialCategory::atc, 120, 500, {{"ATC frontline", 1'700'000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // At 62: a controller's frontline service counts at 1.7% without the 20-year cap only then.
    const char* birth = c.category == SpecialCategory::atc ? "1963-01-15" : "1970-01-15";
    auto r = special_annuity(employee(birth, "2025-01-15", c.months, c.category), std::nullopt, c.frontline);
    int64_t sum = 0;
    size_t tiers = 0;
    for (const auto& s : r.breakdown) tiers += s.kind == rs::StepKind::formula_tier;
    EXPECT_EQ(tiers, c.steps.size());
    for (const auto& [label, amount] : c.steps) {
      const auto* s = find_step(r, label);
      ASSERT_NE(s, nullptr) << label;
      EXPECT_EQ(s->result_annual, amount) << label;
      sum += amount;
    }
    EXPECT_EQ(r.gross_annual_annuity, sum);
    EXPECT_EQ(r.net_annual_annuity, sum);
  }
  auto none = special_annuity(employee("1963-01-15", "2025-01-15", 300, SpecialCategory::atc), std::nullopt, 0);
  EXPECT_EQ(find_step(none, "ATC non-frontline service at 1.7%")->inputs.at("tier1SlotsUsedByFrontline"), "0");
  // A controller at 62 with 10 years retires under 62/5 (§ 8412(a)): 1.7% × 10 = 17,000.
  auto at62 = special_annuity(employee("1963-01-15", "2025-01-15", 120, SpecialCategory::atc));
  EXPECT_TRUE(at62.eligibility.eligible);
  EXPECT_EQ(at62.eligibility.used_combination->min_age, 62u);
  EXPECT_EQ(at62.gross_annual_annuity, 1'700'000);
}

TEST(FersSpecialEngine, NonCoveredServiceEarnsOnePercent) {
  auto in = employee("1970-01-15", "2025-01-15", 240, SpecialCategory::firefighter, std::nullopt, sick_hours_for(12));
  auto r = special_annuity(in);
  const auto* nc = find_step(r, "Non-covered service");
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(nc->inputs.at("nonCoveredMonths"), "12");
  EXPECT_EQ(nc->result_annual, 100'000);
  EXPECT_EQ(find_step(r, "Total creditable months")->inputs.at("coveredMonths"), "240");
  // An override above the total covers everything.
  EXPECT_EQ(find_step(special_annuity(in, 400), "Non-covered service"), nullptr);
}

// Unused sick leave is credited to an immediate annuity only (5 U.S.C. § 8415(l)(1)): short
// of the special paths and of every general one (§ 8412, § 8414) the annuity is deferred
// (§ 8413) and figured as if there were no sick leave.
TEST(FersSpecialEngine, SickLeaveCountsOnlyTowardAnImmediateAnnuity) {
  const struct {
    const char* name;
    const char* birth;
    int64_t months;
    uint32_t total, sick;
    bool non_covered_step;  // the special formula counts sick leave as service not covered
  } cases[] = {
      {"45 with 20 covered years: deferred", "1980-01-15", 240, 240, 0, false},
      {"55 with 20 covered years: the special annuity", "1970-01-15", 240, 252, 12, true},
      // The general formula, sick leave in the service: 1% × 100,000 × 132/12 = 11,000.
      {"62 with 10 years: immediate at 62 with 5", "1963-01-15", 120, 132, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = special_annuity(
        employee(c.birth, "2025-01-15", c.months, SpecialCategory::firefighter, std::nullopt, sick_hours_for(12)));
    EXPECT_EQ(r.total_service_months, c.total);
    EXPECT_EQ(r.sick_leave_service_months, c.sick);
    EXPECT_EQ(find_step(r, "Total creditable")->notes,
              c.sick == 0 ? std::optional<std::string>(kFersSickLeaveNotCredited) : std::nullopt);
    EXPECT_EQ(find_step(r, "Non-covered service") != nullptr, c.non_covered_step);
    if (c.sick == 0)
      EXPECT_EQ(r.gross_annual_annuity,
                special_annuity(employee(c.birth, "2025-01-15", c.months, SpecialCategory::firefighter))
                    .gross_annual_annuity);
  }
}

// The special formula is for a retirement under the special paths only (§ 8412(d)/(e),
// § 8415(e)). Short of them the general FERS rules decide the path and the figures:
// 1% × High-3 × years, the MRA+10 reduction, a deferred annuity (§ 8413). High-3
// 100,000; born 1970-01-15, MRA 57.
TEST(FersSpecialEngine, ShortOfTheSpecialPathsTheGeneralRulesDecide) {
  const struct {
    const char* name;
    const char* separation;
    int64_t months;
    std::optional<uint32_t> covered;
    bool eligible;
    std::optional<uint32_t> min_age;
    uint32_t min_yos;
    int64_t gross, net;
  } cases[] = {
      // 45 with 22 covered years: deferred, 1% × 22 = 22,000.
      {"deferred at 45", "2015-01-15", 264, std::nullopt, false, std::nullopt, 0, 2'200'000, 2'200'000},
      // 62 with 10 years (62/5): 1% × 10 = 10,000.
      {"62 with 10", "2032-01-15", 120, std::nullopt, true, 62, 5, 1'000'000, 1'000'000},
      // 60 with 20 years, 10 of them covered (60/20): 1% × 20 = 20,000.
      {"60 with 20", "2030-01-15", 240, 120u, true, 60, 20, 2'000'000, 2'000'000},
      // 57 (the MRA) with 30 years, 10 covered (MRA+30): 1% × 30 = 30,000.
      {"MRA with 30", "2027-01-15", 360, 120u, true, std::nullopt, 30, 3'000'000, 3'000'000},
      // 57 with 15 years (MRA+10): 1% × 15 = 15,000, starting 2027-02-01, 59 full months
      // before 62 on 2032-01-15: 59 × 5/12 % = 24.58 %, 3,687.50 off, 11,312.50.
      {"MRA+10 at 57", "2027-01-15", 180, std::nullopt, true, std::nullopt, 10, 1'500'000, 1'131'250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = special_annuity(employee("1970-01-15", c.separation, c.months, SpecialCategory::leo), c.covered);
    expect_path(r, c.eligible, c.min_age, c.min_yos);
    if (!c.eligible)
      EXPECT_EQ(r.eligibility.reason_if_ineligible,
                "Age below 50 with less than 25 years of covered service: have age 45 and 22 years covered.");
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
    EXPECT_EQ(r.net_annual_annuity, c.net);
    EXPECT_EQ(find_step(r, "Covered service at 1.7%"), nullptr);
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings.front().code, rs::WarningCode::mandatory_separation);
    // Under 62 on an immediate general path, the raise waits for 62: the exemption is not theirs.
    const bool waits = c.eligible && c.min_age != 62u;
    bool told = false;
    for (const auto& w : r.warnings)
      told = told || (w.code == rs::WarningCode::fers_cola_suspended_until62 &&
                      w.message.ends_with("Retiring short of the special provisions (50 with 20 covered years, or "
                                          "25 at any age), you are not exempt."));
    EXPECT_EQ(told, waits);
  }
}

TEST(FersSpecialEngine, MandatorySeparationWarningComesFirst) {
  auto r = special_annuity(employee("1980-02-29", "2030-03-01", 240, SpecialCategory::capitol_police));
  ASSERT_FALSE(r.warnings.empty());
  const auto& w = r.warnings.front();
  EXPECT_EQ(w.code, rs::WarningCode::mandatory_separation);
  EXPECT_EQ(w.message,
            "Mandatory separation at age 57 (2037-02-28). Extension authority: Capitol Police Board to age 60 "
            "(presidential exemption excluded per § 8425(c)).");
  EXPECT_EQ(w.citation->statute, "5 U.S.C. § 8425(c)");
  EXPECT_EQ(r.retirement_type, rs::SeparationType::voluntary_immediate);
  EXPECT_EQ(r.system, rs::RetirementSystem::fers);
}

// Born 1979-03-22, an officer separates by law on 2036-03-31 once 20 years are served, or
// at the end of the month the 20th year is complete if that is later (§ 8425(b)): a plan
// past that day is told so; one that ends before the 20 years is not.
TEST(FersSpecialEngine, APlanPastTheMandatoryDateIsNamed) {
  const struct {
    const char* separation;
    int64_t months;
    std::optional<std::string> past;
    const char* mandatory;
  } cases[] = {
      {"2036-03-31", 382, std::nullopt, "Mandatory separation at age 57 (2036-03-31)."},  // the day itself
      // A year past it, 382 months served by then.
      {"2037-03-31", 394, "2036-03-31", "Mandatory separation at age 57 (2036-03-31)."},
      // 238 months at 57: the 20th year is complete in May 2036, and binds then.
      {"2037-03-31", 250, "2036-05-31",
       "Mandatory separation at age 57 (2036-03-31), or on completing 20 years of covered service if that is later "
       "(2036-05-31)."},
      // Hired at 49: the 20 years come after the planned separation.
      {"2037-03-31", 230, std::nullopt,
       "Mandatory separation at age 57 (2036-03-31), or on completing 20 years of covered service if that is later "
       "(2038-01-31)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.separation) + " " + std::to_string(c.months));
    auto r = special_annuity(employee("1979-03-22", c.separation, c.months, SpecialCategory::leo));
    const std::optional<std::string> past =
        c.past ? std::optional<std::string>("Your planned separation is after " + *c.past +
                                            ", your mandatory separation date: the service past it counts only "
                                            "with an extension.")
               : std::nullopt;
    EXPECT_EQ(past_mandatory_message(r), past);
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings.front().message.rfind(c.mandatory, 0), 0u) << r.warnings.front().message;
  }
}

// Before 62 a controller retires under the special provisions and gets 1.7% for the first 20
// years and 1.0% beyond, however much of the service was frontline.
TEST(FersSpecialEngine, AtcBefore62TakesTheCappedTiers) {
  struct Case {
    const char* birth;
    std::optional<uint32_t> frontline;
    int64_t gross;
    bool frontline_step;
  } cases[] = {
      {"1970-01-15", std::nullopt, 3'400'000 + 500'000, false},  // 55, 25 years all frontline
      {"1970-01-15", 180u, 3'400'000 + 500'000, false},
      {"1963-01-16", std::nullopt, 3'400'000 + 500'000, false},  // a day short of 62
      {"1963-01-15", std::nullopt, 4'250'000, true},             // 62 on the day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.birth);
    auto r = special_annuity(employee(c.birth, "2025-01-15", 300, SpecialCategory::atc), std::nullopt, c.frontline);
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
    EXPECT_EQ(find_step(r, "ATC frontline") != nullptr, c.frontline_step);
  }
}

// Separation falls on the last day of the month in which the age is reached, not on the birthday.
TEST(FersSpecialEngine, MandatorySeparationAtTheEndOfTheBirthdayMonth) {
  struct Case {
    const char* birth;
    SpecialCategory category;
    const char* date;
  } cases[] = {
      {"1970-01-15", SpecialCategory::leo, "(2027-01-31)"},
      {"1972-02-03", SpecialCategory::atc, "(2028-02-29)"},
      {"1975-04-01", SpecialCategory::firefighter, "(2032-04-30)"},
      {"1980-02-29", SpecialCategory::capitol_police, "(2037-02-28)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.birth);
    auto r = special_annuity(employee(c.birth, "2025-01-15", 240, c.category));
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_NE(r.warnings.front().message.find(c.date), std::string::npos) << r.warnings.front().message;
  }
}

TEST(FersSpecialEngine, RefusesRegularCategoryAndBadInput) {
  auto regular = rs::fers_special::compute_fers_special(employee("1970-01-15", "2025-01-15", 240), {}, {});
  ASSERT_FALSE(regular);
  EXPECT_EQ(regular.error(), Status::invalid_input("FERS Special engine called with non-special category Regular"));
  auto in = employee("1970-01-15", "2025-01-15", 240, SpecialCategory::leo);
  in.service_credit.deposited_military_months = -3;
  auto negative = rs::fers_special::compute_fers_special(in, {}, {});
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().code, tobrink::core::Code::invalid_input);
  EXPECT_TRUE(negative.error().detail.starts_with("serviceCredit.depositedMilitaryMonths")) << negative.error();
  in = employee("1970-1-15", "2025-01-15", 240, SpecialCategory::leo);
  auto bad_date = rs::fers_special::compute_fers_special(in, {}, {});
  ASSERT_FALSE(bad_date);
  EXPECT_EQ(bad_date.error(),
            Status::invalid_input("could not derive age from birth_date=1970-1-15 / separation_date=2025-01-15"));
}
