// The middle value of a set of timings taken in pairs; 0 for none. Pairs keeps both
// sides of each pair and reports their medians and the median of the pair ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tobrink::bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Pairs {
  std::vector<double> base, measured, ratio;

  void add(double b, double m) {
    base.push_back(b);
    measured.push_back(m);
    ratio.push_back(m / b);
  }
  void report(benchmark::State& state, const std::string& base_name, const std::string& measured_name) const {
    state.counters[base_name] = median(base);
    state.counters[measured_name] = median(measured);
    state.counters["ratio"] = median(ratio);
  }
};

}  // namespace tobrink::bench
