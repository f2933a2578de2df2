// The TSP Monte-Carlo simulator: its generator, its own logarithm and cosine, and the
// distribution it gives for a seed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/twin/canonical_json.hpp"
#include "services/twin/monte_carlo/cache.hpp"
#include "services/twin/monte_carlo/deterministic_math.hpp"
#include "services/twin/monte_carlo/simulator.hpp"

using namespace tobrink;
using namespace tobrink::services::twin::monte_carlo;

namespace {

// Distance in units in the last place between two finite doubles of one sign.
uint64_t ulps(double a, double b) {
  if (a == b) return 0;
  auto key = [](double x) {
    const auto bits = std::bit_cast<int64_t>(x);
    return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
  };
  const int64_t ka = key(a), kb = key(b);
  return ka > kb ? static_cast<uint64_t>(ka - kb) : static_cast<uint64_t>(kb - ka);
}

MonteCarloInput career() {
  MonteCarloInput in;
  in.current_balance_cents = 8'500'000;
  in.years_to_retirement = 25;
  in.fund_allocation = {0.1, 0.1, 0.5, 0.2, 0.1};
  in.contribution_annual_cents = 1'200'000;
  return in;
}

TEST(MonteCarloGenerator, GoldenUniformsAndDeviates) {
  XorShift64Star rng(42);
  const double uniforms[] = {0.03362338106433849, 0.5849070399837515, 0.8057694414370489,
                             0.1863067568802761,  0.7791495704550403, 0.0822659362059317};
  for (double u : uniforms) EXPECT_EQ(rng.next_uniform(), u);
  XorShift64Star normal(42);
  const double deviates[] = {-2.242848823828541, 0.2560456584268128, 0.614179066975791};
  for (double z : deviates) EXPECT_LE(ulps(normal.next_normal(), z), 1u);
  XorShift64Star zero(0), golden(kGoldenRatioSeed);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(zero.next_uniform(), golden.next_uniform());
}

TEST(MonteCarloMath, LogAndCosWithinOneUlpOfLibm) {
  XorShift64Star rng(7);
  uint64_t worst_log = 0, worst_cos = 0;
  for (int i = 0; i < 400'000; ++i) {
    const double u = std::max(rng.next_uniform(), 0x1p-52);
    worst_log = std::max(worst_log, ulps(det_log(u), std::log(u)));
    const double x = 6.283185307179586 * rng.next_uniform();
    worst_cos = std::max(worst_cos, ulps(det_cos(x), std::cos(x)));
  }
  // The hard places: next to 1 for the logarithm, next to the zeros and turns of the cosine.
  for (double x : {0x1p-52, 0x1p-30, 0.5, 0.7071067811865476, 0.9999999999999999, 1.0 - 0x1p-30, 0.999})
    worst_log = std::max(worst_log, ulps(det_log(x), std::log(x)));
  for (double base : {1.5707963267948966, 3.141592653589793, 4.71238898038469, 6.283185307179586, 0.7853981633974483}) {
    double x = base;
    for (int i = 0; i < 64; ++i) x = std::nextafter(x, 0.0);
    for (int i = 0; i < 128; ++i, x = std::nextafter(x, 10.0)) worst_cos = std::max(worst_cos, ulps(det_cos(x), std::cos(x)));
  }
  EXPECT_LE(worst_log, 1u);
  EXPECT_LE(worst_cos, 1u);
  EXPECT_EQ(det_log(1.0), 0.0);
  EXPECT_EQ(det_cos(0.0), 1.0);
}

TEST(MonteCarloSimulator, GoldenDistribution) {
  const MonteCarloDistribution d = run_tsp_monte_carlo(career(), 2000, 20260301);
  // Checked against an independent reading of the algorithm, not only recorded.
  EXPECT_EQ(services::twin::dump_twin_json(to_json(d)),
      R"({"p10":105660378,"p50":159044191,"p90":243605145,"mean":169828432,"stddev":58557605,"histogram":[{"b)"
      R"(inStartCents":95112895,"binEndCents":101137965,"count":55},{"binStartCents":101137965,"binEndCents":)"
      R"(107163036,"count":63},{"binStartCents":107163036,"binEndCents":113188107,"count":79},{"binStartCents)"
      R"(":113188107,"binEndCents":119213177,"count":64},{"binStartCents":119213177,"binEndCents":125238248,")"
      R"(count":88},{"binStartCents":125238248,"binEndCents":131263319,"count":80},{"binStartCents":131263319)"
      R"(,"binEndCents":137288389,"count":113},{"binStartCents":137288389,"binEndCents":143313460,"count":89})"
      R"(,{"binStartCents":143313460,"binEndCents":149338530,"count":102},{"binStartCents":149338530,"binEndC)"
      R"(ents":155363601,"count":107},{"binStartCents":155363601,"binEndCents":161388672,"count":96},{"binSta)"
      R"(rtCents":161388672,"binEndCents":167413742,"count":71},{"binStartCents":167413742,"binEndCents":1734)"
      R"(38813,"count":88},{"binStartCents":173438813,"binEndCents":179463884,"count":67},{"binStartCents":17)"
      R"(9463884,"binEndCents":185488954,"count":89},{"binStartCents":185488954,"binEndCents":191514025,"coun)"
      R"(t":64},{"binStartCents":191514025,"binEndCents":197539096,"count":54},{"binStartCents":197539096,"bi)"
      R"(nEndCents":203564166,"count":58},{"binStartCents":203564166,"binEndCents":209589237,"count":48},{"bi)"
      R"(nStartCents":209589237,"binEndCents":215614308,"count":52},{"binStartCents":215614308,"binEndCents":)"
      R"(221639378,"count":54},{"binStartCents":221639378,"binEndCents":227664449,"count":32},{"binStartCents)"
      R"(":227664449,"binEndCents":233689520,"count":32},{"binStartCents":233689520,"binEndCents":239714590,")"
      R"(count":35},{"binStartCents":239714590,"binEndCents":245739661,"count":24},{"binStartCents":245739661)"
      R"(,"binEndCents":251764732,"count":22},{"binStartCents":251764732,"binEndCents":257789802,"count":24},)"
      R"({"binStartCents":257789802,"binEndCents":263814873,"count":17},{"binStartCents":263814873,"binEndCen)"
      R"(ts":269839944,"count":21},{"binStartCents":269839944,"binEndCents":275865014,"count":12}],"nSimulati)"
      R"(ons":2000,"methodologyVersion":"tsp_monte_carlo_gbm@1.0"})");
}

