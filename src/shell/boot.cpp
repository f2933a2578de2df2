/*
 * Takes the program from an empty process to managed state, hooks and a first window, and closes
 * the database again at exit. boot_setup first refuses to go on where new keys or an empty
 * database would take the place of existing data, then loads the master key, reads the unlock
 * sidecars, and publishes the shared state that the hooks look up. The key may be loaded on
 * another thread, so the returned future marks the moment when the boot context's key can be read.
 * Failures that make a start pointless end in fatal_boot_error, which does not return.
 */
#include "shell/boot.hpp"

#include <fstream>

#include <fmt/format.h>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/data_dir.hpp"
#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "crypto/key_derivation.hpp"
#include "db/backup.hpp"
#include "db/leftovers.hpp"
#include "platform/protect/protect.hpp"
#include "platform/thread_priority.hpp"
#include "keys/legacy_key.hpp"
#include "keys/master_key.hpp"
#include "platform/dialog.hpp"
#include "services/ai/model_policy.hpp"
#include "services/notifications/toasts.hpp"
#include "services/password/verifier_files.hpp"
#include "shell/calendar_refresh.hpp"
#include "shell/crash_upload/crash_upload.hpp"
#include "shell/environment.hpp"
#include "shell/integrity/page_check.hpp"
#include "shell/state.hpp"
#include "shell/twin_hook.hpp"
#include "shell/webhook_poller.hpp"

