/*
 * Exercises the shared annuity steps: preparing a basis from the input, then finishing it with a
 * set of rules into gross, reductions, net and monthly pay. Preparation has to succeed first,
 * because finishing takes the basis it returns. The tests fill the rules with labelled placeholder
 * steps and warnings, so they can check the order of the stages and the arithmetic without a real
 * retirement formula. The rule that finds the date an annuity starts is checked separately at the
 * end.
 */
#include <gtest/gtest.h>

#include "services/calculations/retirement_systems/shared/annuity_pipeline.hpp"

namespace rs = tobrink::services::calculations::retirement_systems;
namespace sh = rs::shared;

namespace {

// A valid baseline that tests alter one field at a time. Money is in cents, so the pay is 100,000
// dollars a year, held for three full years to give a complete High-3.
rs::RetirementInput pipeline_input() {
  rs::RetirementInput in;
  in.employee.birth_date = "1965-03-10";
  in.employee.separation_date = "2025-03-10";
  in.pay_history = {{"2022-01-01", "2025-01-01", 10'000'000}};
  in.service_credit.creditable_civilian_months = 300;
  in.as_of_date = "2025-01-01";
  return in;
}

rs::CalcStep step(std::string label) { return {rs::StepKind::formula_tier, std::move(label), {}, "", 0, {}, {}}; }

rs::CalcWarning warning(std::string message) { return {rs::WarningCode::deposit_recommended, std::move(message), {}}; }

// The same name goes into the entry, the step and the warning, so one reduction can be followed
// through all three lists of the result.
sh::Reduction reduction(rs::ReductionKind kind, rs::Money amount, const std::string& name) {
  sh::Reduction r;
  r.amount = amount;
  r.entry = rs::ReductionEntry{kind, amount, {}, name};
  r.steps.push_back(step(name));
  r.warnings.push_back(warning(name));
  return r;
}

}  // namespace

TEST(AnnuityPipeline, PrepareChecksHigh3ThenServiceThenAge) {
  // Each row spoils one check fewer than the row before, so the field named in the refusal shows
  // which check ran first.
  struct Case {
    const char* name;
    void (*spoil)(rs::RetirementInput&);
    const char* opening;  // of the refusal's detail
  } cases[] = {
      {"all three wrong: the pay history is named",
       [](rs::RetirementInput& in) {
         in.pay_history.clear();
         in.service_credit.deposited_military_months = -1;
         in.employee.birth_date = "soon";
       },
       "payHistory"},
      {"service and age wrong: the service count is named",
       [](rs::RetirementInput& in) {
         in.service_credit.deposited_military_months = -1;
         in.employee.birth_date = "soon";
       },
       "serviceCredit.depositedMilitaryMonths"},
      {"age only", [](rs::RetirementInput& in) { in.employee.birth_date = "soon"; }, "could not derive age from"},
  };
  for (const auto& c : cases) {
    // A new input for each row keeps one row's damage out of the next.
    auto in = pipeline_input();
    c.spoil(in);
    auto basis = sh::prepare_annuity(in);
    ASSERT_FALSE(basis) << c.name;
    EXPECT_EQ(basis.error().code, tobrink::core::Code::invalid_input) << c.name;
    EXPECT_TRUE(basis.error().detail.starts_with(c.opening)) << c.name << ": " << basis.error();
  }

  auto basis = sh::prepare_annuity(pipeline_input());
  ASSERT_TRUE(basis);
  // March 10, 1965 to March 10, 2025 is exactly 60 years, or 720 months.
  EXPECT_EQ(basis->age_months, 720u);
  EXPECT_EQ(basis->type, rs::SeparationType::voluntary_immediate);
  EXPECT_EQ(basis->high3.high3, 10'000'000);
  EXPECT_EQ(basis->totals.total_months, 300u);
}

