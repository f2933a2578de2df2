// The data folder and its tear-free file writer. The folder is chosen from the
// environment on every call: TOBRINK_DATA_DIR when set and not empty, else
// APPDATA/Tobrink (on Linux APPDATA falls back to $XDG_DATA_HOME, then
// $HOME/.local/share), else the relative folder "Tobrink".
#pragma once
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace tobrink::core {

inline constexpr const char* kDataDirEnv = "TOBRINK_DATA_DIR";
inline constexpr const char* kDataFolderName = "Tobrink";

std::filesystem::path data_dir();
std::expected<std::filesystem::path, std::error_code> ensure_data_dir();
std::filesystem::path data_file_path(std::string_view file_name);

// Writes through "<target>.tmp": exclusive create, write, fsync, rename over the
// target, fsync the folder. The target keeps its old content on any failure.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::span<const unsigned char> bytes);
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::string_view bytes);

// fsync of a file written by someone else (SQLite, a copy) before it is renamed
// into place.
std::expected<void, std::error_code> sync_file(const std::filesystem::path& path);
// fsync of the folder holding `path`, so that a rename into it survives a power
// loss. Best effort: the rename has already happened.
void sync_parent_dir(const std::filesystem::path& path);

}  // namespace tobrink::core

namespace tobrink::core {

inline constexpr std::string_view kDataFolderLockName = "tobrink.lock";

// The data folder's exclusive lock: flock on its lock file, held until destroyed
// (for the program, its whole life; the lock goes with the process). One program
// per data folder: a second lock of the same folder, from any process, is refused.
class DataFolderLock {
 public:
  DataFolderLock() = default;
  explicit DataFolderLock(int fd) : fd_(fd) {}
  DataFolderLock(DataFolderLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DataFolderLock& operator=(DataFolderLock&& o) noexcept;
  ~DataFolderLock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Creates the folder when needed. Errors: resource_unavailable_try_again when another
// process holds the lock; read_only_file_system or permission_denied when no lock
// file can be made there (a folder nobody can write to); others as they come.
std::expected<DataFolderLock, std::error_code> lock_data_folder();

}  // namespace tobrink::core
