#include "shell/boot.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/data_dir.hpp"
#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "crypto/key_derivation.hpp"
#include "keys/legacy_key.hpp"
#include "keys/master_key.hpp"
#include "platform/dialog.hpp"
#include "services/ai/model_policy.hpp"
#include "services/notifications/toasts.hpp"
#include "shell/calendar_refresh.hpp"
#include "shell/crash_upload/crash_upload.hpp"
#include "shell/integrity/page_check.hpp"
#include "shell/state.hpp"
#include "shell/twin_hook.hpp"
#include "shell/unlock/floor.hpp"
#include "shell/webhook_poller.hpp"

namespace tobrink::shell {

namespace fs = std::filesystem;

namespace {

template <std::size_t N>
std::expected<std::optional<core::SecretArray<N>>, SidecarError> read_sidecar(std::string_view name,
                                                                               SidecarError::Kind corrupt,
                                                                               SidecarError::Kind unreadable) {
  const fs::path path = core::data_file_path(name);
  std::error_code ec;
  (void)fs::status(path, ec);
  if (ec) return std::optional<core::SecretArray<N>>{};  // absent
  auto bytes = crypto::read_whole_file(path);
  if (!bytes) return std::unexpected(SidecarError{unreadable, bytes.error().message()});
  if (bytes->size() != N) return std::unexpected(SidecarError{corrupt, std::to_string(bytes->size())});
  return core::SecretArray<N>::from_span(bytes->view());
}

}  // namespace

std::string SidecarError::message() const {
  switch (kind) {
    case Kind::InstallSaltCorrupt:
      return "install salt sidecar is corrupt (got " + detail +
             " bytes, expected 16) — restore from backup or run wipe_all_data and reconfigure";
    case Kind::PasswordHashCorrupt:
      return "password hash sidecar is corrupt (got " + detail +
             " bytes, expected 32) — restore from backup or run wipe_all_data and reconfigure";
    case Kind::InstallSaltUnreadable: return "failed to read install salt sidecar: " + detail;
    case Kind::PasswordHashUnreadable: return "failed to read password hash sidecar: " + detail;
  }
  return detail;
}

std::expected<UnlockSidecars, SidecarError> read_unlock_sidecars() {
  UnlockSidecars out;
  auto salt = read_sidecar<16>(crypto::kInstallSaltFileName, SidecarError::Kind::InstallSaltCorrupt,
                               SidecarError::Kind::InstallSaltUnreadable);
  if (!salt) return std::unexpected(salt.error());
  out.install_salt = std::move(*salt);
  auto hash = read_sidecar<32>(crypto::kPasswordHashFileName, SidecarError::Kind::PasswordHashCorrupt,
                               SidecarError::Kind::PasswordHashUnreadable);
  if (!hash) return std::unexpected(hash.error());
  out.password_hash = std::move(*hash);
  return out;
}

std::string key_load_message(std::string_view crypto_error_text) {
  return "Tobrink couldn't load its encryption key from\n" + (core::data_dir() / "master.key.enc").string() +
         "\n\nThe key file may be damaged, or it may belong to a different Windows user account.\n\nError: " +
         std::string(crypto_error_text) + "\n\nIf this keeps happening, restore the folder from a backup.";
}

std::string sidecar_message(std::string_view sidecar_error_text) {
  return "Tobrink's database-unlock files are damaged and the app is refusing to start rather than risk locking you "
         "out of your data.\n\nError: " +
         std::string(sidecar_error_text) + "\n\nRestore your Tobrink data folder from a backup to recover.";
}

std::string older_data_message() {
  return "Tobrink found data from an older version of Tobrink and couldn't convert it automatically.\n\nTo start fresh "
         "while keeping the old data: rename the folder\n" +
         core::data_dir().string() +
         "\n(for example to \"Tobrink-old\"), then launch Tobrink again.\n\nYour previous data stays in the renamed folder.";
}

void fatal_boot_error(const std::string& message) {
  log::error(kBootTarget, "fatal boot error — exiting", {{"detail", message}});
  platform::show_error_dialog("Tobrink can't start", message);
  std::_Exit(1);
}

void boot_setup(platform::framework::App& app, std::future<integrity::StartupPages> early_page_check,
                MasterKeyLoad early_master_key) {
  if (auto policy = ai::check_model_policy(ai::kDefaultModel); !policy) throw ProgrammingError(policy.error().detail);

  auto loaded = early_master_key.valid() ? early_master_key.get() : crypto::load_or_create();
  if (!loaded) {
    if (!crypto::is_older_build_key_file()) fatal_boot_error(key_load_message(loaded.error().message()));
    auto converted = crypto::migrate_older_build_key();
    if (!converted) {
      log::error(kBootTarget, "older build's master key could not be converted", {{"error", converted.error().message()}});
      fatal_boot_error(older_data_message());
    }
    log::info(kBootTarget, "master key of the older build converted at start-up");
    loaded = std::move(converted);
  }
  log::info(kBootTarget, "master key loaded", {{"status", loaded->plaintext_fallback ? "plaintext-fallback" : "safeStorage"}});

  auto sidecars = read_unlock_sidecars();
  if (!sidecars) {
    log::error(kBootTarget, "sidecar read failed — refusing to boot", {{"error", sidecars.error().message()}});
    fatal_boot_error(sidecar_message(sidecars.error().message()));
  }
  const bool has_salt = sidecars->install_salt.has_value();
  const bool has_hash = sidecars->password_hash.has_value();
  const bool configured_for_unlock = has_salt && has_hash;
  log::info(kBootTarget, "boot context loaded",
            {{"configured_for_unlock", configured_for_unlock}, {"has_install_salt", has_salt}, {"has_stored_hash", has_hash}});

  auto boot = std::make_shared<BootContext>();
  boot->master_key = loaded->key.clone();
  boot->plaintext_fallback = loaded->plaintext_fallback;
  boot->install_salt = std::move(sidecars->install_salt);
  boot->password_hash = std::move(sidecars->password_hash);
  app.manage(boot);
  app.manage(std::make_shared<UnlockSession>());
  app.manage(std::make_shared<DbHandle>());
  app.manage(std::make_shared<KeyHandle>());
  // Dumps of earlier crashes: uploaded or purged in the background, as the user chose.
  crash_upload::spawn_crash_dump_task(crash_upload::choose_crash_dump_task());
  app.manage(std::make_shared<ProjectionLocks>());
  // db_open reconciles the lockout floor through this.
  unlock::install_unlock_hooks();

  if (early_page_check.valid()) integrity::report_startup_pages(early_page_check.get());
  else integrity::check_pages_at_startup(app);

  // Every delivered notification shows its desktop toast through this handle.
  services::notifications::install_toast_delivery(app.try_state<DbHandle>());
  // The calendar's debounced refreshes run through this hook.
  install_calendar_refresh_hook(app.try_state<DbHandle>());
  // Twin hook: debounced recomputes from here on reach the database.
  services::twin::register_twin_scheduler_hook(make_twin_recompute_hook(app.try_state<DbHandle>()));

  // The bank-link webhook poller; the application owns it and stops it when it ends.
  app.manage(spawn_webhook_poller(app));

  if (configured_for_unlock) {
    if (!app.window_exists("unlock")) {
      log::error(kBootTarget, "boot: configured_for_unlock=true but unlock window handle missing — password entry is unreachable");
    } else {
      app.show_window("unlock");
      app.focus_window("unlock");
    }
  }
  loaded->key.wipe();
}

void close_database_for_exit(platform::framework::App& app) {
  auto handle = app.try_state<DbHandle>();
  if (!handle) return;
  auto guard = db::lock_db_handle(*handle);
  if (!guard) return;
  auto& slot = **guard;
  if (!slot) return;
  auto folded = slot->query_row("PRAGMA wal_checkpoint(TRUNCATE)", {}, [](const db::Row& r) { return r.get_i64(0); });
  if (!folded || *folded != 0) log::warn(kBootTarget, "write-ahead log not fully checkpointed at exit");
  if (auto closed = slot->close(); !closed) log::warn(kBootTarget, "database not closed cleanly at exit", {{"error", closed.error().message}});
  slot.reset();
}

}  // namespace tobrink::shell
