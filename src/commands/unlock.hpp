// The unlock window's commands (module tobrink_lib::unlock::commands): db_unlock
// checks the master password under the lockout rules and leaves the password
// database key in `session`; db_unlock_quit ends the program from the unlock window;
// verify_unlock_window_integrity rechecks the unlock page. All three refuse callers
// other than the `unlock` window. They are answered by the dispatcher itself, on the
// main thread, one at a time, before the database is open; unlock_commands() holds
// their table entries.
#pragma once
#include <cstddef>

namespace tobrink::commands::unlock {

inline constexpr const char* kCommandsTarget = "tobrink_lib::unlock::commands";
inline constexpr std::size_t kPasswordPayloadCap = 8'192;

}  // namespace tobrink::commands::unlock
