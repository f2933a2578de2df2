/*
 * Runs the CSRS annuity engine on hand-built inputs and compares eligibility, amounts, warnings
 * and breakdown steps with figures worked out in advance. Most tests loop over a table of cases:
 * each row goes through employee(), gets any extra service credit set on the input, passes through
 * csrs(), and is then checked field by field. Money is in whole cents and service in months, so a
 * High-3 of $100,000 is 10'000'000. The reductions follow a fixed order, deposit or age first and
 * survivor last, and several tests pin that order by computing the later cut from what the earlier
 * one leaves. Inputs the engine must refuse go to compute_csrs directly.
 */
#include <gtest/gtest.h>

#include "services/calculations/retirement_systems/csrs/age_reduction.hpp"
#include "services/calculations/retirement_systems/csrs/csrs_annuity.hpp"
#include "services/calculations/retirement_systems/csrs_offset/csrs_offset_annuity.hpp"
#include "services/calculations/retirement_systems/shared/survivor.hpp"
#include "services/calculations/retirement_systems/engine_test_support.hpp"

using namespace tobrink::testing::engines;
using rs::SeparationType;
using rs::WarningCode;

namespace {

// Unwraps a result that is expected to succeed. On an error must() records a non-fatal failure and
// returns an empty AnnuityResult, so the checks after it still run, against defaults.
rs::AnnuityResult csrs(const rs::RetirementInput& in) { return must(rs::csrs::compute_csrs(in)); }

}  // namespace

// Everyone in the table leaves at 65 with over five years, so each annuity is immediate and its
// sick leave is credited. No age reduction applies at that age.
TEST(CsrsEngine, TiersCapAndSickLeave) {
  struct Case {
    const char* name;
    int64_t months;
    int64_t sick_months;
    // The first 60 months earn 1.5 % a year, the next 60 earn 1.75 % and the rest 2 %. 502 months
    // give 7.5 + 8.75 + 382/12 × 2 = 79.9167 %, and one month more gives 80.0833 %, which is cut
    // to 80 %.
    int64_t gross;
    std::vector<WarningCode> warnings;
    // Follows service alone. 480 months earn 76.25 %, so the cap check has nothing to note,
    // although 24 months of sick leave lift the total to 80.25 % and raise the sick leave warning.
    // Sick leave is added after the cap: 504 + 12 months give 80 % + 2 %.
    bool cap_notes;
  } cases[] = {
      {"30 years", 360, 0, 5'625'000, {}, false},
      {"502 months under the cap", 502, 0, 7'991'667, {}, false},
      {"503 months capped", 503, 0, 8'000'000, {WarningCode::csrs80pct_cap_reached}, true},
      {"42 years + 12 sick", 504, 12, 8'200'000,
       {WarningCode::csrs80pct_cap_reached, WarningCode::sick_leave_pushes_over_cap}, true},
      {"under cap, sick over", 480, 24, 8'025'000, {WarningCode::sick_leave_pushes_over_cap}, false},
      // Sick months continue at the next tiers: 20 at 1.75 %, 10 at 2.0 %.
      {"100 + 30 sick", 100, 30, 1'333'333 + 291'667 + 166'667, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sick leave enters as hours: sick_hours_for(12) gives 2,087 and sick_hours_for(0) gives 0.
    auto r = csrs(employee("1960-01-15", "2025-01-15", c.months, rs::SpecialCategory::regular, std::nullopt,
                           sick_hours_for(c.sick_months)));
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
    EXPECT_EQ(codes(r), c.warnings);
    const auto* cap = find_step(r, "80% cap check");
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->notes.has_value(), c.cap_notes);
  }
  // Exactly 55 with exactly 30 years, the lowest values that meet the 55+30 pair. The three
  // lookups match on the start of the step's label.
  auto r = csrs(employee("1970-01-15", "2025-01-15", 360));
  EXPECT_EQ(find_step(r, "1.5%")->formula, "0.015 × high3 × 5.00 years (60 months)");
  EXPECT_EQ(find_step(r, "2.0%")->formula, "0.02 × high3 × 20.00 years (240 months)");
  EXPECT_EQ(find_step(r, "1.75%")->inputs.at("multiplier"), "0.0175");
  ASSERT_TRUE(r.eligibility.used_combination);
  EXPECT_EQ(r.eligibility.used_combination->min_age, 55u);
}

