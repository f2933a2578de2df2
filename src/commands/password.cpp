// The master-password commands (password_set, password_change, password_remove) and
// the first-run setup window's commands. Each password command re-keys the open
// database (services/password), keeps the two key files of the data folder in step
// with it, updates the key material held in boot, records a security event and takes
// a backup under the new key. A new verifier is written under its pending name
// before the re-key and put in place after it; a removal deletes the verifier after
// its re-key. Start-up settles what a stop in between left (settle_password_files),
// so the data folder always holds either no password and the old key or the
// password and its key; a step that fails after the re-key puts the database back.
#include <shared_mutex>
#include <system_error>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "core/data_dir.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "crypto/key_derivation.hpp"
#include "db/security_events.hpp"
#include "services/password/rekey.hpp"
#include "services/password/verifier_files.hpp"
#include "shell/environment.hpp"
#include "shell/state.hpp"
#include "shell/unlock/orchestrator.hpp"
#include "shell/unlock/password_kdf.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
using platform::framework::App;
using platform::framework::Window;
namespace pw = services::password;

namespace {

constexpr const char* kTarget = pw::kTarget;
constexpr const char* kSetupTarget = "tobrink_lib::commands::setup";

constexpr const char* kPasswordInvalid = "password_invalid";
constexpr const char* kAlreadyConfigured = "already_configured";
constexpr const char* kNotConfigured = "not_configured";
constexpr const char* kWrongPassword = "wrong_password";
constexpr const char* kUnauthorizedCaller = "unauthorized_caller";
constexpr const char* kSetupWindowMissing = "setup_window_missing";
constexpr const char* kIntegrityFailed = "integrity_failed";

// ---- log texts ----
constexpr const char* kSetHashFailed = "password_set: hash compute failed";
constexpr const char* kSetKeyFailed = "password_set: new key derivation failed";
constexpr const char* kSetSaltWriteFailed = "password_set: failed to write install_salt sidecar";
constexpr const char* kSetHashWriteFailed = "password_set: failed to write password_hash sidecar";
constexpr const char* kSetEventFailed = "password_set: failed to record security event";
constexpr const char* kSetRollbackFailed =
    "password_set rollback rekey FAILED — the pending password_hash names the database's key; the next start puts it in place";
constexpr const char* kChangeVerifyFailed = "password_change: verify failed";
constexpr const char* kChangeKeyFailed = "password_change: new key derivation failed";
constexpr const char* kChangeHashFailed = "password_change: new hash compute failed";
constexpr const char* kChangeHashWriteFailed = "password_change: failed to write new password_hash";
constexpr const char* kChangeRolledBack =
    "password_change: rolled the DB back to the previous key after the sidecar-write failure — old password still works";
constexpr const char* kChangeRollbackFailed =
    "password_change rollback rekey FAILED — DB is on the new key with the old hash sidecar; restore from backup";
constexpr const char* kPendingDiscardFailed = "failed to remove the pending password_hash";
constexpr const char* kChangeEventFailed = "password_change: failed to record security event";
constexpr const char* kRemoveVerifyFailed = "password_remove: verify failed";
constexpr const char* kRemoveKeyFailed = "password_remove: master-only key derivation failed";
constexpr const char* kRemoveHashDeleteFailed = "password_remove: failed to remove password_hash sidecar";
constexpr const char* kRemoveRolledBack =
    "password_remove: rolled the DB back to the password key after the sidecar-removal failure — the password still works";
constexpr const char* kRemoveRollbackFailed =
    "password_remove rollback rekey FAILED — DB is on the master-only key with the hash sidecar still present; restore "
    "from backup";
constexpr const char* kRemoveEventFailed = "password_remove: failed to record security event";
constexpr const char* kSetupShowWrongWindow = "setup_show_window invoked from non-main window — rejecting";
constexpr const char* kSetupCloseWrongWindow = "setup_close_window invoked from non-setup window — rejecting";
constexpr const char* kSetupVerifyWrongWindow = "setup_verify_window_integrity invoked from non-setup window — rejecting";

// ---- arguments; each wipes its password texts when released ----
struct PasswordSetArgs {
  std::string password;
  PasswordSetArgs() = default;
  PasswordSetArgs(PasswordSetArgs&&) = default;
  PasswordSetArgs& operator=(PasswordSetArgs&&) = default;
  ~PasswordSetArgs() { crypto::drop_secret_bytes(password); }
};
struct PasswordChangeArgs {
  std::string current_password;
  std::string new_password;
  PasswordChangeArgs() = default;
  PasswordChangeArgs(PasswordChangeArgs&&) = default;
  PasswordChangeArgs& operator=(PasswordChangeArgs&&) = default;
  ~PasswordChangeArgs() {
    crypto::drop_secret_bytes(current_password);
    crypto::drop_secret_bytes(new_password);
  }
};
struct PasswordRemoveArgs {
  std::string current_password;
  PasswordRemoveArgs() = default;
  PasswordRemoveArgs(PasswordRemoveArgs&&) = default;
  PasswordRemoveArgs& operator=(PasswordRemoveArgs&&) = default;
  ~PasswordRemoveArgs() { crypto::drop_secret_bytes(current_password); }
};

constexpr auto password_set_fields = [](auto& a, auto& f) { f.required("password", a.password); };
json::Status from_json(json::Input in, PasswordSetArgs& out) {
  return json::read_fields(in, out, "PasswordSetArgs", password_set_fields);
}
constexpr auto password_change_fields = [](auto& a, auto& f) {
  f.required("currentPassword", a.current_password);
  f.required("newPassword", a.new_password);
};
json::Status from_json(json::Input in, PasswordChangeArgs& out) {
  return json::read_fields(in, out, "PasswordChangeArgs", password_change_fields);
}
constexpr auto password_remove_fields = [](auto& a, auto& f) { f.required("currentPassword", a.current_password); };
json::Status from_json(json::Input in, PasswordRemoveArgs& out) {
  return json::read_fields(in, out, "PasswordRemoveArgs", password_remove_fields);
}

// Between two of a password command's steps on disk: the environment's pause, where
// tests stop the process.
struct StepBoundary {
  const shell::Environment& env;
  void operator()() const {
    if (env.password_step) env.password_step();
  }
};

CommandResult ok_true() { return json::ObjectWriter{}.field("ok", true).done(); }

std::optional<Error> validate_new_password(std::string_view password) {
  if (password.empty() || password.size() > crypto::kPasswordMaxBytes) return code(kPasswordInvalid);
  return std::nullopt;
}

std::optional<core::SecretArray<16>> held_salt(shell::BootContext& boot) {
  std::shared_lock<std::shared_mutex> l(boot.salt_mutex);
  if (!boot.install_salt) return std::nullopt;
  return boot.install_salt->clone();
}

std::optional<core::SecretArray<32>> held_verifier(shell::BootContext& boot) {
  std::shared_lock<std::shared_mutex> l(boot.hash_mutex);
  if (!boot.password_hash) return std::nullopt;
  return boot.password_hash->clone();
}

// A pending verifier of an earlier, unfinished change names no key the database is
// on once this command's key files stand.
void discard_stale_pending() {
  if (auto d = pw::discard_pending_verifier(); !d)
    log::warn(kTarget, kPendingDiscardFailed, {{"error", d.error().message()}});
}

// ---- the current-password check, under the unlock lockout ----

// Nothing on a match, else the answer. Events the check raised are moved into the
// open database at once.
std::optional<Error> check_current_password(std::string_view command, const char* verify_failed, db::DbHandle& db,
                                            shell::BootContext& boot, const shell::Environment& env,
                                            const core::SecretArray<16>& salt, const core::SecretArray<32>& verifier,
                                            std::string_view password) {
  using Kind = shell::unlock::AttemptOutcome::Kind;
  auto outcome = shell::unlock::run_checked_attempt(shell::unlock::CheckedAttempt{
      .caller = command,
      .target = kTarget,
      .material = {boot.master_key.view(), salt.view(), verifier.view()},
      .costs = env.password_hash_params,
      .password = password,
      .now = core::now(),
      .check_source = command,
  });
  if (auto guard = db::lock_db_handle(db); guard && (**guard))
    if (auto d = db::drain_boot_events(***guard); !d)
      log::warn(kTarget, fmt::format("{}: failed to record queued security events", command),
                {{"error", d.error().message()}});
  switch (outcome.kind) {
    case Kind::Matched:
    case Kind::Unlocked: return std::nullopt;
    case Kind::WrongPassword: return code(kWrongPassword);
    case Kind::LockedOut: return Error{ErrorKind::locked_out, std::to_string(outcome.remaining_seconds)};
    // No password of that length can be set, so it is not the current one; it is
    // not counted, as it cannot be a guess.
    case Kind::InvalidLength: return code(kWrongPassword);
    case Kind::InternalError:
      if (!outcome.error.empty()) log::error(kTarget, verify_failed, {{"error", outcome.error}});
      return internal();
  }
  return internal();
}

// ---- the commands ----

CommandResult password_set(PasswordSetArgs args, db::DbHandle& db, shell::KeyHandle& keys, shell::BootContext& boot,
                           const shell::Environment& env) {
  const StepBoundary step_boundary{env};
  const auto& costs = env.password_hash_params;
  if (auto bad = validate_new_password(args.password)) return fail(*bad);
  std::optional<core::SecretArray<16>> salt = held_salt(boot);
  if (!salt) {
    const crypto::InstallSalt fresh = crypto::generate_install_salt();
    salt.emplace(std::span<const std::uint8_t, 16>(fresh));
  } else if (held_verifier(boot)) {
    return fail(code(kAlreadyConfigured));
  }
  auto verifier = shell::unlock::compute_verifier(costs, args.password, salt->view());
  if (!verifier) return fail(logged(kTarget, kSetHashFailed, verifier.error().message()));
  auto key = shell::unlock::derive_password_key(costs, boot.master_key.view(), salt->view(), args.password);
  if (!key) return fail(logged(kTarget, kSetKeyFailed, key.error().message()));
  // The verifier goes under its pending name before the re-key and into place after
  // it: start-up removes a pending verifier beside a database still on the
  // master-only key and promotes it beside one that is not (settle_password_files).
  if (auto refused = pw::rekey_refusal(db, keys.key)) return fail(*refused);
  crypto::InstallSalt salt_bytes{};
  std::copy(salt->data(), salt->data() + salt->size(), salt_bytes.begin());
  if (auto w = crypto::write_install_salt(salt_bytes); !w) return fail(logged(kTarget, kSetSaltWriteFailed, w.error().message()));
  step_boundary();
  discard_stale_pending();
  if (auto w = pw::write_pending_verifier(*verifier); !w) {
    discard_stale_pending();
    return fail(logged(kTarget, kSetHashWriteFailed, w.error().message()));
  }
  step_boundary();
  auto previous = pw::rekey(db, keys.key, *key);
  if (!previous) {
    discard_stale_pending();
    return fail(previous.error());
  }
  step_boundary();
  if (auto w = pw::write_verifier(*verifier); !w) {
    log::error(kTarget, kSetHashWriteFailed, {{"error", w.error().message()}});
    if (pw::rekey_back(db, keys.key, *previous, kSetRollbackFailed)) discard_stale_pending();
    return fail(internal());
  }
  step_boundary();
  discard_stale_pending();
  step_boundary();
  {
    std::unique_lock<std::shared_mutex> l(boot.salt_mutex);
    boot.install_salt = salt->clone();
  }
  {
    std::unique_lock<std::shared_mutex> l(boot.hash_mutex);
    boot.password_hash = verifier->clone();
  }
  if (auto e = pw::record_password_event(db, "password_set"); !e) log::warn(kTarget, kSetEventFailed, {{"error", e.error().message()}});
  step_boundary();
  pw::post_rekey_backup(db, keys.key);
  return ok_true();
}

CommandResult password_change(PasswordChangeArgs args, db::DbHandle& db, shell::KeyHandle& keys,
                              shell::BootContext& boot, const shell::Environment& env) {
  const StepBoundary step_boundary{env};
  const auto& costs = env.password_hash_params;
  if (auto bad = validate_new_password(args.new_password)) return fail(*bad);
  auto salt = held_salt(boot);
  if (!salt) return fail(code(kNotConfigured));
  auto verifier = held_verifier(boot);
  if (!verifier) return fail(code(kNotConfigured));
  if (auto refused = check_current_password("password_change", kChangeVerifyFailed, db, boot, env, *salt, *verifier,
                                            args.current_password))
    return fail(*refused);
  auto key = shell::unlock::derive_password_key(costs, boot.master_key.view(), salt->view(), args.new_password);
  if (!key) return fail(logged(kTarget, kChangeKeyFailed, key.error().message()));
  auto new_verifier = shell::unlock::compute_verifier(costs, args.new_password, salt->view());
  if (!new_verifier) return fail(logged(kTarget, kChangeHashFailed, new_verifier.error().message()));
  // The new verifier is on disk, under its pending name, before the re-key: a stop
  // after the re-key commits and before the verifier is in place still leaves the
  // new password able to open the database (unlock tries the pending verifier).
  if (auto refused = pw::rekey_refusal(db, keys.key)) return fail(*refused);
  if (auto w = pw::write_pending_verifier(*new_verifier); !w) {
    discard_stale_pending();
    return fail(logged(kTarget, kChangeHashWriteFailed, w.error().message()));
  }
  step_boundary();
  auto previous = pw::rekey(db, keys.key, *key);
  if (!previous) {
    discard_stale_pending();
    return fail(previous.error());
  }
  step_boundary();
  if (auto w = pw::write_verifier(*new_verifier); !w) {
    log::error(kTarget, kChangeHashWriteFailed, {{"error", w.error().message()}});
    // Without the undo the pending verifier is what names the database's key.
    if (pw::rekey_back(db, keys.key, *previous, kChangeRollbackFailed)) {
      log::warn(kTarget, kChangeRolledBack);
      discard_stale_pending();
    }
    return fail(internal());
  }
  step_boundary();
  discard_stale_pending();
  step_boundary();
  {
    std::unique_lock<std::shared_mutex> l(boot.hash_mutex);
    boot.password_hash = new_verifier->clone();
  }
  if (auto e = pw::record_password_event(db, "password_changed"); !e)
    log::warn(kTarget, kChangeEventFailed, {{"error", e.error().message()}});
  step_boundary();
  pw::post_rekey_backup(db, keys.key);
  return ok_true();
}

CommandResult password_remove(PasswordRemoveArgs args, db::DbHandle& db, shell::KeyHandle& keys,
                              shell::BootContext& boot, const shell::Environment& env) {
  const StepBoundary step_boundary{env};
  auto salt = held_salt(boot);
  if (!salt) return fail(code(kNotConfigured));
  auto verifier = held_verifier(boot);
  if (!verifier) return fail(code(kNotConfigured));
  if (auto refused = check_current_password("password_remove", kRemoveVerifyFailed, db, boot, env, *salt, *verifier,
                                            args.current_password))
    return fail(*refused);
  auto key = crypto::derive_master_only_key(boot.master_key.view(), salt->view());
  if (!key) return fail(logged(kTarget, kRemoveKeyFailed, key.error().message()));
  auto previous = pw::rekey(db, keys.key, *key);
  if (!previous) return fail(previous.error());
  step_boundary();
  discard_stale_pending();
  step_boundary();
  std::error_code ec;
  std::filesystem::remove(core::data_file_path(crypto::kPasswordHashFileName), ec);
  if (ec) {
    // The next start would still ask for the password and derive a key this
    // database no longer has: put the password key back.
    log::error(kTarget, kRemoveHashDeleteFailed, {{"error", ec.message()}});
    if (pw::rekey_back(db, keys.key, *previous, kRemoveRollbackFailed)) log::warn(kTarget, kRemoveRolledBack);
    return fail(internal());
  }
  step_boundary();
  {
    std::unique_lock<std::shared_mutex> l(boot.hash_mutex);
    boot.password_hash.reset();
  }
  if (auto e = pw::record_password_event(db, "password_removed"); !e)
    log::warn(kTarget, kRemoveEventFailed, {{"error", e.error().message()}});
  step_boundary();
  pw::post_rekey_backup(db, keys.key);
  return ok_true();
}

CommandResult setup_show_window(const Window& window, App& app) {
  if (window.label != "main") {
    log::warn(kSetupTarget, kSetupShowWrongWindow, {{"label", window.label}});
    return fail(code(kUnauthorizedCaller));
  }
  if (!app.window_exists("setup")) return fail(code(kSetupWindowMissing));
  // The framework's show and focus cannot fail.
  app.show_window("setup");
  app.focus_window("setup");
  return ok();
}

CommandResult setup_close_window(const Window& window, App& app) {
  if (window.label != "setup") {
    log::warn(kSetupTarget, kSetupCloseWrongWindow, {{"label", window.label}});
    return fail(code(kUnauthorizedCaller));
  }
  app.hide_window("setup");
  app.show_window("main");
  app.focus_window("main");
  return ok();
}

CommandResult setup_verify_window_integrity(const Window& window, App& app, const shell::Environment& env) {
  if (window.label != "setup") {
    log::warn(kSetupTarget, kSetupVerifyWrongWindow, {{"label", window.label}});
    return fail(code(kUnauthorizedCaller));
  }
  if (!shell::unlock::embedded_page_intact(app, env.page_checks, "setup.html")) return fail(code(kIntegrityFailed));
  return ok();
}

}  // namespace

