#include <gtest/gtest.h>

#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "services/calculations/military/active_duty.hpp"
#include "services/calculations/military/wire_text.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations::military;
using G = MilitaryGrade;
using W = MilitaryWarningCode;

namespace {

std::vector<BasicPayMonth> repeated(std::size_t n, Money amount) { return std::vector<BasicPayMonth>(n, {"2025-01", amount}); }

std::vector<W> codes(const std::vector<MilitaryWarning>& ws) {
  std::vector<W> out;
  for (const auto& w : ws) out.push_back(w.code);
  return out;
}

TEST(MilitaryFinalPay, FromThePayTable) {
  auto r = compute_final_pay({"1979-06-01", G::e7, 20, std::nullopt});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->head.system_id, MilitarySystem::final_pay);
  EXPECT_EQ(r->head.pay_base, 624570);
  EXPECT_DOUBLE_EQ(r->head.multiplier, 0.5);
  // 3,122.85 a month, paid as 3,122; the year is twelve of those, not of 3,122.85.
  EXPECT_EQ(r->head.monthly_gross_retired_pay, 312200);
  EXPECT_EQ(r->head.annual_gross_retired_pay, 3746400);
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0].code, W::pay_table_approximation_from_grade_yos);
  EXPECT_EQ(r->warnings[0].message,
            "Final-month basic pay derived from DFAS pay table at E-7 × 20 YOS. For accuracy, supply "
            "finalMonthBasicPay when the member's actual separation-month pay differs from the current pay table "
            "(e.g., a separation in a prior year).");
  ASSERT_EQ(r->breakdown.size(), 5u);
  EXPECT_EQ(r->breakdown[0].inputs.at("source"), "pay-table");
  EXPECT_EQ(r->breakdown[0].formula, "payTable[grade][yosBand]");
  EXPECT_EQ(r->breakdown[1].formula, "min(0.025 × 20, 0.75)");
  EXPECT_EQ(r->breakdown[1].inputs.at("rawMultiplier"), "0.5000");
  EXPECT_EQ(r->breakdown[2].inputs.at("payBase"), "6245.7");
  const auto& paid = r->breakdown[3];
  EXPECT_EQ(paid.kind, MilitaryStepKind::monthly_rounding);
  EXPECT_EQ(paid.inputs.at("unroundedMonthly"), "3122.85");
  EXPECT_EQ(paid.result_money, 312200);
  EXPECT_EQ(paid.citation.statute, "10 U.S.C. § 1412(a)");
  EXPECT_EQ(r->breakdown[4].kind, MilitaryStepKind::annual_gross);
  EXPECT_EQ(r->breakdown[4].inputs.at("monthly"), "3122");
  EXPECT_EQ(r->breakdown[4].result_money, 3746400);
}

