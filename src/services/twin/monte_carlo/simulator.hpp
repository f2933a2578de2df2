// The TSP Monte-Carlo simulator: yearly returns of the five funds drawn from normal
// distributions (Box-Muller over a 64-bit xorshift* generator), compounded with a
// fixed yearly contribution over many simulated careers, summarised as percentiles,
// mean, standard deviation and a 30-bar histogram. A seed gives bit-identical results
// on every run and machine: the draws follow one fixed order (simulations, then years,
// then funds G to I, a fund without weight drawing nothing), the logarithm and cosine
// are our own (deterministic_math.hpp), sums run over the sorted samples. Pure apart
// from one warning event (dropped non-finite samples) and reading the clock when no
// seed is given; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"

namespace tobrink::services::twin::monte_carlo {

inline constexpr const char* kMonteCarloMethodology = "tsp_monte_carlo_gbm@1.0";
inline constexpr const char* kSimulatorTarget = "tobrink_lib::services::twin::monte_carlo::simulator";
inline constexpr const char* kDroppedSamples = "monte_carlo: dropped non-finite samples before percentile sort";
inline constexpr uint32_t kDefaultSimulations = 1000;
inline constexpr int64_t kMaxYears = 100;
inline constexpr uint64_t kGoldenRatioSeed = 0x9E3779B97F4A7C15ull;

struct FundAllocation {
  double g = 0, f = 0, c = 0, s = 0, i = 0;
  friend bool operator==(const FundAllocation&, const FundAllocation&) = default;
};

struct MonteCarloInput {
  int64_t current_balance_cents = 0;
  int64_t years_to_retirement = 0;
  FundAllocation fund_allocation;
  int64_t contribution_annual_cents = 0;
  std::optional<double> glide_path_target_pct_equity;  // in the cache key only
  // What goes in each year, the first year first, in place of the flat amount; a year past
  // the list adds nothing (a separation before retirement). Lets the range follow the
  // same pay path as the balance projection it is drawn beside.
  std::vector<int64_t> contributions_by_year_cents;
  // The share of the first year still to come: its return is earned on that share only.
  std::optional<double> first_year_fraction;
  // The share of the retirement year up to the retirement day, likewise (the last year;
  // in a one-year run both shares apply).
  std::optional<double> last_year_fraction;
  // The mean yearly return the draws centre on, in place of the funds' own: the
  // projection's rate, so the simulations' mean path is the projected line.
  std::optional<double> mean_return;
  friend bool operator==(const MonteCarloInput&, const MonteCarloInput&) = default;
};

struct MonteCarloHistogramBin {
  int64_t bin_start_cents = 0;
  int64_t bin_end_cents = 0;
  int64_t count = 0;
  friend bool operator==(const MonteCarloHistogramBin&, const MonteCarloHistogramBin&) = default;
};

struct MonteCarloDistribution {
  int64_t p10 = 0, p50 = 0, p90 = 0, mean = 0, stddev = 0;
  std::vector<MonteCarloHistogramBin> histogram;
  int64_t n_simulations = 0;
  std::string methodology_version;
  friend bool operator==(const MonteCarloDistribution&, const MonteCarloDistribution&) = default;
};

json::Status from_json(json::Input in, FundAllocation& out);
json::Status from_json(json::Input in, MonteCarloInput& out);
json::Status from_json(json::Input in, MonteCarloHistogramBin& out);
json::Status from_json(json::Input in, MonteCarloDistribution& out);
json::Value to_json(const MonteCarloHistogramBin& v);
json::Value to_json(const MonteCarloDistribution& v);

// The generator, exposed for its golden values.
class XorShift64Star {
 public:
  explicit XorShift64Star(uint64_t seed) : x_(seed == 0 ? kGoldenRatioSeed : seed) {}
  // One step; the uniform number in [0, 1) from the state after it.
  double next_uniform();
  // Two steps: sqrt(-2 ln u1) cos(2π u2), u1 raised to at least 2^-52.
  double next_normal();

 private:
  uint64_t x_;
};

// Without a count, 1000 simulations; without a seed, the wall clock's milliseconds.
MonteCarloDistribution run_tsp_monte_carlo(const MonteCarloInput& input, std::optional<uint32_t> simulations,
                                           std::optional<uint64_t> seed);

}  // namespace tobrink::services::twin::monte_carlo
