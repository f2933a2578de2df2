// Cryptographically secure random bytes from OpenSSL's generator, which keeps
// one generator per thread, seeded from the system random source. Safe to call
// from any thread. A refusal of the generator is a broken invariant of the
// machine, not an input error: it throws ProgrammingError.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tobrink::crypto {

void fill_random(std::span<std::uint8_t> out);
std::vector<std::uint8_t> random_bytes(std::size_t n);

}  // namespace tobrink::crypto
