#include "platform/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tobrink::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

bool is_private_folder(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::expected<fs::path, std::error_code> private_temp_folder() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  fs::path folder = base / ("tobrink-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(last_error());
  // Someone else's folder or a symlink planted in a shared /tmp: never use it.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::unexpected(std::make_error_code(std::errc::permission_denied));
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(last_error());
  return folder;
}

}  // namespace tobrink::platform
