// Start-up of the application shell: the setup hook that turns a data folder into a
// running shell (master key, unlock sidecars, managed state, page checks, the main
// window, scheduler hooks, the unlock window) and the fatal start-up dialog. Main
// thread only.
#pragma once
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.hpp"
#include "crypto/crypto_error.hpp"
#include "platform/framework/app.hpp"
#include "shell/integrity/page_check.hpp"

namespace tobrink::shell {

inline constexpr const char* kBootTarget = "tobrink_lib::boot";

struct SidecarError {
  enum class Kind { InstallSaltCorrupt, PasswordHashCorrupt, InstallSaltUnreadable, PasswordHashUnreadable };
  Kind kind;
  std::string detail;  // the byte count or the system's error text
  std::string message() const;
};

struct UnlockSidecars {
  std::optional<core::SecretArray<16>> install_salt;
  std::optional<core::SecretArray<32>> password_hash;
};

std::expected<UnlockSidecars, SidecarError> read_unlock_sidecars();

// The texts of the fatal dialog. Each names the file that is wrong and what the user
// can do about it.
std::string key_load_message(const crypto::CryptoError& error);
// The key files and the database of the data folder do not belong together: a key
// file missing beside a database that needs it (new keys would never open it), or
// the database missing or empty beside its keys while backups of it exist. None
// when they may belong together.
std::optional<std::string> key_files_problem();
std::string sidecar_message(std::string_view sidecar_error_text);
std::string older_data_message();

// Logs, shows the blocking dialog (standard error without a display) and exits 1.
[[noreturn]] void fatal_boot_error(const std::string& message);

// How the setup hook takes the master key. in_line: read (or on a first start made
// and synced to disk) before it returns. beside_windows: the same on a thread of its
// own whenever the first window does not depend on it (no password verifier on disk,
// none pending), so that the window need not wait for the key files; a failure then
// ends the process with the same dialog, from that thread.
enum class KeyLoad { in_line, beside_windows };

// The setup hook. Ends the process on a fatal start-up error. `early_page_check`, when
// given, holds the pages already verified (integrity::start_page_check); without it they
// are verified here, through the app's resolver. Either way the outcome is logged, and
// a refusal stops the start, at the same step. The answer is ready once BootContext
// holds the master key: whatever reaches the key through the managed state waits for it
// (it is ready on return with KeyLoad::in_line).
std::shared_future<void> boot_setup(platform::framework::App& app,
                                    std::future<integrity::StartupPages> early_page_check = {},
                                    KeyLoad key_load = KeyLoad::in_line);

// Dumps of earlier crashes: uploaded or purged in the background, as the user chose.
// After boot_setup, once the first window is up: nothing on screen waits for them.
void start_crash_dump_task();

// On a clean exit: folds the write-ahead log into the database file and closes it, so
// that tobrink.db alone holds the data. Waits for a command that holds the database.
void close_database_for_exit(platform::framework::App& app);


}  // namespace tobrink::shell
