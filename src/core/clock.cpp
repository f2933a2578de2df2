#include "core/clock.hpp"

#include <atomic>
#include <mutex>

#include <date/date.h>
#include <fmt/format.h>

namespace tobrink::core {

namespace {
std::mutex g_mutex;
std::optional<TimePoint> g_fixed;
std::atomic<bool> g_has_fixed{false};
}  // namespace

TimePoint now() {
  if (g_has_fixed.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> l(g_mutex);
    if (g_fixed) return *g_fixed;
  }
  return std::chrono::system_clock::now();
}

void set_fixed_now(std::optional<TimePoint> instant) {
  std::lock_guard<std::mutex> l(g_mutex);
  g_fixed = instant;
  g_has_fixed.store(instant.has_value(), std::memory_order_release);
}

std::string format_rfc3339_millis(TimePoint instant) {
  auto ms = std::chrono::floor<std::chrono::milliseconds>(instant);
  return date::format("%Y-%m-%dT%H:%M:%SZ", ms);
}

std::string now_rfc3339_millis() { return format_rfc3339_millis(now()); }

std::string format_rfc3339_offset(TimePoint instant) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(instant);
  const auto nanos = duration_cast<nanoseconds>(instant - secs).count();
  std::string out = date::format("%Y-%m-%dT%H:%M:%S", secs);
  if (nanos != 0) {
    std::string digits = fmt::format("{:09d}", nanos);
    if (nanos % 1'000'000 == 0) digits.resize(3);
    else if (nanos % 1'000 == 0) digits.resize(6);
    out += "." + digits;
  }
  return out + "+00:00";
}

}  // namespace tobrink::core
