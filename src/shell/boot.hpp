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
#include "keys/master_key.hpp"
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

// The texts of the fatal dialog.
std::string key_load_message(std::string_view crypto_error_text);
std::string sidecar_message(std::string_view sidecar_error_text);
std::string older_data_message();

// Logs, shows the blocking dialog (standard error without a display) and exits 1.
[[noreturn]] void fatal_boot_error(const std::string& message);

// The setup hook. Ends the process on a fatal start-up error. `early_page_check`, when
// given, holds the pages already verified (integrity::start_page_check); without it they
// are verified here, through the app's resolver. Either way the outcome is logged, and
// a refusal stops the start, at the same step.
// early_master_key: the master key's load, started beside the rest of the start.
using MasterKeyLoad = std::future<std::expected<crypto::LoadedMasterKey, crypto::CryptoError>>;
void boot_setup(platform::framework::App& app, std::future<integrity::StartupPages> early_page_check = {},
                MasterKeyLoad early_master_key = {});

// On a clean exit: folds the write-ahead log into the database file and closes it, so
// that tobrink.db alone holds the data. Waits for a command that holds the database.
void close_database_for_exit(platform::framework::App& app);


}  // namespace tobrink::shell
