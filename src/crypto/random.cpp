#include "crypto/random.hpp"

#include <algorithm>
#include <climits>

#include <openssl/rand.h>

#include "core/programming_error.hpp"

namespace tobrink::crypto {

namespace {
constexpr const char kRandomFailure[] = "secure random generator failed";
}

void fill_random(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int count.
  while (!out.empty()) {
    const std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) throw ProgrammingError(kRandomFailure);
    out = out.subspan(chunk);
  }
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  fill_random(out);
  return out;
}

}  // namespace tobrink::crypto
