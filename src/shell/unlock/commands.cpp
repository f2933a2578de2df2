#include "shell/unlock/commands.hpp"

#include <atomic>
#include <shared_mutex>

#include "core/data_dir.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "crypto/key_derivation.hpp"
#include "db/backup.hpp"
#include "shell/floor_sync.hpp"
#include "shell/integrity/page_check.hpp"
#include "shell/unlock/floor.hpp"
#include "shell/unlock/orchestrator.hpp"
#include "shell/unlock/pending_queue.hpp"

namespace tobrink::shell::unlock {

namespace {

constexpr const char* kUnlockLabel = "unlock";
constexpr const char* kMainLabel = "main";
constexpr const char* kUnlockPage = "unlock.html";
constexpr const char* kSetupPage = "setup.html";

constexpr const char* kWrongWindow = "db_unlock invoked from non-unlock window — rejecting";
constexpr const char* kPayloadCap = "db_unlock: password payload exceeds hard byte cap";
constexpr const char* kSaltMissing = "db_unlock: install salt sidecar missing (surfacing as internal_error)";
constexpr const char* kSaltQueueFailed = "db_unlock: FAILED to queue install_salt missing audit event";
constexpr const char* kHashMissing = "db_unlock: password hash sidecar missing (surfacing as internal_error)";
constexpr const char* kHashQueueFailed = "db_unlock: FAILED to queue password_hash missing audit event";
constexpr const char* kCheckFailed = "db_unlock: password check failed";
constexpr const char* kDbFile = "tobrink.db";
constexpr const char* kMasterOnlyFallback =
    "db_unlock: database is on the master-only key after an unfinished password change — opening with it";
constexpr const char* kSessionPoisoned = "db_unlock: session mutex poisoned";
constexpr const char* kQuitWrongWindow = "db_unlock_quit invoked from non-unlock window — ignoring";
constexpr const char* kQuitQueueFailed = "db_unlock_quit: failed to queue quit event";
constexpr const char* kVerifyWrongWindow = "verify_unlock_window_integrity invoked from non-unlock window — rejecting";
constexpr PageChecks kIntegrityChecks{&integrity::verify_unlock_page, &integrity::verify_setup_page};
std::atomic<PageCheck> g_unlock_check{kIntegrityChecks.unlock_page};
std::atomic<PageCheck> g_setup_check{kIntegrityChecks.setup_page};

UnlockResult refused(std::string reason) { return UnlockResult{false, std::move(reason), std::nullopt}; }

// Wipes the password text on every way out of db_unlock.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { crypto::drop_secret_bytes(text); }
};

UnlockResult sidecar_missing(const char* message, const char* missing, const char* queue_failed, core::TimePoint now) {
  log::error(kCommandsTarget, message);
  auto meta = json::ObjectWriter{}.field("missing", missing).done();
  if (auto q = queue_pending_event(pending_event("unlock_sidecar_missing", std::move(meta), now)); !q)
    log::error(kCommandsTarget, queue_failed, {{"error", q.error()}});
  return refused("internal_error");
}

}  // namespace

json::Value respond_unlock_result(const UnlockResult& r) {
  json::ObjectWriter out;
  out.field("ok", r.ok).field("reason", r.reason).field_if_present("remainingSeconds", r.remaining_seconds);
  return out.done();
}

void install_unlock_hooks() { set_floor_sync(&sync_floor_at_db_open); }

namespace for_testing {
void set_page_checks(std::optional<PageChecks> checks) {
  const PageChecks c = checks.value_or(kIntegrityChecks);
  g_unlock_check.store(c.unlock_page);
  g_setup_check.store(c.setup_page);
}
}  // namespace for_testing

bool embedded_page_intact(const platform::framework::App& app, std::string_view page_name) {
  const PageCheck check = page_name == kUnlockPage ? g_unlock_check.load()
                          : page_name == kSetupPage ? g_setup_check.load()
                                                    : nullptr;
  auto asset = app.asset(page_name);
  if (!asset || !check) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(asset->body.data()), asset->body.size());
  return check(bytes).has_value();
}