TEST(MilitaryFinalPay, ExplicitFinalMonth) {
  auto r = compute_final_pay({"1979-06-01", G::e7, 20, Money{700000}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(r->breakdown[0].inputs.at("source"), "explicit");
  EXPECT_EQ(r->breakdown[0].formula, "input.finalMonthBasicPay");
  EXPECT_EQ(r->head.monthly_gross_retired_pay, 350000);
  auto zero = compute_final_pay({"1979-06-01", G::e7, 0, Money{700000}});
  EXPECT_EQ(zero->head.monthly_gross_retired_pay, 0);
  EXPECT_EQ(zero->head.annual_gross_retired_pay, 0);
}

TEST(MilitaryFinalPay, NegativeYearsAreRefusedEvenWithAnExplicitPay) {
  for (auto pay : {std::optional<Money>{}, std::optional<Money>{700000}}) {
    auto r = compute_final_pay({"1979-06-01", G::e7, -1, pay});
    ASSERT_FALSE(r);
    EXPECT_EQ(wire(r.error()), "invalid_input:yos:YOS must be a non-negative finite number; got -1");
  }
  auto h = compute_high_36({"1985-01-01", G::e7, -2, repeated(36, 500000)});
  EXPECT_EQ(wire(h.error()), "invalid_input:yos:YOS must be a non-negative finite number; got -2");
  EXPECT_FALSE(compute_redux({"1990-01-01", G::e7, -0.5, repeated(36, 500000), std::nullopt}));
  EXPECT_FALSE(compute_brs({"2019-01-01", G::e5, -3, repeated(36, 500000), ServiceComponent::active, 5.0, std::nullopt}));
}

TEST(MilitaryFinalPay, PendingCell) {
  EXPECT_EQ(wire(compute_final_pay({"1979-06-01", G::e9, 9, std::nullopt}).error()),
            "pending_dod_data:E-9:8-10");
}

TEST(MilitaryHigh36, ApproximatedFromTheTable) {
  auto r = compute_high_36({"1985-01-01", G::e7, 20, {}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->head.pay_base, 620010);
  EXPECT_EQ(r->head.monthly_gross_retired_pay, 310000);
  EXPECT_EQ(r->head.annual_gross_retired_pay, 3720000);
  ASSERT_EQ(r->breakdown.size(), 5u);
  const auto& base = r->breakdown[0];
  EXPECT_EQ(base.label, "High-36 average basic pay (approximated from grade × YOS)");
  EXPECT_EQ(base.inputs.at("band1Pay"), "6245.7");
  EXPECT_EQ(base.inputs.at("band2Pay"), "6177.3");
  EXPECT_EQ(base.inputs.at("band3Pay"), "6177.3");
  EXPECT_EQ(codes(r->warnings), std::vector<W>{W::pay_table_approximation_from_grade_yos});
  EXPECT_EQ(r->breakdown[1].label, "High-36 multiplier");
}

TEST(MilitaryHigh36, RecordsCountOnlyFrom36) {
  auto short_history = compute_high_36({"1985-01-01", G::e7, 20, repeated(35, 900000)});
  EXPECT_EQ(short_history->head.pay_base, 620010);
  EXPECT_EQ(short_history->warnings.size(), 1u);
  auto full = compute_high_36({"1985-01-01", G::e7, 20, repeated(36, 900000)});
  EXPECT_EQ(full->head.pay_base, 900000);
  EXPECT_TRUE(full->warnings.empty());
  EXPECT_EQ(full->breakdown[0].inputs.at("recordCount"), "36");
}

// Years beyond 30 keep adding 2.5 % a year (10 U.S.C. § 1409(b)(3)(B)) instead of stopping at 75 %.
TEST(MilitaryHigh36, MultiplierAtAndBeyondThirtyYears) {
  const struct { double years; double multiplier; const char* raw; bool beyond; } cases[] = {
      {30, 0.75, "0.7500", false}, {35, 0.875, "0.8750", true}, {40, 1.0, "1.0000", true}};
  for (const auto& c : cases) {
    auto r = compute_high_36({"1985-01-01", G::o6, c.years, repeated(36, 1000000)});
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->head.multiplier, c.multiplier) << c.years;
    EXPECT_EQ(r->breakdown[1].inputs.at("rawMultiplier"), c.raw);
    EXPECT_EQ(r->head.monthly_gross_retired_pay, static_cast<Money>(1000000 * c.multiplier));
    EXPECT_EQ(codes(r->warnings).size(), c.beyond ? 1u : 0u);
    if (c.beyond) {
      EXPECT_EQ(r->warnings[0].code, W::multiplier_beyond_30_yos);
      EXPECT_NE(r->warnings[0].message.find("10 U.S.C. § 1409(b)(3)(B)"), std::string::npos);
      EXPECT_EQ(r->breakdown[1].inputs.count("cappedAt"), 0u);
    }
  }
  auto fp = compute_final_pay({"1979-06-01", G::o6, 35, Money{1000000}});
  EXPECT_EQ(fp->head.monthly_gross_retired_pay, 875000);
  EXPECT_EQ(codes(fp->warnings), std::vector<W>{W::multiplier_beyond_30_yos});
}

TEST(MilitaryRedux, TwentyYearsApproximated) {
  auto r = compute_redux({"1990-01-01", G::e7, 20, {}, 42.0});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->head.system_id, MilitarySystem::redux);
  EXPECT_EQ(r->head.cola_treatment, ColaTreatment::cpi_minus1);
  EXPECT_EQ(r->head.pay_base, 620010);
  EXPECT_DOUBLE_EQ(r->head.multiplier, 0.4);
  EXPECT_EQ(r->pre_age62_monthly_gross, 248000);
  EXPECT_EQ(r->head.monthly_gross_retired_pay, 248000);
  EXPECT_EQ(r->head.annual_gross_retired_pay, 2976000);
  EXPECT_EQ(r->post_age62_monthly_gross, 310000);
  EXPECT_DOUBLE_EQ(r->reduction_percentage_points, 0.1);
  EXPECT_FALSE(r->age62_recomputation_year);
  EXPECT_EQ(codes(r->warnings), (std::vector<W>{W::pay_table_approximation_from_grade_yos,
                                                W::redux_age62_recomputation_pending,
                                                W::cola_treatment_differs_redux_vs_standard}));
  ASSERT_EQ(r->breakdown.size(), 8u);
  EXPECT_EQ(r->breakdown[2].inputs.at("yearsUnder30"), "10");
  EXPECT_EQ(r->breakdown[2].formula, "0.01 × max(0, 30 − 20)");
  EXPECT_EQ(r->breakdown[5].kind, MilitaryStepKind::cola_applied);
  EXPECT_EQ(r->breakdown[6].kind, MilitaryStepKind::monthly_rounding);
  EXPECT_EQ(r->breakdown[6].inputs.at("unroundedMonthly"), "2480.04");
  EXPECT_EQ(r->breakdown[7].inputs.at("unroundedMonthly"), "3100.05");
  EXPECT_EQ(r->breakdown[7].result_money, 310000);
  EXPECT_EQ(json::to_text(*r).find("age62RecomputationYear"), std::string::npos);
}

TEST(MilitaryRedux, MultipliersByYears) {
  const struct { double years; Money pre_rate; Money post_rate; double reduction; } cases[] = {
      {30, 750000, 750000, 0}, {35, 750000, 750000, 0}, {20.5, 417500, 512500, 0.095},
      {10, 50000, 250000, 0.2}, {5, 0, 125000, 0.25},
  };
  for (const auto& c : cases) {
    auto r = compute_redux({"1990-01-01", G::e7, c.years, repeated(36, 1000000), std::nullopt});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pre_age62_monthly_gross, c.pre_rate) << c.years;
    EXPECT_EQ(r->post_age62_monthly_gross, c.post_rate) << c.years;
    EXPECT_NEAR(r->reduction_percentage_points, c.reduction, 1e-12) << c.years;
  }
  auto r35 = compute_redux({"1990-01-01", G::e7, 35, repeated(36, 1000000), std::nullopt});
  EXPECT_DOUBLE_EQ(*r35->breakdown[1].result_number, 0.875);
  EXPECT_EQ(r35->warnings.size(), 2u);  // REDUX keeps its own formula beyond 30
}

