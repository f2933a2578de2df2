// Where crash capture keeps its files: the dumps in the data folder's "crashes"
// folder, and the watcher's socket in a folder only this user can enter
// ($XDG_RUNTIME_DIR when it is private, else "tobrink-<uid>" in the temporary
// folder, created 0700 and checked to be ours and not a symlink). Stateless and
// safe on any thread; the sweep is not meant to race another sweep of its folder.
#pragma once
#include <sys/un.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tobrink::platform::crash {

inline constexpr std::string_view kSocketPrefix = "tobrink-crash-dumper-";
inline constexpr const char* kCrashFolderName = "crashes";

// The crash folder, created with its missing parents.
std::expected<std::filesystem::path, std::error_code> crash_dir();

// The private folder that holds the watchers' sockets.
std::expected<std::filesystem::path, std::error_code> socket_folder();

// "<socket folder>/tobrink-crash-dumper-<pid>".
std::expected<std::filesystem::path, std::error_code> crash_socket_path(std::uint32_t pid);

// The address of a socket path: refused (invalid_argument) when the path is not
// UTF-8 or is 108 bytes or longer.
std::expected<sockaddr_un, std::error_code> socket_address(const std::filesystem::path& path);

// Deletes, in `folder`, each socket named "tobrink-crash-dumper-<pid>" whose process
// no longer runs. Other entries (live pids, other names, non-sockets, symlinks) stay.
// Errors are ignored.
void sweep_stale_sockets(const std::filesystem::path& folder);

// True while a process with this id exists (a zombie counts as gone).
bool process_running(std::uint32_t pid);

}  // namespace tobrink::platform::crash
