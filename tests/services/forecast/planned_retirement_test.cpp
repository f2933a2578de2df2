#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "services/forecast/compute/engine.hpp"
#include "services/forecast/planned_retirement.hpp"

using namespace tobrink;
namespace fc = tobrink::services::forecast;
namespace cp = tobrink::services::forecast::compute;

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

int64_t inflow_of(const cp::ForecastMonth& m, std::string_view id) {
  for (const auto& l : m.inflows_breakdown)
    if (l.source_id == id) return l.amount_cents;
  return 0;
}

}  // namespace

// A CSRS member separating 2027-12-31: the salary's last paycheck falls in December
// 2027 and the annuity is paid from January 2028 on, in its place.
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
  EXPECT_EQ(incomes[2].next_expected_date, "2028-01-01");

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
  EXPECT_EQ(inflow_of(jan28, fc::kPlannedAnnuityId), kAnnuity);
  EXPECT_GT(inflow_of(jan28, "rent"), 0);
  EXPECT_EQ(inflow_of(feb29, "salary"), 0);
  EXPECT_EQ(inflow_of(feb29, fc::kPlannedAnnuityId), kAnnuity);
}

// A FERS retiree of 57 draws the supplement beside the annuity until the month she turns
// 62 (born 1984-07-09: paid through 2046-07-31), and nothing of it after.
TEST(PlannedRetirement, TheSupplementIsPaidBesideTheAnnuityUntil62) {
  constexpr int64_t kAnnuity = 250'000, kSupplement = 106'500;
  std::vector<fc::IncomeRecurrence> incomes{stream("salary", fc::IncomeSourceType::federal_salary, 300'000, "2041-01-04")};
  fc::apply_planned_separation(incomes, "2041-07-31", kAnnuity, 7,
                               fc::PlannedSupplement{kSupplement, "2041-08-01", "2046-07-31"});
  ASSERT_EQ(incomes.size(), 3u);
  EXPECT_EQ(incomes[2].origin, fc::kPlannedSupplementOrigin);
  EXPECT_EQ(incomes[2].paid_through, "2046-07-31");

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
  EXPECT_EQ(inflow_of(month("2041-07"), fc::kPlannedSupplementId), 0);
  EXPECT_EQ(inflow_of(month("2041-08"), fc::kPlannedSupplementId), kSupplement);
  EXPECT_EQ(inflow_of(month("2046-07"), fc::kPlannedSupplementId), kSupplement);
  EXPECT_EQ(inflow_of(month("2046-08"), fc::kPlannedSupplementId), 0);
  EXPECT_EQ(inflow_of(month("2046-08"), fc::kPlannedAnnuityId), kAnnuity);

  // Without an annuity there is no supplement either.
  std::vector<fc::IncomeRecurrence> alone{stream("salary", fc::IncomeSourceType::federal_salary, 300'000, "2041-01-04")};
  fc::apply_planned_separation(alone, "2041-07-31", std::nullopt, 7, fc::PlannedSupplement{kSupplement, "2041-08-01", "2046-07-31"});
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
