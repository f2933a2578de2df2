// Folders and files only their owner may read: the data folder and what it holds. Modes
// are set whatever the umask.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace tobrink::core {

// The folder, created with its missing parents, is left 0700: a new one is made so and
// an existing one narrowed.
std::expected<void, std::error_code> ensure_private_dir(const std::filesystem::path& dir);

// The file is left 0600: created empty when missing, an existing one narrowed. SQLite
// gives a database's -wal, -shm and journal the main file's mode, so creating the main
// file this way first covers them too.
std::expected<void, std::error_code> ensure_private_file(const std::filesystem::path& path);

// The file's bytes; std::errc::no_such_file_or_directory when it does not exist.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace tobrink::core
