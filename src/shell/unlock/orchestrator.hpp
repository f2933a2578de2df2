// One checked password attempt under the lockout rules: attempt_unlock decides from
// the lockout state, the password and `now` alone (no I/O), and run_checked_attempt
// wraps it in the file work around it: the lockout file and the floor are read and
// checked, the new state saved, the floor raised or cleared, and the attempt's events
// queued. db_unlock uses it for the unlock window; password_change and
// password_remove use it for their current-password check, so those checks count
// against the same lockout.
// No locks are held here; the caller copies the key material out of boot first.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "crypto/key_derivation.hpp"
#include "db/security_events.hpp"
#include "shell/unlock/lockout.hpp"

namespace tobrink::shell::unlock {

// The answer to a tampered lockout or floor file: a fixed figure, no countdown.
inline constexpr std::uint64_t kTamperedLockoutSeconds = 86'400;
inline constexpr std::size_t kPasswordMaxBytes = crypto::kPasswordMaxBytes;

struct UnlockMaterial {
  std::span<const std::uint8_t> master_key;
  std::span<const std::uint8_t> install_salt;
  std::span<const std::uint8_t> stored_hash;
};

struct AttemptOutcome {
  enum class Kind { Unlocked, Matched, WrongPassword, LockedOut, InvalidLength, InternalError };
  Kind kind = Kind::InternalError;
  std::optional<crypto::DatabaseKey> key;  // Unlocked: the password database key
  std::uint64_t remaining_seconds = 0;     // LockedOut
  std::string error;                       // InternalError: the cause, for the log
};

struct AttemptResult {
  AttemptOutcome outcome;
  LockoutState state;
  std::vector<db::PendingEvent> events;  // to queue, in order
};

// The unlock window's attempt: a match derives the database key and ends Unlocked.
AttemptResult attempt_unlock(const LockoutState& state, std::string_view password, core::TimePoint now,
                             const UnlockMaterial& material);
// The same rules for a current-password check of a password command: a match ends
// Matched without deriving a key or raising unlock_success, and the failure events
// name `source`.
AttemptResult attempt_password_check(const LockoutState& state, std::string_view password, core::TimePoint now,
                                     const UnlockMaterial& material, std::string_view source);

struct CheckedAttempt {
  std::string_view caller;  // names the log messages: "db_unlock: …"
  std::string_view target;  // log target
  UnlockMaterial material;
  std::string_view password;
  core::TimePoint now;
  // Set for a password command's check (see attempt_password_check).
  std::optional<std::string_view> check_source;
};

// Steps: lockout file (tampered: LockedOut 86,400, event queued, nothing written),
// floor (the same when tampered; a higher valid floor raises the count), the attempt,
// save (failure: InternalError, no events, no floor change, key wiped), floor raised
// or cleared, events queued. Every failure is logged here.
AttemptOutcome run_checked_attempt(const CheckedAttempt& request);

}  // namespace tobrink::shell::unlock