namespace tobrink::shell {

namespace fs = std::filesystem;

namespace {

// N is the exact length the file must have. A file of another size is reported as corrupt with its
// real size in detail; a failed read puts the error's text there instead.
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

// What detail holds depends on the kind: a byte count for the corrupt kinds, an error text for the
// unreadable ones. A salt file of 12 bytes gives "got 12 bytes, expected 16". The expected sizes
// are written out here and must match the lengths used in read_unlock_sidecars.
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
  // Reached only if kind holds none of the listed values.
  return detail;
}

// An absent file is a success with an empty optional, so the caller can tell "not set up" from
// "damaged". The salt is read first, and its error is returned without looking at the hash.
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

namespace {

constexpr const char* kDbFile = "tobrink.db";
constexpr const char* kMasterKeyFile = "master.key.enc";
// The length is given because the header ends in a NUL byte, where a view built from the bare
// literal would stop.
constexpr std::string_view kPlaintextHeader{"SQLite format 3\0", 16};

bool non_empty(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  // A missing file sets ec, so it counts as empty too.
  return !ec && size > 0;
}

bool absent(const fs::path& p) {
  std::error_code ec;
  // An error while looking is not taken as absence; only a file known not to exist counts.
  return !fs::exists(p, ec) && !ec;
}

// A database that opens without keys (one of an older build, converted on open).
bool plaintext_database(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  // A file that is shorter than the header, or that does not open, yields fewer than 16 bytes and
  // is not taken for a plaintext database.
  return in.gcount() == sizeof head && std::string_view(head, sizeof head) == kPlaintextHeader;
}

std::optional<fs::path> newest_backup() {
  std::error_code ec;
  std::optional<fs::path> newest;
  // If the backup folder cannot be opened, ec is set at once and the result is empty. An error
  // part of the way through ends the search with the newest name found so far.
  for (fs::directory_iterator it(db::backup_dir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!db::is_backup_file_name(name)) continue;
    // The names carry the time they were taken.
    if (!newest || name > newest->filename().string()) newest = it->path();
  }
  return newest;
}

std::string missing_key_file_message(std::string_view name, const fs::path& db) {
  return fmt::format(
      "Tobrink's key file {} is missing from the data folder\n{}\n\nThe database {} is there, but it can only be "
      "opened with that file. Tobrink has not made a new one, as a new key would never open your data.\n\nPut the "
      "file back from a backup of the data folder and start Tobrink again. To start over with no data instead, move "
      "{} out of the folder first.",
      name, core::data_dir().string(), db.string(), db.filename().string());
}

}  // namespace

// Picks the most exact cause it can prove: an invalid key file, then a missing wrapping key, and
// otherwise a text that names both remaining possibilities, since a failed unsealing does not tell
// them apart.
std::string key_load_message(const crypto::CryptoError& error) {
  const fs::path key_file = core::data_dir() / kMasterKeyFile;
  auto wrapping = platform::protect::wrapping_key_path();
  // Without a resolved path the message shows the usual location, and the check for a missing
  // wrapping key below is skipped.
  const std::string wrapping_text = wrapping ? wrapping->string() : std::string("~/.config/tobrink/wrapping.key");
  std::string why;
  if (error.kind == crypto::CryptoError::Kind::MasterKeyInvalid) {
    why = "The key file is damaged.";
  } else if (wrapping && absent(*wrapping)) {
    why = fmt::format("It is sealed with this user's wrapping key\n{}\nand that file is missing.", wrapping_text);
  } else {
    why = fmt::format(
        "It is sealed with this user's wrapping key\n{}\nand that key does not open it: the wrapping key is not the one "
        "the key file was sealed with (for example after the data folder was copied from another user or computer), or "
        "the key file is damaged.",
        wrapping_text);
  }
  return fmt::format(
      "Tobrink couldn't open its encryption key file\n{}\n\n{}\n\nPut back the wrapping.key that belongs to this "
      "data folder (from a backup of {}), or restore the data folder from a backup.",
      key_file.string(), why, wrapping ? wrapping->parent_path().string() : std::string("~/.config/tobrink"));
}

// Returns the text to show when going on could hide or replace existing data, and nothing when the
// start may proceed. It only looks at files and changes none, so it has to run before
// load_master_key, which can create a key file.
std::optional<std::string> key_files_problem() {
  const fs::path dir = core::data_dir();
  const fs::path db = dir / kDbFile;
  if (non_empty(db)) {
    // Such a file needs no keys to open, so missing key files are no obstacle.
    if (plaintext_database(db)) return std::nullopt;
    // Either file missing is enough to stop; with both gone, the message names the master key
    // file, which is checked first.
    for (std::string_view name : {std::string_view(kMasterKeyFile), crypto::kInstallSaltFileName})
      if (absent(dir / fs::path(name))) return missing_key_file_message(name, db);
    return std::nullopt;
  }
  // No database (or an empty one) beside keys that have opened one before: with a
  // backup of it, the data is not gone and an empty database must not take its place.
  if (absent(dir / fs::path(crypto::kInstallSaltFileName))) return std::nullopt;
  auto backup = newest_backup();
  // Keys without a database and without a backup leave nothing to bring back, so the start goes
  // on.
  if (!backup) return std::nullopt;
  return fmt::format(
      "Tobrink's database file {} is {} in the data folder\n{}\n\nIts key files are there, so your data was not "
      "meant to be gone. Tobrink has not made an empty database in its place.\n\nTo get your data back, copy the "
      "newest backup\n{}\nto\n{}\nand start Tobrink again. To start over with no data instead, move the folder away.",
      kDbFile, absent(db) ? "missing" : "empty", dir.string(), backup->string(), db.string());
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

// Ends the process without running destructors or exit handlers, and may be called from the thread
// that loads the key. Callers rely on it not returning: they go on to use the very value whose
// absence they have just reported.
void fatal_boot_error(const std::string& message) {
  log::error(kBootTarget, "fatal boot error — exiting", {{"detail", message}});
  platform::show_error_dialog("Tobrink can't start", message);
  std::_Exit(1);
}

namespace {

// The master key read, or on a first start made, an older build's key file converted;
// ends the process with the dialog when none of that works.
crypto::LoadedMasterKey load_master_key() {
  auto loaded = crypto::load_or_create();
  if (!loaded) {
    // An ordinary key file that fails to load ends here. Only a file in the older build's form
    // goes on to the conversion.
    if (!crypto::is_older_build_key_file()) fatal_boot_error(key_load_message(loaded.error()));
    auto converted = crypto::migrate_older_build_key();
    if (!converted) {
      log::error(kBootTarget, "older build's master key could not be converted", {{"error", converted.error().message()}});
      fatal_boot_error(older_data_message());
    }
    log::info(kBootTarget, "master key of the older build converted at start-up");
    // The converted key takes the place of the failed result, so both ways share the log line and
    // return below.
    loaded = std::move(converted);
  }
  log::info(kBootTarget, "master key loaded", {{"status", loaded->plaintext_fallback ? "plaintext-fallback" : "safeStorage"}});
  return std::move(*loaded);
}

// Leaves the key in the boot context only: the clone must come before the wipe, and loaded.key is
// of no use to the caller afterwards.
void hold_master_key(BootContext& boot, crypto::LoadedMasterKey& loaded) {
  boot.master_key = loaded.key.clone();
  boot.plaintext_fallback = loaded.plaintext_fallback;
  loaded.key.wipe();
}

}  // namespace

std::shared_future<void> boot_setup(platform::framework::App& app, std::future<integrity::StartupPages> early_page_check,
                                    KeyLoad key_load) {
  // Checked before any file is touched, so a bad built-in default model stops the start without
  // side effects.
  if (auto policy = ai::check_model_policy(ai::kDefaultModel); !policy) throw ProgrammingError(policy.error().detail);

  // Before any key file can be made: new keys beside an existing database would
  // never open it.
  if (auto problem = key_files_problem()) fatal_boot_error(*problem);
  // What stopped writes left behind; the data folder is this program's alone now.
  (void)db::sweep_leftovers();
  // Shared ownership, because both the application and the key-loading task may hold the context.
  auto boot = std::make_shared<BootContext>();
  // No verifier means nothing to settle and no unlock window: the key's files (a first
  // start syncs four times) need not hold up the first window.
  const bool key_beside = key_load == KeyLoad::beside_windows && !services::password::password_files_present();
  std::shared_future<void> key_ready;
  if (key_beside) {
    // The task captures boot by value, so the context outlives it. The main thread goes on
    // meanwhile and fills other members, so master_key and plaintext_fallback must not be read
    // before key_ready is done. As the future comes from std::async, releasing its last copy waits
    // for the task to finish.
    key_ready = std::async(std::launch::async, [boot] {
                  platform::lower_this_thread_priority();
                  auto loaded = load_master_key();
                  hold_master_key(*boot, loaded);
                }).share();
  } else {
    // Here the key is loaded before anything else happens. Settling the password files needs the
    // key's bytes, so it has to come before hold_master_key wipes them.
    auto loaded = load_master_key();
    // A password command stopped half-way: the files are brought in step with the
    // key the database is on before anything asks for a password.
    (void)services::password::settle_password_files(loaded.key.view());
    hold_master_key(*boot, loaded);
    // A promise that is already fulfilled gives callers the same kind of future on both paths,
    // here one that never makes them wait.
    std::promise<void> held;
    held.set_value();
    key_ready = held.get_future().share();
  }
  // Read after the password files are settled, so the start works with their final state.
  auto sidecars = read_unlock_sidecars();
  if (!sidecars) {
    log::error(kBootTarget, "sidecar read failed — refusing to boot", {{"error", sidecars.error().message()}});
    fatal_boot_error(sidecar_message(sidecars.error().message()));
  }
  const bool has_salt = sidecars->install_salt.has_value();
  const bool has_hash = sidecars->password_hash.has_value();
  // Both files are needed for an unlock. A salt alone, with no stored hash, means no password is
  // set and no unlock window is shown.
  const bool configured_for_unlock = has_salt && has_hash;
  log::info(kBootTarget, "boot context loaded",
            {{"configured_for_unlock", configured_for_unlock}, {"has_install_salt", has_salt}, {"has_stored_hash", has_hash}});

  boot->install_salt = std::move(sidecars->install_salt);
  boot->password_hash = std::move(sidecars->password_hash);
  // These objects must be managed before the hooks below are installed, since those fetch DbHandle
  // and Environment through try_state.
  app.manage(boot);
  app.manage(std::make_shared<UnlockSession>());
  app.manage(std::make_shared<DbHandle>());
  app.manage(std::make_shared<KeyHandle>());
  app.manage(std::make_shared<ProjectionLocks>());
  // The real environment: what the commands reach beyond their data goes through it.
  app.manage(std::make_shared<Environment>());

  // A valid future means the check was started earlier; get() waits for its result if it is still
  // running. Otherwise the check is started now.
  if (early_page_check.valid()) integrity::report_startup_pages(early_page_check.get());
  else integrity::check_pages_at_startup(app);

  // Every delivered notification shows its desktop toast through this handle.
  services::notifications::install_toast_delivery(app.try_state<DbHandle>());
  // The calendar's debounced refreshes run through this hook.
  install_calendar_refresh_hook(app.try_state<DbHandle>());
  // Twin hook: debounced recomputes from here on reach the database.
  services::twin::register_twin_scheduler_hook(
      make_twin_recompute_hook(app.try_state<DbHandle>(), app.try_state<Environment>()));

  // The bank-link webhook poller; the application owns it and stops it when it ends.
  app.manage(spawn_webhook_poller(app, key_ready));

  if (configured_for_unlock) {
    if (!app.window_exists("unlock")) {
      // A missing window is logged and the start goes on, since nothing here can create it.
      log::error(kBootTarget, "boot: configured_for_unlock=true but unlock window handle missing — password entry is unreachable");
    } else {
      app.show_window("unlock");
      app.focus_window("unlock");
    }
  }
  // Callers wait on this before they use the key in the boot context.
  return key_ready;
}

void start_crash_dump_task() { crash_upload::spawn_crash_dump_task(crash_upload::choose_crash_dump_task()); }

// Does nothing when there is no handle, the lock cannot be had or no database is open. The lock is
// held to the end, so no command that takes it can use the connection while it is being closed.
void close_database_for_exit(platform::framework::App& app) {
  auto handle = app.try_state<DbHandle>();
  if (!handle) return;
  auto guard = db::lock_db_handle(*handle);
  if (!guard) return;
  auto& slot = **guard;
  if (!slot) return;
  // The reader is closed first, because a reader that is still active can keep the checkpoint from
  // emptying the write-ahead log.
  db::close_reader(*handle);
  auto folded = slot->query_row("PRAGMA wal_checkpoint(TRUNCATE)", {}, [](const db::Row& r) { return r.get_i64(0); });
  if (!folded || *folded != 0) log::warn(kBootTarget, "write-ahead log not fully checkpointed at exit");
  if (auto closed = slot->close(); !closed) log::warn(kBootTarget, "database not closed cleanly at exit", {{"error", closed.error().message}});
  // The slot is emptied even if the close failed, so whoever takes the lock next finds no database
  // rather than a closed connection.
  slot.reset();
}

}  // namespace tobrink::shell
