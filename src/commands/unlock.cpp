// The unlock window's commands. The lockout, the floor and the password derivations
// they run on are the shell's (shell/unlock/).
#include "commands/unlock.hpp"

#include <shared_mutex>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/data_dir.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "crypto/key_derivation.hpp"
#include "db/backup.hpp"
#include "services/password/verifier_files.hpp"
#include "shell/environment.hpp"
#include "shell/state.hpp"
#include "shell/unlock/orchestrator.hpp"
#include "shell/unlock/pending_queue.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
using namespace unlock;
using platform::framework::App;
using platform::framework::Window;
namespace su = shell::unlock;

namespace {

// The label of the one window whose calls the three commands below accept. db_unlock also uses it
// to hide that window after a successful unlock.
constexpr const char* kUnlockLabel = "unlock";
constexpr const char* kMainLabel = "main";
constexpr const char* kUnlockPage = "unlock.html";
constexpr const char* kDbFile = "tobrink.db";

constexpr const char* kWrongWindow = "db_unlock invoked from non-unlock window — rejecting";
constexpr const char* kPayloadCap = "db_unlock: password payload exceeds hard byte cap";
constexpr const char* kSaltMissing = "db_unlock: install salt sidecar missing (surfacing as internal_error)";
constexpr const char* kSaltQueueFailed = "db_unlock: FAILED to queue install_salt missing audit event";
constexpr const char* kHashMissing = "db_unlock: password hash sidecar missing (surfacing as internal_error)";
constexpr const char* kHashQueueFailed = "db_unlock: FAILED to queue password_hash missing audit event";
constexpr const char* kCheckFailed = "db_unlock: password check failed";
constexpr const char* kMasterOnlyFallback =
    "db_unlock: database is on the master-only key after an unfinished password change — opening with it";
constexpr const char* kSessionPoisoned = "db_unlock: session mutex poisoned";
constexpr const char* kPendingPromoted =
    "db_unlock: database is on the new password of an unfinished password change — its verifier is now the stored one";
constexpr const char* kPendingPromoteFailed = "db_unlock: failed to put the pending password_hash in place";
constexpr const char* kPendingDiscardFailed = "db_unlock: failed to remove the stale pending password_hash";
constexpr const char* kQuitWrongWindow = "db_unlock_quit invoked from non-unlock window — ignoring";
constexpr const char* kQuitQueueFailed = "db_unlock_quit: failed to queue quit event";
constexpr const char* kVerifyWrongWindow = "verify_unlock_window_integrity invoked from non-unlock window — rejecting";
// Unlike the log texts above, this code and the next are sent to the page, by
// verify_unlock_window_integrity.
constexpr const char* kUnauthorizedCaller = "unauthorized_caller";
constexpr const char* kIntegrityFailed = "integrity_failed";

// The reply of db_unlock: a refusal is a value, not an error.
struct UnlockResult {
  bool ok = false;
  std::optional<std::string> reason;               // null on success
  std::optional<std::uint64_t> remaining_seconds;  // only with "locked_out"
};

// "reason" is written in every reply, while "remainingSeconds" is left out when there is none. A
// lockout with 30 seconds to go gives ok false, reason "locked_out" and remainingSeconds 30.
json::Value to_json(const UnlockResult& r) {
  json::ObjectWriter out;
  out.field("ok", r.ok).field("reason", r.reason).field_if_present("remainingSeconds", r.remaining_seconds);
  return out.done();
}

UnlockResult refused(std::string reason) { return UnlockResult{false, std::move(reason), std::nullopt}; }
UnlockResult refused(const Error& e) { return refused(to_ipc(e)); }

// Wipes the password text on every way out of db_unlock.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { crypto::drop_secret_bytes(text); }
};

// Logs the missing file, queues an audit event naming it and builds the refusal. A failure to
// queue is logged and does not change the reply. The page sees the general internal error, so the
// log and the event are where the cause can be found.
UnlockResult sidecar_missing(const char* message, const char* missing, const char* queue_failed, core::TimePoint now) {
  log::error(kCommandsTarget, message);
  auto meta = json::ObjectWriter{}.field("missing", missing).done();
  if (auto q = su::queue_pending_event(su::pending_event("unlock_sidecar_missing", std::move(meta), now)); !q)
    log::error(kCommandsTarget, queue_failed, {{"error", q.error()}});
  return refused(internal());
}

