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
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "crypto/key_derivation.hpp"
#include "db/security_events.hpp"
#include "shell/unlock/lockout.hpp"
#include "shell/unlock/password_kdf.hpp"

namespace tobrink::shell::unlock {

// The answer to a tampered lockout or floor file: a fixed figure, no countdown.
inline constexpr std::uint64_t kTamperedLockoutSeconds = 86'400;
inline constexpr std::size_t kPasswordMaxBytes = crypto::kPasswordMaxBytes;

struct UnlockMaterial {
  std::span<const std::uint8_t> master_key;
  std::span<const std::uint8_t> install_salt;
  std::span<const std::uint8_t> stored_hash;
  // The verifier a password change wrote before its re-key and had not yet put in
  // place of stored_hash; empty when there is none. Unlock only.
  std::span<const std::uint8_t> pending_hash = {};
};

// Whether the database takes a derived key (a connection of its own to the file).
using KeyCheck = std::function<bool(std::span<const std::uint8_t> key)>;

struct AttemptOutcome {
  enum class Kind { Unlocked, Matched, WrongPassword, LockedOut, InvalidLength, InternalError };
  // With a pending verifier: the database took the key of the pending one (it
  // becomes the verifier), or of the stored one (the pending one is stale).
  enum class Pending { none, promote, discard };
  Kind kind = Kind::InternalError;
  std::optional<crypto::DatabaseKey> key;  // Unlocked: the password database key
  std::uint64_t remaining_seconds = 0;     // LockedOut
  std::string error;                       // InternalError: the cause, for the log
  Pending pending = Pending::none;         // Unlocked
};

struct AttemptResult {
  AttemptOutcome outcome;
  LockoutState state;
  std::vector<db::PendingEvent> events;  // to queue, in order
};

// The unlock window's attempt: a match derives the database key and ends Unlocked.
// With a pending verifier the password may match either one, and the match counts
// only when `opens` accepts the derived key: a password change stopped between its
// re-key and putting its verifier in place leaves the database on exactly one of
// the two passwords; the other one is refused like a wrong password. The derivations
// run at `costs`.
AttemptResult attempt_unlock(const LockoutState& state, std::string_view password, core::TimePoint now,
                             const UnlockMaterial& material, const PasswordCosts& costs, const KeyCheck& opens = {});
// The same rules for a current-password check of a password command: a match ends
// Matched without deriving a key or raising unlock_success, and the failure events
// name `source`.
AttemptResult attempt_password_check(const LockoutState& state, std::string_view password, core::TimePoint now,
                                     const UnlockMaterial& material, const PasswordCosts& costs,
                                     std::string_view source);

struct CheckedAttempt {
  std::string_view caller;  // names the log messages: "db_unlock: …"
  std::string_view target;  // log target
  UnlockMaterial material;
  // The Argon2id costs of the check and the key: the caller's environment's.
  PasswordCosts costs;
  std::string_view password;
  core::TimePoint now;
  // Set for a password command's check (see attempt_password_check).
  std::optional<std::string_view> check_source;
  // Unlock with a pending verifier: see attempt_unlock.
  KeyCheck opens = {};
};

// Steps: lockout file (tampered: LockedOut 86,400, event queued, nothing written),
// floor (the same when tampered; a higher valid floor raises the count), the attempt,
// save (failure: InternalError, no events, no floor change, key wiped), floor raised
// or cleared, events queued. Every failure is logged here.
AttemptOutcome run_checked_attempt(const CheckedAttempt& request);

}  // namespace tobrink::shell::unlock
