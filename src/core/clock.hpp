// The clock every "now" of the program reads. Tests may pin it; otherwise it is
// the system clock. Thread-safe.
#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace tobrink::core {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint now();
// Pins the clock (tests); std::nullopt returns to the system clock.
void set_fixed_now(std::optional<TimePoint> instant);

// "YYYY-MM-DDTHH:MM:SS.mmmZ"; sub-millisecond digits are cut off.
std::string format_rfc3339_millis(TimePoint instant);
std::string now_rfc3339_millis();

// "YYYY-MM-DDTHH:MM:SS[.f]+00:00" with a fraction of 0, 3, 6 or 9 digits, the
// shortest that shows the instant exactly (lockout files, queued events, crash
// sidecars).
std::string format_rfc3339_offset(TimePoint instant);

}  // namespace tobrink::core
