// The unlock window's commands (module tobrink_lib::unlock::commands): db_unlock
// checks the master password under the lockout rules and leaves the password
// database key in `session`; db_unlock_quit ends the program from the unlock window;
// verify_unlock_window_integrity rechecks the unlock page. All three refuse callers
// other than the `unlock` window. They run on the main thread, one at a time.
//
// install_unlock_hooks() is called once by start-up: it installs the floor
// reconciliation that db_open runs. The unlock and setup pages are checked with the
// integrity module's checks; tests may put others in their place.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "crypto/crypto_error.hpp"
#include "platform/framework/app.hpp"
#include "shell/ipc/command.hpp"
#include "shell/state.hpp"

namespace tobrink::shell::unlock {

inline constexpr const char* kCommandsTarget = "tobrink_lib::unlock::commands";
inline constexpr std::size_t kPasswordPayloadCap = 8'192;

// The reply of db_unlock.
struct UnlockResult {
  bool ok = false;
  std::optional<std::string> reason;  // null on success
  std::optional<std::uint64_t> remaining_seconds;  // only with "locked_out"
};
json::Value respond_unlock_result(const UnlockResult& result);

// The floor reconciliation for db_open.
void install_unlock_hooks();

// The check of one embedded page's bytes (the shape of the integrity module's checks).
using PageCheck = std::expected<void, crypto::CryptoError> (*)(std::string_view page);
struct PageChecks {
  PageCheck unlock_page = nullptr;
  PageCheck setup_page = nullptr;
};
// "unlock.html" or "setup.html" through the application's asset resolver; false when
// the page is absent, has no check, or fails it.
bool embedded_page_intact(const platform::framework::App& app, std::string_view page_name);

namespace for_testing {
// Replaces the page checks; nullopt returns to the integrity module's.
void set_page_checks(std::optional<PageChecks> checks);
}  // namespace for_testing

UnlockResult db_unlock(const platform::framework::Window& window, platform::framework::App& app, BootContext& boot,
                       UnlockSession& session, std::string password);
void db_unlock_quit(const platform::framework::Window& window, platform::framework::App& app);
ipc::CommandResult verify_unlock_window_integrity(const platform::framework::Window& window,
                                                  platform::framework::App& app);

}  // namespace tobrink::shell::unlock
