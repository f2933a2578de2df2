#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/forecast/compute/engine.hpp"
#include "services/forecast/planned_retirement.hpp"
#include "services/twin/calculators/pension.hpp"

using namespace tobrink;
namespace fc = tobrink::services::forecast;
namespace cp = tobrink::services::forecast::compute;
namespace rs = tobrink::services::calculations::retirement_systems;
namespace tp = tobrink::services::tsp_profile;

namespace {

fc::IncomeRecurrence stream(const char* id, fc::IncomeSourceType type, int64_t net, const char* next) {
  fc::IncomeRecurrence r;
  r.id = id;
  r.name = id;
  r.source_type = type;
  r.cadence = fc::IncomeCadence::biweekly;
  r.expected_net_cents = net;
  r.next_expected_date = next;
  return r;
}

tp::SalaryHistoryEntry pay_row(const char* from, const char* to, int64_t annual_cents) {
  tp::SalaryHistoryEntry e;
  e.start_date = from;
  e.end_date = to;
  e.annual_salary_cents = annual_cents;
  return e;
}

// A biweekly federal paycheck of $4,000 from 2026-12-25, raised each January when asked.
fc::IncomeRecurrence paycheck(bool january_raise, std::optional<const char*> step_date = std::nullopt,
                              int64_t step_delta = 0) {
  auto r = stream("salary", fc::IncomeSourceType::federal_salary, 400'000, "2026-12-25");
  fc::FederalMetadata m;
  m.cola_expected_january = january_raise;
  if (step_date) {
    m.next_step_increase_date = *step_date;
    m.next_step_increase_delta_cents = step_delta;
  }
  r.federal_metadata = m;
  return r;
}

// Born 1968-12-31, hired 2008-01-01 at $104,000, leaving at 60 on 2028-12-31.
tobrink::services::twin::TwinInputs fers_member() {
  tobrink::services::twin::TwinInputs in;
  in.user.id = 1;
  in.user.dob = "1968-12-31";
  in.user.planned_retirement_age = 60;
  in.user.life_expectancy_age = 85;
  in.user.fers_start_date = "2008-01-01";
  in.salary_history = {pay_row("2008-01-01", "current", 10'400'000)};
  in.as_of = "2026-12-19T00:00:00.000Z";
  return in;
}

int64_t inflow_of(const cp::ForecastMonth& m, std::string_view id) {
  for (const auto& l : m.inflows_breakdown)
    if (l.source_id == id) return l.amount_cents;
  return 0;
}

}  // namespace

// A CSRS member separating 2027-12-31: the salary's last paycheck falls in December
// 2027; the annuity accrues from January 2028, and each month's is paid on the first of
// the next, so nothing comes in January and January's amount on February 1.
TEST(PlannedRetirement, SalaryStopsAndTheAnnuityFollows) {
  constexpr int64_t kPay = 417'850;       // a biweekly net paycheck
  constexpr int64_t kAnnuity = 612'345;   // the engine's monthly net annuity
  constexpr int64_t kRent = 50'000;       // a stream that is not federal pay goes on
  std::vector<fc::IncomeRecurrence> incomes{
      stream("salary", fc::IncomeSourceType::federal_salary, kPay, "2026-12-25"),
      stream("rent", fc::IncomeSourceType::recurring_other, kRent, "2026-12-25")};
  fc::apply_planned_separation(incomes, "2027-12-31", kAnnuity, 7);
  ASSERT_EQ(incomes.size(), 3u);
  EXPECT_EQ(incomes[0].paid_through, "2027-12-31");
  EXPECT_FALSE(incomes[1].paid_through);
  EXPECT_EQ(incomes[2].origin, fc::kPlannedAnnuityOrigin);
  EXPECT_EQ(incomes[2].next_expected_date, "2028-02-01");

  fc::ForecastInputs in;
  in.as_of = "2026-12-17";
  in.horizon_months = 26;
  in.incomes = incomes;
  auto months = cp::compute_forecast(in);
  ASSERT_TRUE(months);
  ASSERT_EQ(months->size(), 26u);
  // Paydays every 14 days from 2026-12-25: the last one on or before 2027-12-31 is
  // 2027-12-24 (26 × 14 days later is 2027-12-24 + 14 = 2028-01-07).
  const auto& dec27 = (*months)[12];
  const auto& jan28 = (*months)[13];
  const auto& feb29 = (*months)[25];
  ASSERT_EQ(dec27.month, "2027-12");
  EXPECT_EQ(inflow_of(dec27, "salary"), 2 * kPay);  // Dec 10 and Dec 24
  EXPECT_EQ(inflow_of(dec27, fc::kPlannedAnnuityId), 0);
  ASSERT_EQ(jan28.month, "2028-01");
  EXPECT_EQ(inflow_of(jan28, "salary"), 0);
  EXPECT_EQ(inflow_of(jan28, fc::kPlannedAnnuityId), 0);
  EXPECT_GT(inflow_of(jan28, "rent"), 0);
  EXPECT_EQ(inflow_of((*months)[14], fc::kPlannedAnnuityId), kAnnuity);
  EXPECT_EQ(inflow_of(feb29, "salary"), 0);
  EXPECT_EQ(inflow_of(feb29, fc::kPlannedAnnuityId), kAnnuity);
}

// A FERS retiree of 57 draws the supplement beside the annuity until the month she turns
// 62 (born 1984-07-09: July 2046's comes on 2046-08-01), and nothing of it after.
TEST(PlannedRetirement, TheSupplementIsPaidBesideTheAnnuityUntil62) {
  constexpr int64_t kAnnuity = 250'000, kSupplement = 106'500;
  std::vector<fc::IncomeRecurrence> incomes{stream("salary", fc::IncomeSourceType::federal_salary, 300'000, "2041-01-04")};
  fc::apply_planned_separation(incomes, "2041-07-31", kAnnuity, 7,
                               fc::PlannedSupplement{kSupplement, "2041-09-01", "2046-08-01"});
  ASSERT_EQ(incomes.size(), 3u);
  EXPECT_EQ(incomes[2].origin, fc::kPlannedSupplementOrigin);
  EXPECT_EQ(incomes[2].paid_through, "2046-08-01");

  fc::ForecastInputs in;
  in.as_of = "2041-06-01";
  in.horizon_months = 64;  // through 2046-09
  in.incomes = incomes;
  auto months = cp::compute_forecast(in);
  ASSERT_TRUE(months);
  const auto month = [&](std::string_view key) {
    for (const auto& m : *months)
      if (m.month == key) return m;
    ADD_FAILURE() << key;
    return cp::ForecastMonth{};
  };
  EXPECT_EQ(inflow_of(month("2041-08"), fc::kPlannedSupplementId), 0);
  EXPECT_EQ(inflow_of(month("2041-09"), fc::kPlannedSupplementId), kSupplement);
  EXPECT_EQ(inflow_of(month("2046-08"), fc::kPlannedSupplementId), kSupplement);
  EXPECT_EQ(inflow_of(month("2046-09"), fc::kPlannedSupplementId), 0);
  EXPECT_EQ(inflow_of(month("2046-09"), fc::kPlannedAnnuityId), kAnnuity);

  // Without an annuity there is no supplement either.
  std::vector<fc::IncomeRecurrence> alone{stream("salary", fc::IncomeSourceType::federal_salary, 300'000, "2041-01-04")};
  fc::apply_planned_separation(alone, "2041-07-31", std::nullopt, 7, fc::PlannedSupplement{kSupplement, "2041-09-01", "2046-08-01"});
  EXPECT_EQ(alone.size(), 1u);
}

TEST(PlannedRetirement, CasesWithoutAnAnnuityOrASalary) {
  struct Case {
    const char* what;
    fc::IncomeSourceType type;
    std::optional<int64_t> annuity;
    const char* separation;
    std::size_t streams;
    bool cut;
  };
  const Case cases[] = {
      {"no annuity (not yet eligible): the salary still stops", fc::IncomeSourceType::federal_salary, std::nullopt,
       "2027-12-31", 1, true},
      {"no federal salary: nothing to replace", fc::IncomeSourceType::other_salary, 500'000, "2027-12-31", 1, false},
      {"a date that does not read changes nothing", fc::IncomeSourceType::federal_salary, 500'000, "2027-13-01", 1,
       false},
  };
  for (const auto& c : cases) {
    std::vector<fc::IncomeRecurrence> incomes{stream("s", c.type, 100'000, "2026-12-25")};
    fc::apply_planned_separation(incomes, c.separation, c.annuity, 1);
    EXPECT_EQ(incomes.size(), c.streams) << c.what;
    EXPECT_EQ(incomes[0].paid_through.has_value(), c.cut) << c.what;
  }
}

// The stop day is written with the stream and read back by the engine the page sends it to.
TEST(PlannedRetirement, PaidThroughTravelsWithTheStream) {
  auto r = stream("salary", fc::IncomeSourceType::federal_salary, 100, "2026-12-25");
  const std::string plain = json::dump(to_json(r));
  EXPECT_EQ(plain.find("paidThrough"), std::string::npos);
  r.paid_through = "2027-12-31";
  r.origin = "planned_annuity";
  auto back = json::from_text<fc::IncomeRecurrence>(json::dump(to_json(r)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->paid_through, "2027-12-31");
  EXPECT_EQ(back->origin, "planned_annuity");
}

// The pay the annuity is figured on is the pay the forecast walks to the separation.
// Paydays from 2026-12-25 every 14 days: the first of 2027 is 01-08, of 2028 01-07;
// $4,000 × 1.025 = $4,100, × 1.025 = $4,202.50, so a $104,000 salary becomes
// $106,600 and then $109,265 (each record ends on the day the next begins).
TEST(PlannedRetirement, TheProjectedPayIsThePayTheForecastWalks) {
  const std::vector<tp::SalaryHistoryEntry> history{pay_row("2000-01-01", "2007-12-31", 5'000'000),
                                                    pay_row("2008-01-01", "current", 10'400'000)};
  struct Case {
    const char* what;
    fc::IncomeRecurrence salary;
    std::vector<tp::SalaryHistoryEntry> want;
    int64_t raises;
  };
  // Entered in December with its next payday in January: that payday is already raised.
  auto january = paycheck(true);
  january.next_expected_date = "2027-01-08";
  january.updated_at = "2026-12-19T09:00:00.000Z";
  const Case cases[] = {
      {"two January raises", paycheck(true),
       {history[0], pay_row("2008-01-01", "2027-01-08", 10'400'000), pay_row("2027-01-08", "2028-01-07", 10'660'000),
        pay_row("2028-01-07", "current", 10'926'500)},
       2},
      {"the first payday in January", january,
       {history[0], pay_row("2008-01-01", "2027-01-08", 10'400'000), pay_row("2027-01-08", "2028-01-07", 10'660'000),
        pay_row("2028-01-07", "current", 10'926'500)},
       2},
      {"no raise asked: today's pay", stream("salary", fc::IncomeSourceType::federal_salary, 400'000, "2026-12-25"),
       history, 0},
      // The step of 2027-06-15 is first paid on 2027-06-25: $4,120 / $4,000 × $104,000 = $107,120.
      {"a step increase alone", paycheck(false, "2027-06-15", 12'000),
       {history[0], pay_row("2008-01-01", "2027-06-25", 10'400'000), pay_row("2027-06-25", "current", 10'712'000)},
       0},
  };
  for (const auto& c : cases) {
    const auto got = fc::project_pay(history, c.salary, "2026-12-19", "2028-12-31", 2.5);
    ASSERT_EQ(got.history.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(got.history[i].start_date, c.want[i].start_date) << c.what << " " << i;
      EXPECT_EQ(got.history[i].end_date, c.want[i].end_date) << c.what << " " << i;
      EXPECT_EQ(got.history[i].annual_salary_cents, c.want[i].annual_salary_cents) << c.what << " " << i;
    }
    EXPECT_EQ(got.january_raises, c.raises) << c.what;
  }
}

// A FERS member born 1968-12-31, hired 2008-01-01, leaving at 60 on 2028-12-31 with 21
// years: 1 % × High-3 × 21. The High-3 of the projected pay: the open record ends on the
// separation day, and the best window is 2026-01-01 .. 2029-01-01, each piece counted on
// 30/360 from the window's start so that the pieces add up to its 1,080 days:
//   2026-01-01 .. 2027-01-08  367 days × $104,000 = 3,816,800,000 ¢·days
//   2027-01-08 .. 2028-01-07  359 days × $106,600 = 3,826,940,000
//   2028-01-07 .. 2028-12-31  354 days × $109,265 = 3,867,981,000
//   11,511,721,000 / 1,080 = 10,659,000.9 → High-3 10,659,001 ¢ ($106,590.01);
//   × 21 % = $22,383.90 a year, / 12 = $1,865.33, paid as $1,865.
// On today's pay carried flat it would be 1 % × $104,000 × 21 / 12 = $1,820.
TEST(PlannedRetirement, TheAnnuityIsFiguredOnTheProjectedPay) {
  auto in = fers_member();

  const auto flat = tobrink::services::twin::project_annuity_at_planned_date(in);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->retirement_date, "2028-12-31");
  EXPECT_EQ(static_cast<int64_t>(flat->annuity.net_monthly_annuity), 182'000);

  in.salary_history = fc::project_pay(in.salary_history, paycheck(true), "2026-12-19", "2028-12-31", 2.5).history;
  const auto projected = tobrink::services::twin::project_annuity_at_planned_date(in);
  ASSERT_TRUE(projected);
  EXPECT_EQ(static_cast<int64_t>(projected->annuity.high3), 10'659'001);
  EXPECT_EQ(static_cast<int64_t>(projected->annuity.net_monthly_annuity), 186'500);
}

TEST(PlannedRetirement, EachSystemHasItsLawsYearlyRaise) {
  using S = rs::RetirementSystem;
  using Law = fc::AnnuityColaLaw;
  struct Case {
    S system;
    bool special_provisions;
    const char* born;
    fc::AnnuityCola want;
  };
  const Case cases[] = {
      {S::csrs, false, "1982-03-10", {Law::full, std::nullopt}},
      {S::csrs_offset, false, "1982-03-10", {Law::full, std::nullopt}},
      {S::fsrds, false, "1982-03-10", {Law::full, std::nullopt}},
      {S::fers, false, "1982-03-10", {Law::fers, "2044-03-10"}},
      {S::fers_frae, false, "1984-02-29", {Law::fers, "2046-02-28"}},
      {S::fers, true, "1982-03-10", {Law::fers, std::nullopt}},
      {S::fsps, false, "1982-03-10", {Law::fers, std::nullopt}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fc::annuity_cola_for(c.system, c.special_provisions, c.born), c.want)
        << json::enum_text(rs::kRetirementSystemTexts, c.system) << " " << c.born;
}

// The annuity's law travels with its stream to the engine the page sends it to.
TEST(PlannedRetirement, TheAnnuitysRaiseTravelsWithItsStream) {
  std::vector<fc::IncomeRecurrence> incomes{stream("salary", fc::IncomeSourceType::federal_salary, 300'000, "2041-01-04")};
  fc::apply_planned_separation(incomes, "2041-07-31", 200'000, 7, std::nullopt,
                               fc::AnnuityCola{fc::AnnuityColaLaw::fers, "2044-03-10"});
  ASSERT_EQ(incomes.size(), 2u);
  auto back = json::from_text<fc::IncomeRecurrence>(json::dump(to_json(incomes[1])));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->annuity_cola, (fc::AnnuityCola{fc::AnnuityColaLaw::fers, "2044-03-10"}));
  EXPECT_EQ(json::dump(to_json(*back->annuity_cola)), R"({"law":"fers","from":"2044-03-10"})");
}

// The same member with a Social Security estimate of $18,000 a year at 62 in today's
// dollars: carried through the salary's two raises, $18,000 × 1.025 × 1.025 = $18,911.25;
// the supplement is that × 21 whole years / 40 = $9,928.41 → $9,928 a year, $827 a month
// (on today's figure it would be round($9,450 / 12) = $788), paid flat for January 2029
// through December 2030, the month of the 62nd birthday, each month's on the first of
// the next. The annuity ($1,865, as above) takes the FERS raise from that birthday.
TEST(PlannedRetirement, TheBenefitsAtTheSeparationAreInThatYearsDollars) {
  tobrink::services::retirement_inputs::HouseholdFacts facts;
  facts.birth_date = "1968-12-31";
  facts.planned_retirement_date = "2028-12-31";
  facts.age_at_retirement = 60;
  facts.ss_at_62_yearly = 18'000.0;
  const auto got = fc::planned_benefits_of(fers_member(), facts, paycheck(true), "2026-12-19", 2.5);
  EXPECT_EQ(got.monthly_annuity_cents, 186'500);
  EXPECT_EQ(got.annuity_cola, (fc::AnnuityCola{fc::AnnuityColaLaw::fers, "2030-12-31"}));
  EXPECT_EQ(got.supplement, (fc::PlannedSupplement{82'700, "2029-02-01", "2031-01-01"}));

  // A salary the forecast does not raise leaves today's figures as they are.
  const auto flat = fc::planned_benefits_of(
      fers_member(), facts, stream("salary", fc::IncomeSourceType::federal_salary, 400'000, "2026-12-25"), "2026-12-19",
      2.5);
  EXPECT_EQ(flat.monthly_annuity_cents, 182'000);
  EXPECT_EQ(flat.supplement, (fc::PlannedSupplement{78'800, "2029-02-01", "2031-01-01"}));
}