// A member retiring at 62 or older is not under the REDUX reduction (10 U.S.C. § 1409(b)(2)).
TEST(MilitaryRedux, NoReductionWhenRetiringAt62OrOlder) {
  const struct { std::optional<double> age; Money pre; double reduction; } cases[] = {
      {std::nullopt, 400000, 0.1}, {61.9, 400000, 0.1}, {62, 500000, 0}, {64, 500000, 0}};
  for (const auto& c : cases) {
    auto r = compute_redux({"1990-01-01", G::o6, 20, repeated(36, 1000000), c.age});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pre_age62_monthly_gross, c.pre) << c.age.value_or(-1);
    EXPECT_EQ(r->head.monthly_gross_retired_pay, c.pre);
    EXPECT_EQ(r->post_age62_monthly_gross, 500000);
    EXPECT_NEAR(r->reduction_percentage_points, c.reduction, 1e-12);
  }
}

// Years of service so large that retired pay leaves the money range are refused, not a crash.
TEST(MilitaryFinalPay, RetiredPayBeyondTheMoneyRangeIsRefused) {
  const double years[] = {1e30, 1e300};
  for (double y : years) {
    auto fp = compute_final_pay({"1979-06-01", G::o6, y, Money{1000000}});
    ASSERT_FALSE(fp) << y;
    EXPECT_EQ(wire(fp.error()).rfind("invalid_input:yos:", 0), 0u);
    EXPECT_FALSE(compute_high_36({"1985-01-01", G::o6, y, repeated(36, 1000000)}));
    EXPECT_FALSE(compute_brs({"2019-01-01", G::o6, y, repeated(36, 1000000), ServiceComponent::active, 5.0, Money{1000000}}));
  }
}

