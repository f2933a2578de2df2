// Cryptographically secure random bytes from OpenSSL's generator, which keeps
// one generator per thread, seeded from the system random source. Safe to call
// from any thread. A refusal of the generator is a broken invariant of the
// machine, not an input error: it throws ProgrammingError.
//
// UuidSource hands out version 4 UUIDs whose random bits come from the system
// random source (getrandom), drawn a block at a time: a batch of ids (one per
// imported row) costs one draw per block, not one library call per id. Unused
// bytes are wiped when the source goes. One source belongs to one thread.
// UuidSource::ascending gives ids in ascending text order, for a batch whose rows
// go into an index by id: each lands at its end instead of on a random page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tobrink::crypto {

// From the calling thread's generator, seeded from the system's source.
void fill_random(std::span<std::uint8_t> out);
std::vector<std::uint8_t> random_bytes(std::size_t n);
// Straight from the system's source: what start-up draws before the window, since
// the thread generator's first draw builds OpenSSL's cipher tables (a millisecond).
void fill_system_random(std::span<std::uint8_t> out);
std::vector<std::uint8_t> system_random_bytes(std::size_t n);

// One random version-4 UUID, for a record written alone; bulk writers keep a UuidSource.
std::string new_uuid_v4();

class UuidSource {
 public:
  // `expected`: how many ids the caller means to draw; sizes the first block.
  explicit UuidSource(std::size_t expected = 1);
  // Up to `count` ids, each greater than the one before: their first 48 bits climb
  // from a random start by random steps, sized so that `count` of them stay within
  // those bits; the other bits are random as next() draws them. One more id than
  // `count` is a programming error.
  static UuidSource ascending(std::size_t count);
  UuidSource(UuidSource&&) = default;
  UuidSource(const UuidSource&) = delete;
  UuidSource& operator=(const UuidSource&) = delete;
  ~UuidSource();

  static constexpr std::size_t kTextSize = 36;
  // Lower-case "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" (y one of 8, 9, a, b).
  std::string next();
  // The same written into `out`, for a caller that keeps its own buffer.
  void next(std::span<char, kTextSize> out);

 private:
  void refill();
  std::vector<std::uint8_t> block_;
  std::size_t used_ = 0;
  std::size_t ids_per_block_;
  // Ascending ids: the first 48 bits of the last id, the largest step, the ids left.
  std::uint64_t climb_ = 0, max_step_ = 0;
  std::size_t left_ = 0;
};

// One id, for callers that need a single one.
std::string uuid_v4();

}  // namespace tobrink::crypto
