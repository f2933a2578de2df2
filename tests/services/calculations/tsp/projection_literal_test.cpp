// Flat pay growth is carried forward from year to year; the literal rule grows the
// basic pay k times from scratch for year k. Both must give the same pay, and so the
// same projection, with the same overflow reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "services/calculations/tsp/projection.hpp"

using namespace tobrink;
using namespace tobrink::services::calculations::tsp;
using tobrink::services::money::Rate;

namespace {

constexpr const char* kOverflowEvent = "salary_for_year: overflow \u2014 clamping at last good value";

Rate literal_multiplier(double growth) {
  const double scaled = std::round((1.0 + growth) * 1'000'000.0);
  const Rate max = static_cast<Rate>(~static_cast<unsigned __int128>(0) >> 1);
  if (scaled >= 170141183460469231731687303715884105728.0) return max;
  if (scaled <= -170141183460469231731687303715884105728.0) return -max - 1;
  return static_cast<Rate>(scaled);
}

// The pay of year offset k, grown k times from the basic pay; `overflowed` tells
// whether a step did not fit.
Money literal_pay(Money basic, double growth, int k, bool& overflowed) {
  overflowed = false;
  if (!std::isfinite(1.0 + growth)) return basic;
  const Rate multiplier = literal_multiplier(growth);
  Money pay = basic;
  for (int step = 0; step < k; ++step) {
    Money product = 0;
    if (__builtin_mul_overflow(pay, multiplier, &product)) {
      overflowed = true;
      break;
    }
    pay = services::money::bankers_divide(product, 1'000'000);
  }
  return pay;
}

// The projection, or none when Money arithmetic stopped it (extreme pays compounded
// over long horizons).
std::optional<ProjectionResult> project(const ProjectionInput& in) {
  try {
    return compute_balance_projection(in);
  } catch (const ProgrammingError&) {
    return std::nullopt;
  }
}

// The table overflows pay on purpose hundreds of times; keep those reports off the
// console (the capture sink still sees them).
struct QuietWarnings {
  QuietWarnings() { log::set_filter("error"); }
  ~QuietWarnings() { log::init_from_env(); }
};

}  // namespace

TEST(BalanceProjectionLiteral, CarriedPayEqualsPayGrownFromScratch) {
  const Money pays[] = {10'000'000, 1, 0, -5'000'000, std::numeric_limits<int64_t>::max()};
  const double growths[] = {0.03,  0.0,   -0.5,   -1.0,  -2.5,  0.0000004, 1.0,
                            7.0,   1e6,   1e30,   1e300, -1e300,
                            std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  const int horizons[] = {0, 1, 5, 40, 120};
  int clamped = 0, stopped = 0;
  QuietWarnings quiet;
  for (Money pay : pays) {
    for (double growth : growths) {
      for (int horizon : horizons) {
        SCOPED_TRACE(::testing::Message() << "pay " << static_cast<double>(pay) << " growth " << growth << " years "
                                          << horizon);
        ProjectionInput in;
        in.as_of_date = "2026-02-01";
        in.birth_date = "1980-06-01";
        in.retirement_date = std::to_string(2026 + horizon) + "-06-30";
        in.current_balance_cents = 25'000'000;
        in.allocation_c = 0.6;
        in.allocation_l_funds[LFund::l2045] = 0.4;
        in.annual_basic_pay_cents = pay;
        in.annual_contribution_growth_rate = growth;
        in.current_years_of_service = 2;
        in.employee_contribution_fraction = 0.07;
        in.roth_fraction = 0.3;
        in.prior_year_fica_wages_cents = 20'000'000;

        std::vector<Money> schedule;
        int overflow_years = 0;
        std::optional<int> first_overflow;
        for (int k = 0; k <= horizon; ++k) {
          bool overflowed = false;
          schedule.push_back(literal_pay(pay, growth, k, overflowed));
          if (overflowed) {
            ++overflow_years;
            if (!first_overflow) first_overflow = k;
          }
        }
        ProjectionInput literal = in;
        literal.salary_schedule_cents = schedule;

        log::CaptureSink sink;
        const std::optional<ProjectionResult> carried = project(in);
        const auto events = sink.find(kOverflowEvent, kBalanceProjectionTarget);
        const std::optional<ProjectionResult> expected = project(literal);

        // Both stop, or both give the same result.
        ASSERT_EQ(carried.has_value(), expected.has_value());
        if (!carried) {
          ++stopped;
          continue;
        }
        ASSERT_EQ(carried->years.size(), static_cast<std::size_t>(horizon) + 1);
        for (std::size_t i = 0; i < carried->years.size(); ++i)
          ASSERT_TRUE(carried->years[i] == expected->years[i]) << "year offset " << i;
        EXPECT_TRUE(*carried == *expected);
        ASSERT_EQ(static_cast<int>(events.size()), overflow_years);
        if (first_overflow) {
          EXPECT_EQ(*events[0].field("year_offset"), std::to_string(*first_overflow));
          EXPECT_EQ(events[0].level, log::Level::Warn);
          ++clamped;
        }
      }
    }
  }
  // The table reaches the clamping path often and the overflow stop only rarely.
  EXPECT_GT(clamped, 20);
  EXPECT_LT(stopped, clamped);
}

TEST(BalanceProjectionLiteral, SeparationStopsPayAndItsReports) {
  // Growth that overflows in the second year, service ending in the third: the years
  // after separation compute no pay and report nothing.
  ProjectionInput in;
  in.as_of_date = "2026-01-01";
  in.birth_date = "1980-01-01";
  in.separation_date = "2028-12-31";
  in.retirement_date = "2040-01-01";
  in.annual_basic_pay_cents = 10'000'000;
  in.annual_contribution_growth_rate = 1e30;
  in.employee_contribution_fraction = 0.05;
  QuietWarnings quiet;
  log::CaptureSink sink;
  const ProjectionResult r = compute_balance_projection(in);
  EXPECT_EQ(sink.find(kOverflowEvent).size(), 2u);  // offsets 1 and 2
  EXPECT_EQ(r.years[2].agency_automatic_cents, 100'000);
  EXPECT_EQ(r.years[3].agency_automatic_cents, 0);
}