TEST(MonteCarloSimulator, EdgeCases) {
  const MonteCarloDistribution none = run_tsp_monte_carlo(career(), 0, 1);
  EXPECT_EQ(none.histogram, (std::vector<MonteCarloHistogramBin>{{0, 1, 0}}));
  EXPECT_EQ(none.p50, 0);
  EXPECT_EQ(none.n_simulations, 0);

  MonteCarloInput flat = career();
  flat.years_to_retirement = -3;
  const MonteCarloDistribution still = run_tsp_monte_carlo(flat, 10, 1);
  EXPECT_EQ(still.p10, 8'500'000);
  EXPECT_EQ(still.mean, 8'500'000);
  EXPECT_EQ(still.stddev, 0);
  EXPECT_EQ(still.histogram, (std::vector<MonteCarloHistogramBin>{{8'500'000, 8'500'001, 10}}));

  MonteCarloInput a = career(), b = career();
  a.years_to_retirement = 150;
  b.years_to_retirement = 100;
  EXPECT_EQ(run_tsp_monte_carlo(a, 50, 9), run_tsp_monte_carlo(b, 50, 9));

  a = career();
  b = career();
  a.fund_allocation = {50, 50, 0, 0, 0};
  b.fund_allocation = {0.5, 0.5, 0, 0, 0};
  b.glide_path_target_pct_equity = 60;
  EXPECT_EQ(run_tsp_monte_carlo(a, 50, 9), run_tsp_monte_carlo(b, 50, 9));
  EXPECT_NE(monte_carlo_input_hash(a), monte_carlo_input_hash(b));

  EXPECT_EQ(run_tsp_monte_carlo(career(), 30, 0), run_tsp_monte_carlo(career(), 30, kGoldenRatioSeed));

  a = career();
  a.fund_allocation = {-1, std::nan(""), 0, 0, 0};
  b = career();
  b.fund_allocation = {1, 0, 0, 0, 0};
  EXPECT_EQ(run_tsp_monte_carlo(a, 30, 5), run_tsp_monte_carlo(b, 30, 5)) << "no usable weight: all in G";

  // A fund without weight draws nothing: C alone gives the same path whether F is 0 or absent.
  a = career();
  a.fund_allocation = {0, 0, 1, 0, 0};
  b = a;
  b.fund_allocation.f = -5;
  EXPECT_EQ(run_tsp_monte_carlo(a, 30, 5), run_tsp_monte_carlo(b, 30, 5));
}