ipc_commands password_commands() {
  ipc_commands c;
  c.push_back(make_command("password_set", RunMode::in_place, password_set, Arg<PasswordSetArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}, State<shell::KeyHandle>{"keyHandle"},
                           State<shell::BootContext>{"boot"}, State<shell::Environment>{"environment"}));
  c.push_back(make_command("password_change", RunMode::in_place, password_change, Arg<PasswordChangeArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}, State<shell::KeyHandle>{"keyHandle"},
                           State<shell::BootContext>{"boot"}, State<shell::Environment>{"environment"}));
  c.push_back(make_command("password_remove", RunMode::in_place, password_remove, Arg<PasswordRemoveArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}, State<shell::KeyHandle>{"keyHandle"},
                           State<shell::BootContext>{"boot"}, State<shell::Environment>{"environment"}));
  c.push_back(make_command("setup_show_window", RunMode::in_place, setup_show_window, CallingWindow{}, AppHandle{}));
  c.push_back(make_command("setup_close_window", RunMode::in_place, setup_close_window, CallingWindow{}, AppHandle{}));
  c.push_back(make_command("setup_verify_window_integrity", RunMode::in_place, setup_verify_window_integrity,
                           CallingWindow{}, AppHandle{}, State<shell::Environment>{"environment"}));
  return c;
}

}  // namespace tobrink::commands
