// The attempt-counting lockout state and its file unlock-attempts.json in the data
// folder: wrong passwords since the last success, the time of the latest one, and
// the instant until which attempts are refused. The file carries an HMAC of the
// state's compact form under a key from the master key, so an edit, a truncation or
// a stray key reads as tampered; a missing file is the zero state. The file is
// replaced atomically, so a crash while saving never leaves a torn (tampered) file.
//
// Time texts are RFC 3339 UTC with "+00:00" and 0, 3, 6 or 9 fraction digits; any
// RFC 3339 offset is read back, and text that does not parse counts as no time.
// Pure functions apart from the file I/O; no locks, called from the main thread.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace tobrink::shell::unlock {

inline constexpr const char* kLockoutFile = "unlock-attempts.json";
inline constexpr const char* kLockoutTarget = "tobrink_lib::unlock::lockout";

struct LockoutState {
  std::uint32_t attempts = 0;
  std::optional<std::string> last_attempt_at;
  std::optional<std::string> lockout_until;
  friend bool operator==(const LockoutState&, const LockoutState&) = default;
};

// ---- time texts ----
std::string time_text(core::TimePoint instant);
std::optional<core::TimePoint> parse_time_text(std::string_view text);

// ---- the delay table ----
// 0 for n below 4, then 30, 120, 600, 3,600 and (8 or more) 86,400 seconds.
std::uint32_t lockout_delay_seconds(std::uint32_t failures);
// null below 4 failures, else the time text of now plus the delay.
std::optional<std::string> lockout_until_for(std::uint32_t failures, core::TimePoint now);

struct Remaining {
  std::uint64_t seconds = 0;
  bool locked = false;
};
// Whole milliseconds left (sub-millisecond part dropped), rounded up to seconds;
// nothing left, a past or unparseable lockout_until is (0, not locked).
Remaining lockout_remaining(const LockoutState& state, core::TimePoint now);

// ---- the file ----
// {"attempts":N,"last_attempt_at":…,"lockout_until":…}: what the MAC covers.
std::string lockout_state_json(const LockoutState& state);
std::string lockout_mac_hex(std::span<const std::uint8_t> master_key, const LockoutState& state);
// The indented file text, no line break after the closing brace.
std::string lockout_file_text(std::span<const std::uint8_t> master_key, const LockoutState& state);

struct LockoutTampered {
  std::string why;  // for diagnostics only
};
std::expected<LockoutState, LockoutTampered> load_lockout_state(std::span<const std::uint8_t> master_key);
std::expected<void, std::string> save_lockout_state(std::span<const std::uint8_t> master_key, const LockoutState& state);

}  // namespace tobrink::shell::unlock