// Every stage filled in: the result keeps the documented order, and the net takes each
// reduction from the running annuity (the survivor's 10 % from what the first left).
TEST(AnnuityPipeline, FinishOrdersStagesAndTakesEachReduction) {
  auto in = pipeline_input();
  in.survivor_election = rs::SurvivorElection{rs::SurvivorElectionType::full, {}, {}};
  in.pay_history = {{"2024-01-01", "2025-01-01", 10'000'000}};  // short: the High-3 fallback warning
  auto basis = sh::prepare_annuity(in);
  ASSERT_TRUE(basis);

  sh::AnnuityRules rules;
  rules.system = rs::RetirementSystem::csrs_offset;
  rules.service_step = sh::service_totals_step(basis->totals, "service", "", {});
  rules.accrual.gross = 5'000'000;
  rules.accrual.steps.push_back(step("accrual"));
  rules.accrual.warnings.push_back(warning("accrual"));
  // The amounts are chosen so the order shows: 5,000,000 less 1,000,000 leaves 4,000,000, and the
  // survivor's 10 % of that is 400,000. Taken from the gross it would be 500,000.
  rules.before_survivor = reduction(rs::ReductionKind::age_pre55_csrs, 1'000'000, "before");
  rules.survivor_family = sh::SurvivorRuleFamily::fers;
  rules.after_survivor = reduction(rs::ReductionKind::csrs_offset_ss, 600'000, "after");
  rules.closing_warnings.push_back(warning("closing"));
  // The rules are moved in, so nothing below may read them again; the checks use only the result.
  const auto r = sh::finish_annuity(in, *basis, std::move(rules));

  std::vector<std::string> labels;
  for (const auto& s : r.breakdown) labels.push_back(s.label);
  // Stops here on a wrong count, since the fixed indexes below would read past the end. The
  // survivor stage adds two steps and the net and monthly figures close the list with three.
  ASSERT_EQ(labels.size(), 10u);
  EXPECT_EQ(labels[1], "service");
  EXPECT_EQ(std::vector(labels.begin() + 2, labels.begin() + 4), (std::vector<std::string>{"accrual", "before"}));
  EXPECT_EQ(r.breakdown[4].kind, rs::StepKind::survivor_reduction);
  EXPECT_EQ(r.breakdown[5].kind, rs::StepKind::survivor_reduction);
  EXPECT_EQ(labels[6], "after");
  EXPECT_EQ(r.breakdown[7].kind, rs::StepKind::net_annuity);
  EXPECT_EQ(r.breakdown[8].kind, rs::StepKind::monthly_annuity);
  EXPECT_EQ(r.breakdown[9].kind, rs::StepKind::monthly_rounding);

  ASSERT_EQ(r.reductions.size(), 3u);
  EXPECT_EQ(r.reductions[0].id, rs::ReductionKind::age_pre55_csrs);
  EXPECT_EQ(r.reductions[1].id, rs::ReductionKind::survivor_fers);
  EXPECT_EQ(r.reductions[1].amount_annual, 400'000);
  EXPECT_EQ(r.reductions[2].id, rs::ReductionKind::csrs_offset_ss);

  std::vector<std::string> warnings;
  // The High-3 warning gets its text from the pipeline, not from this test, so it is recognised by
  // code and given a short name for the comparison.
  for (const auto& w : r.warnings)
    warnings.push_back(w.code == rs::WarningCode::high3_insufficient_history ? "high3" : w.message);
  // The High-3 warning comes from preparation, yet it is listed after the accrual and the first
  // reduction, not at the front.
  EXPECT_EQ(warnings, (std::vector<std::string>{"accrual", "before", "high3", "after", "closing"}));

  EXPECT_EQ(r.system, rs::RetirementSystem::csrs_offset);
  EXPECT_EQ(r.gross_annual_annuity, 5'000'000);
  EXPECT_EQ(r.net_annual_annuity, 5'000'000 - 1'000'000 - 400'000 - 600'000);
  // The net of 3,000,000 divided by 12 is 250,000 cents, already whole dollars, so rounding
  // changes nothing here.
  EXPECT_EQ(r.net_monthly_annuity, 250'000);
  EXPECT_EQ(r.breakdown[7].result_annual, r.net_annual_annuity);
}

// The monthly paid is 1/12 of the annual rounded down to the whole dollar in one step;
// the annual and the monthly to the cent stay in the trace as they were.
TEST(AnnuityPipeline, MonthlyIsPaidInWholeDollarsRoundedDown) {
  // The third row tells one rounding from two: 5,639,999 / 12 is 469,999.92, which rounds down to
  // 469,900. Rounding to the cent first would give 470,000 and pay a dollar too much.
  struct Case {
    rs::Money net_annual;
    rs::Money monthly_to_the_cent;
    rs::Money paid;
  } cases[] = {
      {5'625'000, 468'750, 468'700},  // 4,687.50 is paid as 4,687
      {5'640'000, 470'000, 470'000},  // already whole
      {5'639'999, 470'000, 469'900},  // 4,699.9999: to the cent it would be 4,700
      {5'641'199, 470'100, 470'000},  // 4,700.9999
      {0, 0, 0},
  };
  auto in = pipeline_input();
  auto basis = sh::prepare_annuity(in);
  ASSERT_TRUE(basis);
  for (const auto& c : cases) {
    SCOPED_TRACE(tobrink::services::money::to_string(c.net_annual));
    sh::AnnuityRules rules;
    // With no reductions and no survivor election the gross passes through as the net, so each row
    // sets the net annual directly.
    rules.accrual.gross = c.net_annual;
    rules.monthly_citation.statute = "5 U.S.C. § 8345";
    const auto r = sh::finish_annuity(in, *basis, std::move(rules));
    EXPECT_EQ(r.net_annual_annuity, c.net_annual);
    EXPECT_EQ(r.net_monthly_annuity, c.paid);
    // The size is unsigned, so subtracting 2 from a shorter list would wrap to a huge index.
    ASSERT_GE(r.breakdown.size(), 2u);
    const auto& monthly = r.breakdown[r.breakdown.size() - 2];
    const auto& rounding = r.breakdown.back();
    EXPECT_EQ(monthly.kind, rs::StepKind::monthly_annuity);
    EXPECT_EQ(monthly.result_annual, c.monthly_to_the_cent);
    EXPECT_EQ(rounding.kind, rs::StepKind::monthly_rounding);
    EXPECT_EQ(rounding.result_annual, c.paid);
    // The citation set in the rules must reach the rounding step.
    EXPECT_EQ(rounding.citation.statute, "5 U.S.C. § 8345");
  }
}

TEST(AnnuityPipeline, CommencingDateIsTheFirstOfTheNextMonth) {
  // A separation on the 1st still waits for the next month, and December rolls into the next year.
  // Month 13 or a missing day gives no date.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"2027-01-15", "2027-02-01"}, {"2027-01-31", "2027-02-01"}, {"2027-12-31", "2028-01-01"},
      {"2027-02-01", "2027-03-01"}, {"2027-13-01", std::nullopt}, {"2027-01", std::nullopt},
  };
  for (const auto& [separation, start] : cases) EXPECT_EQ(sh::commencing_date(separation), start) << separation;
}
