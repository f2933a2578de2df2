#include "crypto/random.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "core/programming_error.hpp"

namespace tobrink::crypto {

namespace {
constexpr const char kRandomFailure[] = "secure random generator failed";
constexpr std::size_t kUuidBytes = 16;
// 64 KiB a draw: a 100,000-row import takes 25 draws.
constexpr std::size_t kMaxIdsPerBlock = 4096;

}  // namespace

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

// The kernel's generator; blocks only until it is first seeded at boot.
void fill_system_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ProgrammingError(kRandomFailure);
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
}

std::vector<std::uint8_t> system_random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  fill_system_random(out);
  return out;
}

UuidSource::UuidSource(std::size_t expected) : ids_per_block_(std::clamp<std::size_t>(expected, 1, kMaxIdsPerBlock)) {}

UuidSource::~UuidSource() {
  if (!block_.empty()) OPENSSL_cleanse(block_.data(), block_.size());
}

void UuidSource::refill() {
  block_.resize(ids_per_block_ * kUuidBytes);
  fill_system_random(block_);
  used_ = 0;
}

std::string new_uuid_v4() { return UuidSource(1).next(); }

UuidSource UuidSource::ascending(std::size_t count) {
  UuidSource source(count);
  // The start below 2^47 and every step at most 2^47 / count: count steps end below 2^48.
  source.max_step_ = (std::uint64_t{1} << 47) / std::max<std::size_t>(count, 1);
  source.left_ = count;
  std::uint8_t start[8];
  fill_system_random(start);
  for (std::uint8_t b : start) source.climb_ = source.climb_ << 8 | b;
  source.climb_ &= (std::uint64_t{1} << 47) - 1;
  OPENSSL_cleanse(start, sizeof start);
  return source;
}

std::string UuidSource::next() {
  std::string out(kTextSize, '-');
  next(std::span<char, kTextSize>(out.data(), kTextSize));
  return out;
}

void UuidSource::next(std::span<char, kTextSize> out) {
  if (max_step_ != 0) {
    if (left_ == 0) throw ProgrammingError("ascending ids past their count");
    --left_;
  }
  if (used_ + kUuidBytes > block_.size()) refill();
  std::uint8_t* b = block_.data() + used_;
  used_ += kUuidBytes;
  if (max_step_ != 0) {
    // The first six random bytes choose the step; the climbed value takes their place.
    std::uint64_t r = 0;
    for (int i = 0; i < 6; ++i) r = r << 8 | b[i];
    climb_ += 1 + r % max_step_;
    for (int i = 5; i >= 0; --i) b[i] = static_cast<std::uint8_t>(climb_ >> (8 * (5 - i)));
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t pos = 0;
  for (std::size_t i = 0; i < kUuidBytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[pos++] = '-';
    out[pos++] = kHex[b[i] >> 4];
    out[pos++] = kHex[b[i] & 0x0f];
  }
  OPENSSL_cleanse(b, kUuidBytes);
}

std::string uuid_v4() { return UuidSource(1).next(); }

}  // namespace tobrink::crypto
