// The middle value of a set of timings taken in pairs; 0 for none.
#pragma once

#include <algorithm>
#include <vector>

namespace tobrink::bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace tobrink::bench