TEST(CsrsEngine, Eligibility) {
  struct Case {
    const char* separation;
    int64_t months;
    // Sick leave does not help to qualify: 336 months plus 24 of sick leave would make 30 years,
    // yet the reason still says YOS=28.
    int64_t sick_months;
    // The last row, 63 with 40 years, meets all three pairs and must report 62, so 62+5 takes
    // precedence over 60+20 and 55+30.
    std::optional<uint32_t> min_age;
    // A null reason marks an eligible row. Years in the text are whole years rounded down: 59
    // months read as 4.
    const char* reason;
  } cases[] = {
      {"2035-01-15", 59, 0, std::nullopt, "CSRS requires ≥ 5 years of creditable civilian service; employee has 4"},
      {"2029-01-15", 240, 0, std::nullopt,
       "No age+YOS combination satisfied: age=59, YOS=20. CSRS requires 62+5, 60+20, or 55+30."},
      {"2025-01-15", 336, 24, std::nullopt,
       "No age+YOS combination satisfied: age=55, YOS=28. CSRS requires 62+5, 60+20, or 55+30."},
      {"2033-01-15", 480, 0, 62u, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.separation);
    auto r = csrs(employee("1970-01-15", c.separation, c.months, rs::SpecialCategory::regular, std::nullopt,
                           sick_hours_for(c.sick_months)));
    if (c.reason) {
      EXPECT_FALSE(r.eligibility.eligible);
      EXPECT_EQ(r.eligibility.reason_if_ineligible, c.reason);
      // An ineligible result still carries a computed gross amount.
      EXPECT_GT(r.gross_annual_annuity, 0);
    } else {
      EXPECT_EQ(r.eligibility.used_combination->min_age, c.min_age);
    }
  }
}