// After an unlock that met a pending verifier: the one the database is on stays.
void settle_pending(su::AttemptOutcome::Pending what, const std::optional<crypto::PasswordVerifier>& pending,
                    shell::BootContext& boot) {
  namespace pw = services::password;
  // Promotion needs the verifier itself. If none was read, this falls through to the branch below,
  // which returns without touching a file.
  if (what == su::AttemptOutcome::Pending::promote && pending) {
    log::warn(kCommandsTarget, kPendingPromoted);
    {
      // The lock covers the change in memory and is released before the file is written, so
      // readers of the hash do not wait for the disk.
      std::unique_lock<std::shared_mutex> l(boot.hash_mutex);
      boot.password_hash = pending->clone();
    }
    // Until the file is written the next start settles it again the same way.
    if (auto w = pw::write_verifier(*pending); !w) {
      log::error(kCommandsTarget, kPendingPromoteFailed, {{"error", w.error().message()}});
      // Leaves the pending file in place, because it is still the only stored form of the new
      // verifier. After a successful write the code goes on and removes it.
      return;
    }
  } else if (what != su::AttemptOutcome::Pending::discard) {
    return;
  }
  if (auto d = pw::discard_pending_verifier(); !d)
    log::warn(kCommandsTarget, kPendingDiscardFailed, {{"error", d.error().message()}});
}

// The order is fixed: cheap refusals first, then copies of the salt and hash, the checked attempt,
// the settling of an unfinished password change, the choice of the key, the session and last the
// windows. A step that refuses returns at once, so the main window is not shown before the session
// holds a key.
UnlockResult db_unlock(const Window& window, App& app, shell::BootContext& boot, shell::UnlockSession& session,
                       const shell::Environment& env, std::string password) {
  // Must stay the first statement, so that the refusals right below wipe the password too.
  WipeOnExit wipe{password};
  if (window.label != kUnlockLabel) {
    log::warn(kCommandsTarget, kWrongWindow, {{"label", window.label}});
    return refused("invalid_payload");
  }
  // Checked before any key derivation, so an oversized text costs no such work. The size counts
  // bytes, not characters: an "é" in UTF-8 counts as two. A password of exactly the cap passes,
  // and the log gets its size alone.
  if (password.size() > kPasswordPayloadCap) {
    log::warn(kCommandsTarget, kPayloadCap, {{"bytes", password.size()}});
    return refused(code(ErrorKind::invalid_length));
  }
  // Taken once, so the attempt and a possible missing-file event carry the same time.
  const core::TimePoint now = core::now();

  // The salt and the hash are cloned under short shared locks and used without them. The slow
  // derivation therefore blocks no writer, and settle_pending can later take hash_mutex
  // exclusively on this same thread, which would not work with the shared lock still held.
  std::optional<core::SecretArray<16>> salt;
  {
    std::shared_lock<std::shared_mutex> l(boot.salt_mutex);
    if (boot.install_salt) salt = boot.install_salt->clone();
  }
  std::optional<core::SecretArray<32>> hash;
  {
    std::shared_lock<std::shared_mutex> l(boot.hash_mutex);
    if (boot.password_hash) hash = boot.password_hash->clone();
  }
  // The salt is reported first. If both are missing, just the salt's event is queued.
  if (!salt) return sidecar_missing(kSaltMissing, "install_salt", kSaltQueueFailed, now);
  if (!hash) return sidecar_missing(kHashMissing, "password_hash", kHashQueueFailed, now);

  const auto db_path = core::data_file_path(kDbFile);
  // Usually empty; a value means that a password change was begun and not finished. It must live
  // until settle_pending has run, because the attempt below gets a mere view of it.
  const std::optional<crypto::PasswordVerifier> pending = services::password::read_pending_verifier();
  su::AttemptOutcome outcome = su::run_checked_attempt(su::CheckedAttempt{
      .caller = "db_unlock",
      .target = kCommandsTarget,
      .material = {boot.master_key.view(), salt->view(), hash->view(),
                   pending ? pending->view() : std::span<const std::uint8_t>{}},
      .costs = env.password_hash_params,
      .password = password,
      .now = now,
      .check_source = std::nullopt,
      .opens = [&](std::span<const std::uint8_t> key) {
        // Answers whether a key fits the database. While there is no database file there is
        // nothing to test against, so any key counts as fitting.
        std::error_code ec;
        return !std::filesystem::exists(db_path, ec) ||
               db::verify_snapshot_key(db_path, std::span<const unsigned char>(key)).has_value();
      },
  });
  using Kind = su::AttemptOutcome::Kind;
  switch (outcome.kind) {
    case Kind::WrongPassword: return refused(code(ErrorKind::wrong_password));
    // Built by hand because refused() cannot carry the remaining seconds.
    case Kind::LockedOut: return UnlockResult{false, "locked_out", outcome.remaining_seconds};
    case Kind::InvalidLength: return refused(code(ErrorKind::invalid_length));
    case Kind::InternalError:
    // Only Unlocked leads on to the session. Matched is answered like an internal error, and the
    // log line is written just when the attempt left an error text.
    case Kind::Matched:
      if (!outcome.error.empty()) log::error(kCommandsTarget, kCheckFailed, {{"error", outcome.error}});
      return refused(internal());
    case Kind::Unlocked: break;
  }
  settle_pending(outcome.pending, pending, boot);
  // A password set stopped between its key files and its re-key leaves the
  // database on the master-only key while a verifier is on disk; the password has
  // been checked, so that key is the one to open with.
  std::error_code ec;
  if (std::filesystem::exists(db_path, ec) &&
      !db::verify_snapshot_key(db_path, std::span<const unsigned char>(outcome.key->view()))) {
    auto master_only = crypto::derive_master_only_key(boot.master_key.view(), salt->view());
    // The other key replaces the derived one only after it has been shown to open the file, so a
    // failed derivation or a key that does not fit leaves `outcome.key` as it was.
    if (master_only && db::verify_snapshot_key(db_path, std::span<const unsigned char>(master_only->view()))) {
      log::warn(kCommandsTarget, kMasterOnlyFallback);
      outcome.key = std::move(*master_only);
    }
  }
  {
    // The block keeps the session's lock to the one assignment and releases it before the windows
    // are changed.
    auto held = session.key.lock();
    if (!held) {
      log::error(kCommandsTarget, kSessionPoisoned);
      return refused(internal());  // the outcome's key wipes itself
    }
    **held = core::SecretBytes(outcome.key->view());
  }
  // Dropped as soon as the session holds the key, so this second holder does not stay around
  // during the window changes.
  outcome.key.reset();
  app.hide_window(kUnlockLabel);
  app.show_window(kMainLabel);
  app.focus_window(kMainLabel);
  return UnlockResult{true, std::nullopt, std::nullopt};
}