UnlockResult db_unlock(const platform::framework::Window& window, platform::framework::App& app, BootContext& boot,
                       UnlockSession& session, std::string password) {
  WipeOnExit wipe{password};
  if (window.label != kUnlockLabel) {
    log::warn(kCommandsTarget, kWrongWindow, {{"label", window.label}});
    return refused("invalid_payload");
  }
  if (password.size() > kPasswordPayloadCap) {
    log::warn(kCommandsTarget, kPayloadCap, {{"bytes", password.size()}});
    return refused("invalid_length");
  }
  const core::TimePoint now = core::now();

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
  if (!salt) return sidecar_missing(kSaltMissing, "install_salt", kSaltQueueFailed, now);
  if (!hash) return sidecar_missing(kHashMissing, "password_hash", kHashQueueFailed, now);

  AttemptOutcome outcome = run_checked_attempt(CheckedAttempt{
      .caller = "db_unlock",
      .target = kCommandsTarget,
      .material = {boot.master_key.view(), salt->view(), hash->view()},
      .password = password,
      .now = now,
      .check_source = std::nullopt,
  });
  using Kind = AttemptOutcome::Kind;
  switch (outcome.kind) {
    case Kind::WrongPassword: return refused("wrong_password");
    case Kind::LockedOut: return UnlockResult{false, "locked_out", outcome.remaining_seconds};
    case Kind::InvalidLength: return refused("invalid_length");
    case Kind::InternalError:
    case Kind::Matched:
      if (!outcome.error.empty()) log::error(kCommandsTarget, kCheckFailed, {{"error", outcome.error}});
      return refused("internal_error");
    case Kind::Unlocked: break;
  }
  // A password change stopped between its key files and its re-key leaves the
  // database on the master-only key while a verifier is on disk; the password has
  // been checked, so that key is the one to open with.
  const auto db_path = core::data_file_path(kDbFile);
  std::error_code ec;
  if (std::filesystem::exists(db_path, ec) &&
      !db::verify_snapshot_key(db_path, std::span<const unsigned char>(outcome.key->view()))) {
    auto master_only = crypto::derive_master_only_key(boot.master_key.view(), salt->view());
    if (master_only && db::verify_snapshot_key(db_path, std::span<const unsigned char>(master_only->view()))) {
      log::warn(kCommandsTarget, kMasterOnlyFallback);
      outcome.key = std::move(*master_only);
    }
  }
  {
    auto held = session.key.lock();
    if (!held) {
      log::error(kCommandsTarget, kSessionPoisoned);
      return refused("internal_error");  // the outcome's key wipes itself
    }
    **held = core::SecretBytes(outcome.key->view());
  }
  outcome.key.reset();
  app.hide_window(kUnlockLabel);
  app.show_window(kMainLabel);
  app.focus_window(kMainLabel);
  return UnlockResult{true, std::nullopt, std::nullopt};
}

void db_unlock_quit(const platform::framework::Window& window, platform::framework::App& app) {
  if (window.label != kUnlockLabel) {
    log::warn(kCommandsTarget, kQuitWrongWindow, {{"label", window.label}});
    return;
  }
  auto meta = json::ObjectWriter{}.field("reason", "user_quit_before_open").done();
  if (auto q = queue_pending_event(pending_event("unlock_failure", std::move(meta), core::now())); !q)
    log::warn(kCommandsTarget, kQuitQueueFailed, {{"error", q.error()}});
  app.request_exit(0);
}

ipc::CommandResult verify_unlock_window_integrity(const platform::framework::Window& window,
                                                  platform::framework::App& app) {
  if (window.label != kUnlockLabel) {
    log::warn(kCommandsTarget, kVerifyWrongWindow, {{"label", window.label}});
    return ipc::err("unauthorized_caller");
  }
  if (!embedded_page_intact(app, kUnlockPage)) return ipc::err("integrity_failed");
  return ipc::ok();
}

}  // namespace tobrink::shell::unlock