BrsInput brs_e5(double years, ServiceComponent component = ServiceComponent::active, std::optional<double> pct = 5.0) {
  return {"2019-01-01", G::e5, years, {}, component, pct, std::nullopt};
}

TEST(MilitaryBrs, TenYearsActive) {
  auto r = compute_brs(brs_e5(10));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->head.pay_base, 433170);
  EXPECT_DOUBLE_EQ(r->head.multiplier, 0.2);
  EXPECT_EQ(r->head.monthly_gross_retired_pay, 86600);
  EXPECT_EQ(r->head.annual_gross_retired_pay, 1039200);
  EXPECT_EQ(r->tsp_auto_contribution_annual, 52744);
  EXPECT_EQ(r->tsp_match_annual, 210974);
  EXPECT_EQ(r->tsp_total_agency_annual, 263718);
  EXPECT_TRUE(r->tsp_matching_eligible);
  EXPECT_EQ(r->continuation_pay_available_at_12_yos, 1098825);
  EXPECT_FALSE(r->continuation_pay_taken);
  EXPECT_EQ(codes(r->warnings),
            (std::vector<W>{W::pay_table_approximation_from_grade_yos, W::continuation_pay_informational_only}));
  EXPECT_EQ(r->warnings[1].message,
            "Continuation Pay may be offered between 8 and 12 YOS, as your service sets (current: 10). Election requires "
            "commitment to at least 3 additional years; Tobrink does not recommend election vs. non-election — consult a personal financial counselor or "
            "DFAS for the decision.");
  ASSERT_EQ(r->breakdown.size(), 8u);
  EXPECT_EQ(r->breakdown[3].kind, MilitaryStepKind::monthly_rounding);
  EXPECT_EQ(r->breakdown[3].result_money, 86600);
  EXPECT_EQ(r->breakdown[4].kind, MilitaryStepKind::annual_gross);
  EXPECT_EQ(r->breakdown[4].inputs.at("monthly"), "866");
  EXPECT_EQ(r->breakdown[5].inputs.at("basicMonthly"), "4395.3");
  EXPECT_EQ(r->breakdown[6].inputs.at("employeePct"), "5%");
  EXPECT_EQ(r->breakdown[7].formula, "basicMonthly × 2.50");

  auto reserve = compute_brs(brs_e5(10, ServiceComponent::reserve));
  EXPECT_EQ(reserve->continuation_pay_available_at_12_yos, 219765);
  EXPECT_EQ(reserve->breakdown[7].inputs.at("multiplier"), "0.50");
}

