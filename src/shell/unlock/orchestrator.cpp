/*
 * Takes a password attempt through load, decide, save and report. run_checked_attempt merges the
 * lockout file and the floor into one state and passes it to attempt() through one of the two
 * public wrappers. attempt() does no file work itself: it edits a copy of the state and returns it
 * with the outcome and the events. The new state must be saved before the floor is touched, the
 * events are queued or a key is handed out, so an unsaved attempt has no visible result but
 * InternalError.
 */
#include "shell/unlock/orchestrator.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/log.hpp"
#include "shell/unlock/floor.hpp"
#include "shell/unlock/password_kdf.hpp"
#include "shell/unlock/pending_queue.hpp"

namespace tobrink::shell::unlock {

namespace {

// Log texts after "<caller>: ".
constexpr const char* kLockoutTampered = "lockout file tampered — refusing with max backoff";
constexpr const char* kLockoutTamperQueueFailed =
    "FAILED to queue unlock_lockout_tampered audit event — audit trail will not capture this tamper detection. "
    "Investigate boot_events queue health.";
constexpr const char* kFloorTampered = "lockout floor tampered — refusing with max backoff";
constexpr const char* kFloorTamperQueueFailed = "FAILED to queue floor-tamper audit event";
constexpr const char* kSaveFailed = "failed to persist lockout state";
constexpr const char* kFloorUpdateFailed = "failed to update lockout floor";
constexpr const char* kQueueFailed = "failed to queue boot event";

using Kind = AttemptOutcome::Kind;

AttemptOutcome outcome(Kind kind) { return AttemptOutcome{kind, std::nullopt, 0, {}, AttemptOutcome::Pending::none}; }

AttemptResult attempt(const LockoutState& before, std::string_view password, core::TimePoint now,
                      const UnlockMaterial& m, const PasswordCosts& costs,
                      const std::optional<std::string_view>& check_source, const KeyCheck& opens) {
  // Starting as InternalError lets the derivation failures below return after setting just the
  // error text. They leave the count as it was.
  AttemptResult r{outcome(Kind::InternalError), before, {}};
  // Tested before the password is looked at, so an attempt during a lockout runs no derivation,
  // adds nothing to the count and does not extend the wait.
  if (auto left = lockout_remaining(before, now); left.locked) {
    r.outcome = outcome(Kind::LockedOut);
    r.outcome.remaining_seconds = left.seconds;
    return r;
  }
  // A password of impossible length is turned away without counting as a failure.
  if (password.empty() || password.size() > kPasswordMaxBytes) {
    r.outcome = outcome(Kind::InvalidLength);
    return r;
  }
  LockoutState& s = r.state;
  // A lockout_until that is still set here has run out or does not parse, so its end is recorded
  // once and the field cleared. The count stays, which makes the delays climb: after 4 failures
  // and their 30 seconds, a fifth wrong password gives 120.
  if (s.lockout_until) {
    r.events.push_back(pending_event("unlock_lockout_end", json::ObjectWriter{}.field("attempts", s.attempts).done(), now));
    s.lockout_until.reset();
  }
  auto matched = verify_password(costs, password, m.stored_hash, m.install_salt);
  if (!matched) {
    r.outcome.error = matched.error().message();
    return r;
  }
  // A password command's check ignores the pending verifier and goes by stored_hash alone.
  const bool with_pending = !check_source && !m.pending_hash.empty();
  bool via_pending = false;
  // The pending verifier is tried just when the stored one does not match, so a password that fits
  // both counts as the stored one and ends in discard, not promote.
  if (!*matched && with_pending) {
    auto pending = verify_password(costs, password, m.pending_hash, m.install_salt);
    if (!pending) {
      r.outcome.error = pending.error().message();
      return r;
    }
    via_pending = *pending;
  }
  std::optional<crypto::DatabaseKey> key;
  if ((*matched || via_pending) && !check_source) {
    auto derived = derive_password_key(costs, m.master_key, m.install_salt, password);
    if (!derived) {
      r.outcome.error = derived.error().message();
      return r;
    }
    key = std::move(*derived);
  }
  // The verifier whose key the database does not take names a password it is not on.
  const bool refused = !(*matched || via_pending) || (with_pending && opens && !opens(key->view()));
  // The order of the tests protects key->view(): opens runs only after a match, and with_pending
  // rules out check_source, the case in which a match derives no key.
  if (refused) {
    // The count stops at the maximum, since wrapping to 0 would also bring the delay back to 0.
    if (s.attempts < UINT32_MAX) ++s.attempts;
    s.last_attempt_at = time_text(now);
    // Uses the raised count, so the failure that reaches a delay already answers LockedOut: going
    // from 3 to 4 sets now plus 30 seconds and returns 30 remaining, while going from 2 to 3 sets
    // no time and returns WrongPassword.
    s.lockout_until = lockout_until_for(s.attempts, now);
    const Remaining left = lockout_remaining(s, now);
    json::ObjectWriter meta;
    meta.field("attempts", s.attempts).field("now_locked", left.locked);
    if (check_source) meta.field("source", *check_source);
    r.events.push_back(pending_event("unlock_failure", meta.done(), now));
    if (left.locked) {
      json::ObjectWriter begin;
      begin.field("attempts", s.attempts).field("lockout_seconds", left.seconds);
      if (check_source) begin.field("source", *check_source);
      r.events.push_back(pending_event("unlock_lockout_begin", begin.done(), now));
      r.outcome = outcome(Kind::LockedOut);
      r.outcome.remaining_seconds = left.seconds;
    } else {
      r.outcome = outcome(Kind::WrongPassword);
    }
    return r;
  }
  // A matching check resets the same state the unlock window uses, so it also forgives failures
  // made there.
  if (check_source) {
    r.state = LockoutState{};
    r.outcome = outcome(Kind::Matched);
    return r;
  }
  r.events.push_back(pending_event("unlock_success", json::ObjectWriter{}.field("source", "unlock-window").done(), now));
  r.state = LockoutState{};
  r.outcome = outcome(Kind::Unlocked);
  r.outcome.key = std::move(key);
  if (with_pending) r.outcome.pending = via_pending ? AttemptOutcome::Pending::promote : AttemptOutcome::Pending::discard;
  return r;
}

std::string said(std::string_view caller, std::string_view text) { return fmt::format("{}: {}", caller, text); }

AttemptOutcome refuse_tampered() {
  AttemptOutcome o = outcome(Kind::LockedOut);
  o.remaining_seconds = kTamperedLockoutSeconds;
  return o;
}

}  // namespace

AttemptResult attempt_unlock(const LockoutState& state, std::string_view password, core::TimePoint now,
                             const UnlockMaterial& material, const PasswordCosts& costs, const KeyCheck& opens) {
  return attempt(state, password, now, material, costs, std::nullopt, opens);
}

AttemptResult attempt_password_check(const LockoutState& state, std::string_view password, core::TimePoint now,
                                     const UnlockMaterial& material, const PasswordCosts& costs,
                                     std::string_view source) {
  return attempt(state, password, now, material, costs, source, {});
}

AttemptOutcome run_checked_attempt(const CheckedAttempt& q) {
  const auto master = q.material.master_key;
  // A tampered file is left as it is, so later attempts get the same refusal while it stays that
  // way.
  auto loaded = load_lockout_state(master);
  if (!loaded) {
    log::error(q.target, said(q.caller, kLockoutTampered));
    if (auto e = queue_pending_event(pending_event("unlock_lockout_tampered", std::nullopt, q.now)); !e)
      log::error(q.target, said(q.caller, kLockoutTamperQueueFailed), {{"error", e.error()}});
    return refuse_tampered();
  }
  LockoutState state = std::move(*loaded);

  const FloorRead floor = read_floor(master);
  if (floor.kind == FloorRead::Kind::Tampered) {
    log::error(q.target, said(q.caller, kFloorTampered));
    auto meta = json::ObjectWriter{}.field("source", "floor").done();
    if (auto e = queue_pending_event(pending_event("unlock_lockout_tampered", std::move(meta), q.now)); !e)
      log::error(q.target, said(q.caller, kFloorTamperQueueFailed), {{"error", e.error()}});
    return refuse_tampered();
  }
  if (floor.kind == FloorRead::Kind::Valid && floor.floor > state.attempts) {
    // The lockout file was deleted or rolled back: the floor's count stands.
    state.attempts = floor.floor;
    // Below 4 the delay is 0, so just the count is taken over. With a missing lockout file and a
    // floor of 6, attempts goes from 0 to 6 and the lockout ends 600 seconds from now. That state
    // is saved below, so the next attempt finds the count level with the floor and the countdown
    // runs on instead of starting again.
    if (floor.floor >= 4) {
      const auto due = q.now + std::chrono::seconds(lockout_delay_seconds(floor.floor));
      const auto stored = state.lockout_until ? parse_time_text(*state.lockout_until) : std::nullopt;
      // A stored time later than the computed one is kept; the floor can lengthen a lockout but
      // not shorten it.
      if (!stored || *stored < due) state.lockout_until = time_text(due);
    }
  }

  AttemptResult r = q.check_source
                        ? attempt_password_check(state, q.password, q.now, q.material, q.costs, *q.check_source)
                        : attempt_unlock(state, q.password, q.now, q.material, q.costs, q.opens);

  // Saved for refusals as well as matches. Even a correct password is turned away when the reset
  // state cannot be written.
  if (auto saved = save_lockout_state(master, r.state); !saved) {
    log::error(q.target, said(q.caller, kSaveFailed), {{"error", saved.error()}});
    return outcome(Kind::InternalError);  // r's key wipes itself here
  }
  // The floor has to go after a success: the count just saved is 0, and a floor left above it
  // would bring the old count back at the next attempt. A failed raise is just logged, because the
  // lockout file already holds the count.
  if (r.outcome.kind == Kind::Unlocked || r.outcome.kind == Kind::Matched) {
    clear_floor();
  } else if (auto raised = raise_floor(master, r.state.attempts); !raised) {
    log::warn(q.target, said(q.caller, kFloorUpdateFailed), {{"error", raised.error()}});
  }
  for (const auto& e : r.events)
    if (auto queued = queue_pending_event(e); !queued) log::warn(q.target, said(q.caller, kQueueFailed), {{"error", queued.error()}});
  return std::move(r.outcome);
}

}  // namespace tobrink::shell::unlock