// Discontinued-service and early-out separations qualify at 50 with 20 years or at any age with 25.
TEST(CsrsEngine, EarlyOutEligibility) {
  struct Case {
    const char* separation;
    int64_t months;
    std::optional<SeparationType> type;
    bool eligible;
    // Empty in an eligible row means the any-age path was used. At 52 with 25 years both paths fit
    // and 50 with 20 is the one reported; at 45 only the 25-year path is left, and 299 months miss
    // it by one.
    std::optional<uint32_t> min_age;
    uint32_t min_yos;
  } cases[] = {
      {"2022-01-15", 300, SeparationType::vera, true, 50u, 20},
      {"2020-01-15", 240, SeparationType::dsr, true, 50u, 20},
      {"2015-01-15", 300, SeparationType::dsr, true, std::nullopt, 25},
      {"2015-01-15", 299, SeparationType::vera, false, std::nullopt, 0},
      {"2019-12-15", 240, SeparationType::dsr, false, std::nullopt, 0},  // 49 and 11 months
      {"2022-01-15", 300, std::nullopt, false, std::nullopt, 0},
      {"2022-01-15", 300, SeparationType::deferred, false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // Separation dates repeat in the table, so the months are needed to tell the rows apart in a
    // failure.
    SCOPED_TRACE(std::string(c.separation) + " " + std::to_string(c.months));
    auto r = csrs(employee("1970-01-15", c.separation, c.months, rs::SpecialCategory::regular, c.type));
    EXPECT_EQ(r.eligibility.eligible, c.eligible);
    // An ineligible result has no combination to read, so these rows are checked and left before
    // the dereferences below.
    if (!c.eligible) {
      EXPECT_FALSE(r.eligibility.used_combination);
      EXPECT_TRUE(r.eligibility.reason_if_ineligible);
      EXPECT_TRUE(r.reductions.empty());  // deferred (§ 8338): no pre-55 cut
      continue;
    }
    ASSERT_TRUE(r.eligibility.used_combination);
    EXPECT_EQ(r.eligibility.used_combination->min_age, c.min_age);
    EXPECT_EQ(r.eligibility.used_combination->min_yos, c.min_yos);
    EXPECT_FALSE(r.eligibility.reason_if_ineligible);
    EXPECT_EQ(r.reductions.size(), 1u);  // under 55: the age reduction still applies
  }
}

TEST(CsrsEngine, PreFiftyFiveReduction) {
  struct Case {
    const char* separation;
    std::optional<SeparationType> type;
    // Each full month under 55 costs 1/600 of the annuity. One month is 1,667 millionths after
    // rounding, 32 months are 53,333, and the 60 months from 50 to 55 are 100,000.
    int64_t reduction_rate;  // millionths; -1 for none
  } cases[] = {
      {"2020-01-15", SeparationType::dsr, 100'000},
      {"2024-12-15", SeparationType::vera, 1'667},
      // Only full months under 55 count: 1 month 5 days is one, 25 days none.
      {"2024-12-10", SeparationType::dsr, 1'667},
      {"2024-12-21", SeparationType::dsr, -1},
      {"2022-04-30", SeparationType::dsr, 53'333},  // 2 years 8 months 16 days: 32 months
      {"2025-01-15", SeparationType::dsr, -1},
      {"2020-01-15", SeparationType::deferred, -1},
      {"2020-01-15", std::nullopt, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.separation);
    // With 360 months every row has the service for an early-out, so the separation type and the
    // date alone decide whether a cut applies.
    auto r = csrs(employee("1970-01-15", c.separation, 360, rs::SpecialCategory::regular, c.type));
    // No cut means neither a reduction entry nor a breakdown step, rather than one with a zero
    // amount.
    if (c.reduction_rate < 0) {
      EXPECT_TRUE(r.reductions.empty());
      EXPECT_EQ(find_step(r, "Pre-55"), nullptr);
      continue;
    }
    ASSERT_EQ(r.reductions.size(), 1u);
    // The expected amount goes through money_mul_rate so that it is rounded to the cent in the
    // same way. At 100'000 the cut is 562,500 of 5,625,000 cents.
    EXPECT_EQ(r.reductions[0].amount_annual,
              tobrink::services::money::money_mul_rate(r.gross_annual_annuity, c.reduction_rate));
    EXPECT_EQ(r.net_annual_annuity, r.gross_annual_annuity - r.reductions[0].amount_annual);
  }
  // Calls the reduction on its own with an annual amount and a month count: 60 months take 10 % of
  // 1,000,000 cents.
  auto cut = rs::csrs::csrs_age_reduction(1'000'000, 60);
  EXPECT_EQ(cut.entry->description,
            "CSRS pre-55 reduction: 60 full months under 55 × (1/6 of 1% per month) = 10.0000%");
  EXPECT_EQ(cut.reduced_annual, 900'000);
}

// Leaving at 52 is 36 months early, a 6 % cut: 337,500 of 5,625,000 cents. The survivor reduction
// must start from the remaining 5,287,500, so swapping the two would change its amount.
TEST(CsrsEngine, AgeReductionBeforeSurvivor) {
  auto in = employee("1970-01-15", "2022-01-15", 360, rs::SpecialCategory::regular, SeparationType::vera);
  in.survivor_election = rs::SurvivorElection{rs::SurvivorElectionType::full, {}, {}};
  auto r = csrs(in);
  ASSERT_EQ(r.reductions.size(), 2u);
  EXPECT_EQ(r.reductions[0].id, rs::ReductionKind::age_pre55_csrs);
  EXPECT_EQ(r.reductions[1].id, rs::ReductionKind::survivor_csrs);
  const auto after_age = r.gross_annual_annuity - r.reductions[0].amount_annual;
  EXPECT_EQ(r.reductions[1].amount_annual, rs::shared::csrs_tiered_reduction(after_age));
}

TEST(CsrsEngine, AgeInMonthsAndDateFailures) {
  // A day short of 55 is no full month under it; 1 month and 1 day short is one.
  EXPECT_TRUE(csrs(employee("1960-05-31", "2015-05-30", 360, rs::SpecialCategory::regular, SeparationType::dsr))
                  .reductions.empty());
  auto r = csrs(employee("1960-05-31", "2015-04-30", 360, rs::SpecialCategory::regular, SeparationType::dsr));
  ASSERT_EQ(r.reductions.size(), 1u);
  // The leading space keeps counts such as 11 or 21 from matching.
  EXPECT_NE(r.reductions[0].description.find(" 1 full months"), std::string::npos);
  // The month lacks its leading zero, so no age can be derived. The error must quote both dates as
  // they were given.
  auto bad = rs::csrs::compute_csrs(employee("1960-5-31", "2015-05-30", 360));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), tobrink::core::Status::invalid_input(
                             "could not derive age from birth_date=1960-5-31 / separation_date=2015-05-30"));
}

// Deposits not made (High-3 $100,000). Non-deduction service without a deposit counts toward
// eligibility, not the amount (5 U.S.C. § 8332(b), § 8333; 5 CFR 831.303). For an employee
// first hired before 1982-10-01, military service without a deposit counts in full until 62
// (§ 8332(c), (j)). 30 years: 1.5 % × 5 + 1.75 % × 5 + 2 % × 20 = 56.25 %; 28 years: 52.25 %.
TEST(CsrsEngine, ServiceWithoutADeposit) {
  struct Case {
    const char* name;
    const char* birth;
    const char* hire;
    int64_t military;
    int64_t non_deduction;
    // Empty when the row is not eligible. The last row leaves at 65 and qualifies by 62+5, where
    // the military months no longer count in the amount.
    std::optional<uint32_t> min_age;
    int64_t gross;
    // Follows the months used for the amount in these rows, not those used for eligibility: the
    // non-deduction row qualifies as 30 years but reports 336.
    uint32_t total_months;
  } cases[] = {
      {"hired 1981, 28 + 2 military, at 55", "1970-01-15", "1981-06-01", 24, 0, 55u, 5'625'000, 360},
      {"hired 1983, military needs a deposit", "1970-01-15", "1983-06-01", 24, 0, std::nullopt, 5'225'000, 336},
      {"hired 1981, 28 + 2 non-deduction, at 55", "1970-01-15", "1981-06-01", 0, 24, 55u, 5'225'000, 336},
      {"hired 1981, military left out of the amount at 62", "1960-01-15", "1981-06-01", 24, 0, 62u, 5'225'000, 336},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = employee(c.birth, "2025-01-15", 336);
    // Replaces the 1995 hire date that employee() sets, because being hired before or after
    // October 1982 decides how the military months count.
    in.employee.hire_date = c.hire;
    in.service_credit.undeposited_military_months = c.military;
    in.service_credit.undeposited_non_deduction_months = c.non_deduction;
    auto r = csrs(in);
    EXPECT_EQ(r.eligibility.eligible, c.min_age.has_value()) << r.eligibility.reason_if_ineligible.value_or("");
    if (c.min_age) EXPECT_EQ(r.eligibility.used_combination->min_age, c.min_age);
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
    EXPECT_EQ(r.total_service_months, c.total_months);
    const auto* service = find_step(r, "Total creditable service");
    ASSERT_NE(service, nullptr);
    // The note with this citation is expected in every row, including the one without military
    // service.
    EXPECT_NE(service->notes.value_or("").find("5 U.S.C. § 8332(c), (j)"), std::string::npos);
  }
}

// Non-deduction service before October 1982 without the deposit counts toward title and
// amount; the annuity is reduced by a tenth of the deposit due with its interest, before the
// survivor reduction (5 U.S.C. § 8339(i), (j)). 28 years + 2 before 1982: 56.25 % of
// $100,000; a deposit of $2,277.73 due takes $227.77 a year.
TEST(CsrsEngine, NonDeductionServiceBeforeOctober1982) {
  struct Case {
    const char* name;
    int64_t pre1982;
    // Months that count toward eligibility only. With 12 earlier and 12 later months the employee
    // qualifies on 360, but the amount uses 348: 16.25 % + 19 × 2 % = 54.25 %.
    int64_t later;
    rs::Money due;
    bool survivor;
    int64_t gross;
    uint32_t total_months;
    // A tenth of the amount due, in whole cents: 227,773 gives 22,777. With no amount due there is
    // no cut, though the service still counts.
    rs::Money deposit_cut;
  } cases[] = {
      {"counted in full, deposit due", 24, 0, 227'773, false, 5'625'000, 360, 22'777},
      {"later service still eligibility only", 12, 12, 227'773, false, 5'425'000, 348, 22'777},
      {"no deposit figure given", 24, 0, 0, false, 5'625'000, 360, 0},
      {"survivor figured after the deposit's cut", 24, 0, 227'773, true, 5'625'000, 360, 22'777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = employee("1970-01-15", "2025-01-15", 336);
    in.employee.hire_date = "1981-06-01";
    in.service_credit.undeposited_pre1982_non_deduction_months = c.pre1982;
    in.service_credit.undeposited_non_deduction_months = c.later;
    in.service_credit.non_deduction_deposit_due = c.due;
    if (c.survivor) in.survivor_election = rs::SurvivorElection{rs::SurvivorElectionType::full, {}, {}};
    auto r = csrs(in);
    EXPECT_TRUE(r.eligibility.eligible) << r.eligibility.reason_if_ineligible.value_or("");
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
    EXPECT_EQ(r.total_service_months, c.total_months);
    // Stays zero when there is no such entry, so rows without a cut need no separate check.
    rs::Money cut = 0;
    for (const auto& red : r.reductions)
      if (red.id == rs::ReductionKind::unpaid_deposit_csrs) cut = red.amount_annual;
    EXPECT_EQ(cut, c.deposit_cut);
    EXPECT_EQ(find_step(r, "Reduction for the deposit not paid") != nullptr, c.deposit_cut > 0);
    // The survivor cut is figured on 5,625,000 − 22,777 = 5,602,223 cents, not on the gross.
    const rs::Money survivor_cut = c.survivor ? rs::shared::csrs_tiered_reduction(c.gross - c.deposit_cut) : 0;
    EXPECT_EQ(r.net_annual_annuity, c.gross - c.deposit_cut - survivor_cut);
  }
  // Where the service adds less than its tenth it is left out of the amount (the
  // member's election under § 8339(i)) and still counts toward eligibility: at the
  // 80 % cap it adds nothing; below it, 2 years add $4,000 against a $5,000 tenth.
  struct LeftOut {
    const char* name;
    int64_t months;
    rs::Money due;
    int64_t gross;
    const char* note;
  } left_out[] = {
      {"at the cap", 516, 500'000, 8'000'000, "paying it would add nothing either."},
      {"below the cap", 336, 5'000'000, 5'225'000, "paying the deposit before retirement would add $4000.00 a year."},
  };
  for (const auto& c : left_out) {
    SCOPED_TRACE(c.name);
    auto in = employee("1970-01-15", "2025-01-15", c.months);
    in.employee.hire_date = "1981-06-01";
    in.service_credit.undeposited_pre1982_non_deduction_months = 24;
    in.service_credit.non_deduction_deposit_due = c.due;
    auto r = csrs(in);
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
    EXPECT_EQ(r.net_annual_annuity, c.gross);
    // Unlike the gross amount, the reported total keeps the 24 months that were left out of the
    // computation.
    EXPECT_EQ(r.total_service_months, static_cast<uint32_t>(c.months + 24));
    EXPECT_TRUE(r.reductions.empty());
    const auto* step = find_step(r, "Service before October 1982 left out of the computation");
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->notes.value_or("").ends_with(c.note)) << step->notes.value_or("");
  }

  // A negative deposit due is refused as an error, not treated as zero.
  auto negative = employee("1970-01-15", "2025-01-15", 336);
  negative.service_credit.undeposited_pre1982_non_deduction_months = 24;
  negative.service_credit.non_deduction_deposit_due = -1;
  EXPECT_FALSE(rs::csrs::compute_csrs(negative));
}

// Hired 1979-08-06, leaving 2027-02-28: 570 months and 23 days, capped at 80 %. 3,100
// hours are 17 months and 24 days; with the 23 days they are 18 months on top, 3 %.
TEST(CsrsEngine, SickLeaveOverTheCapJoinsTheDaysOfService) {
  // Built by hand because the odd days matter: the 570 months hold whole months only, so the 23
  // days can come only from the hire and separation dates. Pay is flat, which keeps the High-3 at
  // 10,000,000 cents.
  rs::RetirementInput in;
  in.employee.birth_date = "1958-02-11";
  in.employee.hire_date = "1979-08-06";
  in.employee.separation_date = "2027-02-28";
  in.pay_history = {{"2020-01-01", "2027-02-28", 10'000'000}};
  in.service_credit.creditable_civilian_months = 570;
  in.service_credit.unused_sick_leave_hours = 3'100;
  in.as_of_date = "2026-03-15";
  auto r = csrs(in);
  EXPECT_EQ(r.sick_leave_service_months, 18u);
  EXPECT_EQ(r.total_service_months, 588u);
  // 80 % from service plus 18 months at 2 % a year gives 83 %. Dropping the days would credit 17
  // months and a lower amount.
  EXPECT_EQ(r.gross_annual_annuity, 8'300'000);
}

// Unused sick leave is credited to an immediate annuity only (5 U.S.C. § 8339(m)); a
// deferred one (§ 8338) is figured without it. Born 1975-01-15, High-3 $90,000, 6 months
// of sick leave. 25 years: 1.5 % × 5 + 1.75 % × 5 + 2 % × 15 = 46.25 % = $41,625; the 6
// months at 2 % add 1 % = $900. 30 years: 56.25 % = $50,625, with the sick leave $51,525.
TEST(CsrsEngine, SickLeaveCountsOnlyTowardAnImmediateAnnuity) {
  const struct {
    const char* name;
    const char* separation;
    int64_t months;
    std::optional<SeparationType> type;
    // Sends the same input through the CSRS Offset engine, which must leave sick leave out of a
    // deferred annuity in the same way.
    bool offset;
    // The total includes the sick leave only when it is credited: 306 for 300 + 6, but 300 when
    // the annuity is deferred.
    uint32_t total, sick;
    int64_t gross;
  } cases[] = {
      {"leaving at 50 with 25 years: deferred to 62", "2025-01-15", 300, std::nullopt, false, 300, 0, 4'162'500},
      {"a deferred annuity chosen at 50", "2025-01-15", 300, SeparationType::deferred, false, 300, 0, 4'162'500},
      {"CSRS Offset leaving at 50 with 25 years", "2025-01-15", 300, std::nullopt, true, 300, 0, 4'162'500},
      {"discontinued service at 50 with 25 years: immediate", "2025-01-15", 300, SeparationType::dsr, false, 306, 6,
       4'252'500},
      {"immediate at 55 with 30 years", "2030-01-15", 360, std::nullopt, false, 366, 6, 5'152'500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = employee("1975-01-15", c.separation, c.months, rs::SpecialCategory::regular, c.type, sick_hours_for(6));
    // Lowers the single pay period from employee() to $90,000, which becomes the High-3.
    in.pay_history[0].annual_basic_pay = 9'000'000;
    const auto r = c.offset ? must(rs::csrs_offset::compute_csrs_offset(in)) : csrs(in);
    EXPECT_EQ(r.total_service_months, c.total);
    EXPECT_EQ(r.sick_leave_service_months, c.sick);
    EXPECT_EQ(r.gross_annual_annuity, c.gross);
    const auto* service = find_step(r, "Total creditable");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->inputs.at("sickLeaveWholeMonths"), std::to_string(c.sick));
    // The note must be absent, not just different, when the sick leave is credited.
    EXPECT_EQ(service->notes, c.sick == 0 ? std::optional<std::string>(kCsrsSickLeaveNotCredited)
                                          : std::nullopt);
  }
}