// 37 U.S.C. § 356: continuation pay is offered to a member who has completed at least 8
// and not more than 12 years of service. Entered 2018-03-10: 8 years on 2026-03-10, 12 on
// 2030-03-10. Without a day to count to, the years of service entered are the service so
// far. The amount is 2.5 × the E-5 monthly basic pay at 10 years, $4,395.30: $10,988.25.
TEST(MilitaryBrs, ContinuationPayOnlyWithinItsWindow) {
  using CW = ContinuationPayWindow;
  constexpr const char* kElection =
      " Election requires commitment to at least 3 additional years; Tobrink does not recommend election vs. "
      "non-election — consult a personal financial counselor or DFAS for the decision.";
  const struct {
    const char* name;
    std::optional<std::string> as_of;
    double years;
    CW window;
    std::optional<std::string> message;
  } cases[] = {
      {"a day short of 8 years", "2026-03-09", 10, CW::not_yet,
       std::string("Continuation Pay may be offered from 2026-03-10, when you complete 8 years of service, until "
                   "2030-03-10, when you complete 12.") + kElection},
      {"8 years to the day", "2026-03-10", 10, CW::open,
       std::string("Continuation Pay may be offered now, as your service sets, until 2030-03-10, when you complete 12 "
                   "years of service.") + kElection},
      {"12 years to the day", "2030-03-10", 10, CW::open,
       std::string("Continuation Pay may be offered now, as your service sets, until 2030-03-10, when you complete 12 "
                   "years of service.") + kElection},
      {"a day past 12 years", "2030-03-11", 10, CW::closed,
       "The Continuation Pay offer window has closed: it is offered only from 8 to 12 years of service, and you "
       "completed 12 on 2030-03-10."},
      {"7.9 years entered", std::nullopt, 7.9, CW::not_yet,
       std::string("Continuation Pay may be offered from 8 YOS until 12 YOS, as your service sets (current: 7.9).") +
           kElection},
      {"8 years entered", std::nullopt, 8, CW::open,
       std::string("Continuation Pay may be offered between 8 and 12 YOS, as your service sets (current: 8).") +
           kElection},
      {"12 years entered", std::nullopt, 12, CW::open, std::nullopt},
      {"12.1 years entered", std::nullopt, 12.1, CW::closed,
       "The Continuation Pay offer window has closed: it is offered only from 8 to 12 YOS (current: 12.1)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrsInput in{"2018-03-10", G::e5, c.years, {}, ServiceComponent::active, 5.0, Money{439530}, c.as_of};
    const auto r = compute_brs(in);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->continuation_pay_offer.window, c.window);
    EXPECT_EQ(r->continuation_pay_offer.until, c.as_of ? std::optional<std::string>("2030-03-10") : std::nullopt);
    const bool offered = c.window != CW::closed;
    EXPECT_EQ(r->continuation_pay_available_at_12_yos,
              offered ? std::optional<Money>(1098825) : std::nullopt);
    const auto& row = r->breakdown.back();
    ASSERT_EQ(row.kind, MilitaryStepKind::brs_continuation_pay);
    EXPECT_EQ(row.result_money, r->continuation_pay_available_at_12_yos);
    std::optional<std::string> message;
    for (const auto& w : r->warnings)
      if (w.code == W::continuation_pay_informational_only) message = w.message;
    EXPECT_EQ(message, c.message);
  }
}

TEST(MilitaryBrs, MatchingStartsInMonth25) {
  auto two = compute_brs(brs_e5(2));
  EXPECT_EQ(two->tsp_match_annual, 0);
  EXPECT_FALSE(two->tsp_matching_eligible);
  EXPECT_EQ(two->warnings[1].message,
            "BRS agency matching begins at completion of 2 years of service. At current YOS 2, only the auto-1% is "
            "payable; matching will begin later.");
  auto later = compute_brs(brs_e5(2.1));
  EXPECT_GT(later->tsp_match_annual, 0);
  EXPECT_TRUE(later->tsp_matching_eligible);
  auto none = compute_brs(brs_e5(10, ServiceComponent::active, std::nullopt));
  EXPECT_EQ(none->tsp_match_annual, 0);
  EXPECT_TRUE(none->tsp_matching_eligible);
}

