/*
 * Simulates balances year by year, summarises the final ones, and maps the inputs and results to
 * and from JSON. run_tsp_monte_carlo first cleans the weights and year shares, then draws through
 * one XorShift64Star whose state runs on across all simulations, so one draw more or less changes
 * everything after it. The final balances must be filtered and then sorted before percentile and
 * the histogram read them. Balances stay in double until the end, where they are rounded to whole
 * cents.
 */
#include "services/twin/monte_carlo/simulator.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/money/rounding.hpp"
#include "services/twin/monte_carlo/deterministic_math.hpp"

namespace tobrink::services::twin::monte_carlo {

namespace {

struct Fund {
  double mean;
  double stddev;
};
// Yearly mean and standard deviation as fractions, in the order G, F, C, S, I; the weights array
// in run_tsp_monte_carlo uses the same indexes.
constexpr Fund kFunds[5] = {{0.04, 0.005}, {0.045, 0.045}, {0.10, 0.155}, {0.105, 0.19}, {0.085, 0.175}};
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinUniform = 0x1p-52;
constexpr int kBins = 30;

int64_t round_cents(double x) { return money::round_to_int64_saturating(x); }

// v must be sorted ascending. Interpolates linearly between the two nearest ranks: for {10, 20,
// 30, 40, 50} and q = 0.1, h is 0.4 and the result 0.6 · 10 + 0.4 · 20 = 14. An empty v gives 0.
double percentile(const std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  if (v.size() == 1) return v[0];
  const double h = q * static_cast<double>(v.size() - 1);
  const double lo = std::floor(h), hi = std::ceil(h);
  const auto l = static_cast<std::size_t>(lo), u = static_cast<std::size_t>(hi);
  if (l == u) return v[l];
  const double f = h - lo;
  return f * v[u] + (1 - f) * v[l];
}

uint64_t clock_seed() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(core::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace

// A zero state would stay zero for good, which is why the constructor replaces a zero seed. The
// multiplication shapes the output only and is not fed back into the state.
double XorShift64Star::next_uniform() {
  x_ ^= x_ << 13;
  x_ ^= x_ >> 7;
  x_ ^= x_ << 17;
  // Keeps the top 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53 and
  // never 1.
  return static_cast<double>((x_ * 0x2545F4914F6CDD1Dull) >> 11) * 0x1p-53;
}

double XorShift64Star::next_normal() {
  // u1 and u2 are drawn in separate statements because their order is part of what a seed
  // reproduces.
  const double u1 = std::max(next_uniform(), kMinUniform);
  const double u2 = next_uniform();
  return std::sqrt(-2.0 * det_log(u1)) * det_cos(kTwoPi * u2);
}

MonteCarloDistribution run_tsp_monte_carlo(const MonteCarloInput& in, std::optional<uint32_t> simulations,
                                           std::optional<uint64_t> seed) {
  const uint32_t n = simulations.value_or(kDefaultSimulations);
  XorShift64Star rng(seed ? *seed : clock_seed());

  double weights[5] = {in.fund_allocation.g, in.fund_allocation.f, in.fund_allocation.c, in.fund_allocation.s,
                       in.fund_allocation.i};
  double total = 0;
  for (double& w : weights) {
    // NaN must be caught first: it would otherwise spread through total to all five weights.
    w = std::isnan(w) ? 0.0 : std::max(w, 0.0);
    total += w;
  }
  // Only proportions matter: 60 and 40 act like 0.6 and 0.4. With no positive weight everything
  // goes into G.
  if (total > 0) {
    for (double& w : weights) w /= total;
  } else {
    weights[0] = 1;
    for (int k = 1; k < 5; ++k) weights[k] = 0;
  }

  // With zero or negative years the loop below does not run and each sample is the starting
  // balance.
  const int64_t years = std::min(in.years_to_retirement, kMaxYears);
  const double start = static_cast<double>(in.current_balance_cents);
  const double contribution = static_cast<double>(in.contribution_annual_cents);
  const auto& by_year = in.contributions_by_year_cents;
  const auto contribution_in = [&](int64_t y) {
    if (by_year.empty()) return contribution;
    return static_cast<std::size_t>(y) < by_year.size() ? static_cast<double>(by_year[static_cast<std::size_t>(y)]) : 0.0;
  };
  const auto share = [](const std::optional<double>& f) { return f && std::isfinite(*f) ? std::clamp(*f, 0.0, 1.0) : 1.0; };
  // The part of year y whose return is earned: the first year from today, the retirement
  // year up to the retirement day.
  const double first_missing = 1.0 - share(in.first_year_fraction), last_missing = 1.0 - share(in.last_year_fraction);
  const auto part_of = [&](int64_t y) {
    double part = 1.0;
    if (y == 0) part -= first_missing;
    // Compares with the uncapped horizon, so a run cut at kMaxYears earns its last simulated year
    // in full. In a one-year run with shares 0.75 and 0.5, the part is 1 - 0.25 - 0.5 = 0.25; the
    // max below stops small shares from going negative.
    if (y == in.years_to_retirement - 1) part -= last_missing;
    return std::max(part, 0.0);
  };
  // Moves each year's return by a constant, leaving its spread alone: all in C (mean 0.10) with a
  // mean_return of 0.07 gives -0.03.
  double shift = 0;
  if (in.mean_return && std::isfinite(*in.mean_return)) {
    double own = 0;
    for (int k = 0; k < 5; ++k) own += weights[k] * kFunds[k].mean;
    shift = *in.mean_return - own;
  }
  std::vector<double> samples;
  samples.reserve(n);
  for (uint32_t sim = 0; sim < n; ++sim) {
    double b = start;
    for (int64_t y = 0; y < years; ++y) {
      double r = 0;
      for (int k = 0; k < 5; ++k) {
        const double ret = weights[k] > 0 && kFunds[k].stddev > 0 ? kFunds[k].mean + kFunds[k].stddev * rng.next_normal()
                                                                  : kFunds[k].mean;
        r += weights[k] * ret;
      }
      r += shift;
      // The contribution comes after the return, so it earns nothing in its own year, and part_of
      // does not scale it: 100000 at r = 0.10 for half a year plus 10000 gives 115000.
      b = b * (1 + r * part_of(y)) + contribution_in(y);
    }
    samples.push_back(b);
  }

  const std::size_t before = samples.size();
  // A NaN would break the ordering std::sort relies on, and an infinity would spoil the mean.
  std::erase_if(samples, [](double v) { return !std::isfinite(v); });
  if (samples.size() != before)
    log::warn(kSimulatorTarget, kDroppedSamples,
              {{"dropped", static_cast<uint64_t>(before - samples.size())}, {"kept", static_cast<uint64_t>(samples.size())}});
  std::sort(samples.begin(), samples.end());
  const std::size_t k = samples.size();

  double mean = 0, stddev = 0;
  if (k > 0) {
    double sum = 0;
    for (double v : samples) sum += v;
    mean = sum / static_cast<double>(k);
    double squares = 0;
    for (double v : samples) squares += (v - mean) * (v - mean);
    // Divides by k, not k - 1: the population form, which gives 0 for a single sample.
    stddev = std::sqrt(squares / static_cast<double>(k));
  }

  MonteCarloDistribution out;
  const double lo = percentile(samples, 0.05), hi = percentile(samples, 0.95);
  // Equal bounds leave no width to divide, as when every sample is the same or none is left; a
  // single bar then counts all k.
  if (lo >= hi) {
    out.histogram.push_back({round_cents(lo), round_cents(lo + 1), static_cast<int64_t>(k)});
  } else {
    const double width = (hi - lo) / kBins;
    int64_t counts[kBins] = {};
    for (double x : samples) {
      // The bars span the 5th to the 95th percentile only, so their counts add up to less than k.
      if (x < lo || x >= hi) continue;
      // The min guards against a quotient that rounds up to 30 for an x just below hi.
      const auto bin = std::min<int64_t>(static_cast<int64_t>(std::floor((x - lo) / width)), kBins - 1);
      ++counts[bin];
    }
    for (int b = 0; b < kBins; ++b)
      out.histogram.push_back({round_cents(lo + b * width), round_cents(lo + (b + 1) * width), counts[b]});
  }
  out.p10 = round_cents(percentile(samples, 0.10));
  out.p50 = round_cents(percentile(samples, 0.50));
  out.p90 = round_cents(percentile(samples, 0.90));
  out.mean = round_cents(mean);
  out.stddev = round_cents(stddev);
  // The number asked for, including any samples dropped above.
  out.n_simulations = n;
  out.methodology_version = kMonteCarloMethodology;
  return out;
}

namespace {

constexpr auto fund_allocation_fields = [](auto& x, auto& f) {
  f.required("g", x.g);
  f.required("f", x.f);
  f.required("c", x.c);
  f.required("s", x.s);
  f.required("i", x.i);
};

constexpr auto monte_carlo_input_fields = [](auto& x, auto& f) {
  f.required("currentBalanceCents", x.current_balance_cents);
  f.required("yearsToRetirement", x.years_to_retirement);
  f.required("fundAllocation", x.fund_allocation);
  f.required("contributionAnnualCents", x.contribution_annual_cents);
  f.defaulted("glidePathTargetPctEquity", x.glide_path_target_pct_equity);
  f.defaulted("contributionsByYearCents", x.contributions_by_year_cents);
  f.defaulted("firstYearFraction", x.first_year_fraction);
  f.defaulted("lastYearFraction", x.last_year_fraction);
  f.defaulted("meanReturn", x.mean_return);
};

constexpr auto histogram_bin_fields = [](auto& x, auto& f) {
  f.required("binStartCents", x.bin_start_cents);
  f.required("binEndCents", x.bin_end_cents);
  f.required("count", x.count);
};

// Shared by from_json and to_json, as is histogram_bin_fields, so a key changed here changes in
// both directions, and results written under the old key no longer match.
constexpr auto distribution_fields = [](auto& x, auto& f) {
  f.required("p10", x.p10);
  f.required("p50", x.p50);
  f.required("p90", x.p90);
  f.required("mean", x.mean);
  f.required("stddev", x.stddev);
  f.required("histogram", x.histogram);
  f.required("nSimulations", x.n_simulations);
  f.required("methodologyVersion", x.methodology_version);
};

constexpr auto kMonteCarloForms = json::ObjectReader::Form::object_or_array;

}  // namespace

json::Status from_json(json::Input in, FundAllocation& out) {
  return json::read_fields(in, out, "FundAllocation", fund_allocation_fields, kMonteCarloForms);
}
json::Status from_json(json::Input in, MonteCarloInput& out) {
  return json::read_fields(in, out, "MonteCarloInput", monte_carlo_input_fields, kMonteCarloForms);
}
json::Status from_json(json::Input in, MonteCarloHistogramBin& out) {
  return json::read_fields(in, out, "MonteCarloHistogramBin", histogram_bin_fields, kMonteCarloForms);
}
json::Status from_json(json::Input in, MonteCarloDistribution& out) {
  return json::read_fields(in, out, "MonteCarloDistribution", distribution_fields, kMonteCarloForms);
}

json::Value to_json(const MonteCarloHistogramBin& v) { return json::write_fields(v, histogram_bin_fields); }
json::Value to_json(const MonteCarloDistribution& v) { return json::write_fields(v, distribution_fields); }

}  // namespace tobrink::services::twin::monte_carlo