// The range drawn beside the balance projection follows its path: its contributions year
// by year (pay rising, none after separation), a first year already partly gone, and its
// mean return; the simulations' mean is then the projected line and the line lies in the band.
TEST(MonteCarloSimulator, FollowsTheProjectionsPath) {
  MonteCarloInput in = career();
  in.years_to_retirement = 12;
  in.contributions_by_year_cents = {300'000, 1'236'000, 1'273'080, 1'311'272, 1'350'611, 1'391'129, 1'432'863,
                                    1'475'849, 1'520'124, 1'565'728};  // two years without pay at the end
  in.first_year_fraction = 0.25;
  in.last_year_fraction = 0.4;  // retiring in late May
  in.mean_return = 0.07;
  double line = static_cast<double>(in.current_balance_cents);
  for (int64_t y = 0; y < in.years_to_retirement; ++y)
    line = line * (1 + (y == 0 ? 0.07 * 0.25 : y == 11 ? 0.07 * 0.4 : 0.07)) +
           (y < 10 ? static_cast<double>(in.contributions_by_year_cents[static_cast<std::size_t>(y)]) : 0.0);
  const MonteCarloDistribution d = run_tsp_monte_carlo(in, 4000, 74);
  EXPECT_NEAR(static_cast<double>(d.mean), line, line * 0.02);
  EXPECT_LT(d.p10, line);
  EXPECT_GT(d.p90, line);

  // The old reading of the same household, flat pay and the funds' own means, is another range.
  MonteCarloInput flat = career();
  flat.years_to_retirement = 12;
  EXPECT_NE(run_tsp_monte_carlo(flat, 200, 74), run_tsp_monte_carlo(in, 200, 74));

  // With almost no spread (all G), every simulation is the line itself.
  in.fund_allocation = {1, 0, 0, 0, 0};
  const MonteCarloDistribution g = run_tsp_monte_carlo(in, 200, 74);
  EXPECT_NEAR(static_cast<double>(g.p50), line, line * 0.01);

  // A first year wholly to come and a list as long as the years read as the flat input did.
  MonteCarloInput listed = career();
  listed.contributions_by_year_cents.assign(25, listed.contribution_annual_cents);
  listed.first_year_fraction = 1.0;
  EXPECT_EQ(run_tsp_monte_carlo(listed, 50, 9), run_tsp_monte_carlo(career(), 50, 9));

  // The new fields reach the cache key only when given.
  EXPECT_EQ(monte_carlo_input_hash(career()), monte_carlo_input_hash(career()));
  EXPECT_NE(monte_carlo_input_hash(listed), monte_carlo_input_hash(career()));
  MonteCarloInput shifted = career();
  shifted.mean_return = 0.05;
  EXPECT_NE(monte_carlo_input_hash(shifted), monte_carlo_input_hash(career()));
  auto read = json::from_text<MonteCarloInput>(
      R"({"currentBalanceCents":1,"yearsToRetirement":2,"fundAllocation":{"g":1,"f":0,"c":0,"s":0,"i":0},)"
      R"("contributionAnnualCents":0,"contributionsByYearCents":[5,6],"firstYearFraction":0.5,"lastYearFraction":0.7,"meanReturn":0.03})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->contributions_by_year_cents, (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(read->first_year_fraction, 0.5);
  EXPECT_EQ(read->last_year_fraction, 0.7);
  EXPECT_EQ(read->mean_return, 0.03);
}

TEST(MonteCarloRecords, HistogramBinForms) {
  auto read = [](std::string_view text) { return json::from_text<std::vector<MonteCarloHistogramBin>>(text); };
  ASSERT_TRUE(read("[]"));
  EXPECT_FALSE(read("null"));
  auto both = read(R"([[100,200,3],{"binStartCents":-100,"binEndCents":200,"count":3,"label":"x"}])");
  ASSERT_TRUE(both);
  EXPECT_EQ((*both)[0], (MonteCarloHistogramBin{100, 200, 3}));
  EXPECT_EQ((*both)[1].bin_start_cents, -100);
  EXPECT_EQ(read("[[100,200]]").error().message, "invalid length 2, expected struct MonteCarloHistogramBin with 3 elements");
  EXPECT_EQ(read(R"([{"binEndCents":1}])").error().message, "missing field `binStartCents`");
  EXPECT_FALSE(read(R"([{"binStartCents":1,"binEndCents":2,"count":3.0}])"));
  EXPECT_FALSE(read("[[1,2,3,4]]"));
}

}  // namespace