TEST(MilitaryBrs, MatchRatesAndPensionCap) {
  // 5,274,360 cents of annual basic pay at 3 %, 3.5 % and 4 %, half to even.
  const struct { double pct; Money match; } cases[] = {
      {3, 158231}, {4, 184603}, {5, 210974}, {9, 210974}, {-2, 0}};
  for (const auto& c : cases) EXPECT_EQ(compute_brs(brs_e5(10, ServiceComponent::active, c.pct))->tsp_match_annual, c.match) << c.pct;
  auto thirty = compute_brs({"2019-01-01", G::e9, 30, repeated(36, 1000000), ServiceComponent::active, 5.0, std::nullopt});
  EXPECT_DOUBLE_EQ(thirty->head.multiplier, 0.6);
  // Past 12 years the only note is that the continuation-pay window has closed.
  EXPECT_EQ(codes(thirty->warnings), std::vector<W>{W::continuation_pay_informational_only});
  // Beyond 30 years BRS keeps adding 2.0 % a year.
  auto thirty_five = compute_brs({"2019-01-01", G::e9, 35, repeated(36, 1000000), ServiceComponent::active, 5.0, std::nullopt});
  EXPECT_DOUBLE_EQ(thirty_five->head.multiplier, 0.7);
  EXPECT_EQ(thirty_five->head.monthly_gross_retired_pay, 700000);
  EXPECT_EQ(codes(thirty_five->warnings),
            (std::vector<W>{W::multiplier_beyond_30_yos, W::continuation_pay_informational_only}));
}

// 5 U.S.C. § 8440e(e): the automatic 1 % and the match are paid through 26 years of service
// and not after. E-9 with an explicit $8,000.00 a month: 96,000 cents of pay a year; 1 % is
// 96,000 cents, the 4 % match 384,000.
TEST(MilitaryBrs, AgencyContributionsEndAfter26Years) {
  const struct { double years; Money automatic; Money match; bool eligible; } cases[] = {
      {20, 96000, 384000, true}, {26, 96000, 384000, true}, {26.5, 0, 0, false}, {28, 0, 0, false}};
  for (const auto& c : cases) {
    auto r = compute_brs({"2019-01-01", G::e9, c.years, repeated(36, 800000), ServiceComponent::active, 5.0, Money{800000}});
    ASSERT_TRUE(r) << c.years;
    EXPECT_EQ(r->tsp_auto_contribution_annual, c.automatic) << c.years;
    EXPECT_EQ(r->tsp_match_annual, c.match) << c.years;
    EXPECT_EQ(r->tsp_total_agency_annual, c.automatic + c.match) << c.years;
    EXPECT_EQ(r->tsp_matching_eligible, c.eligible) << c.years;
    const auto& automatic_row = r->breakdown[r->breakdown.size() - 3];
    ASSERT_EQ(automatic_row.kind, MilitaryStepKind::brs_tsp_auto_contribution);
    EXPECT_EQ(automatic_row.citation.statute == "5 U.S.C. § 8440e(e)", c.automatic == 0) << c.years;
  }
}

TEST(MilitaryBrs, FailedTableLookupFallsBackToThePayBase) {
  auto r = compute_brs({"2019-01-01", G::e9, 9, repeated(40, 800000), ServiceComponent::active, 5.0, std::nullopt});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tsp_auto_contribution_annual, 96000);  // 1 % of 12 × 8,000.00
  auto twelve = compute_brs(brs_e5(12));
  EXPECT_EQ(codes(twelve->warnings), std::vector<W>{W::pay_table_approximation_from_grade_yos});
  EXPECT_GT(twelve->continuation_pay_available_at_12_yos, 0);
}

}  // namespace