void db_unlock_quit(const Window& window, App& app) {
  if (window.label != kUnlockLabel) {
    log::warn(kCommandsTarget, kQuitWrongWindow, {{"label", window.label}});
    return;
  }
  // The event is queued before the exit is requested, as it might otherwise be lost with the
  // process. A failure to queue is logged and does not keep the user from quitting.
  auto meta = json::ObjectWriter{}.field("reason", "user_quit_before_open").done();
  if (auto q = su::queue_pending_event(su::pending_event("unlock_failure", std::move(meta), core::now())); !q)
    log::warn(kCommandsTarget, kQuitQueueFailed, {{"error", q.error()}});
  app.request_exit(0);
}

// Its refusals are errors, while those of db_unlock are values. The caller is checked first, so
// another window learns nothing about the state of the page.
CommandResult verify_unlock_window_integrity(const Window& window, App& app, const shell::Environment& env) {
  if (window.label != kUnlockLabel) {
    log::warn(kCommandsTarget, kVerifyWrongWindow, {{"label", window.label}});
    return fail(code(kUnauthorizedCaller));
  }
  if (!su::embedded_page_intact(app, env.page_checks, kUnlockPage)) return fail(code(kIntegrityFailed));
  return ok();
}

}  // namespace

ipc_commands unlock_commands() {
  ipc_commands c;
  c.push_back(make_command(
      "db_unlock", RunMode::dispatcher,
      [](const Window& window, App& app, shell::BootContext& boot, shell::UnlockSession& session,
         const shell::Environment& env, std::string password) -> CommandResult {
        // Wraps the result as a successful reply even when the unlock was refused, so the page has
        // to look at "ok" and cannot rely on the absence of an error.
        return to_json(db_unlock(window, app, boot, session, env, std::move(password)));
      },
      CallingWindow{}, AppHandle{}, State<shell::BootContext>{"boot"}, State<shell::UnlockSession>{"session"},
      State<shell::Environment>{"environment"}, Arg<std::string>{"password"}));
  c.push_back(make_command(
      "db_unlock_quit", RunMode::dispatcher,
      [](const Window& window, App& app) -> CommandResult {
        db_unlock_quit(window, app);
        // Also reached when the call came from another window and was ignored; that refusal shows
        // in the log alone.
        return ok();
      },
      CallingWindow{}, AppHandle{}));
  // Registered without a wrapper, since the function already returns a CommandResult.
  c.push_back(make_command("verify_unlock_window_integrity", RunMode::dispatcher, verify_unlock_window_integrity,
                           CallingWindow{}, AppHandle{}, State<shell::Environment>{"environment"}));
  return c;
}

}  // namespace tobrink::commands
