#include "core/data_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/private_files.hpp"
#include "core/utf8.hpp"

namespace tobrink::core {

namespace fs = std::filesystem;

namespace {

// A variable that is set, non-empty when required, and valid UTF-8.
std::optional<std::string> env_text(const char* name, bool allow_empty) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!is_valid_utf8(s)) return std::nullopt;
  if (!allow_empty && s.empty()) return std::nullopt;
  return s;
}

// Where the Windows build reads APPDATA.
std::optional<fs::path> appdata() {
  if (auto v = env_text("APPDATA", true)) return fs::path(*v);
  if (auto v = env_text("XDG_DATA_HOME", false)) return fs::path(*v);
  if (auto v = env_text("HOME", false)) return fs::path(*v) / ".local" / "share";
  return std::nullopt;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

fs::path data_dir() {
  if (auto v = env_text(kDataDirEnv, false)) return fs::path(*v);
  if (auto base = appdata()) return *base / kDataFolderName;
  return fs::path(kDataFolderName);
}

std::expected<fs::path, std::error_code> ensure_data_dir() {
  fs::path dir = data_dir();
  if (auto made = ensure_private_dir(dir); !made) return std::unexpected(made.error());
  return dir;
}

fs::path data_file_path(std::string_view file_name) { return data_dir() / fs::path(file_name); }

std::expected<void, std::error_code> write_file_atomic(const fs::path& target,
                                                       std::span<const unsigned char> bytes) {
  if (auto dir = ensure_data_dir(); !dir) return std::unexpected(dir.error());
  const fs::path tmp = fs::path(target.native() + ".tmp");
  ::unlink(tmp.c_str());

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_error());
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    written += size_t(n);
  }
  if (::fsync(fd) != 0) {
    auto ec = last_error();
    ::close(fd);
    return std::unexpected(ec);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(last_error());

  // Make the rename itself durable.
  sync_parent_dir(target);
  return {};
}

std::expected<void, std::error_code> write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_file_atomic(
      target, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::expected<void, std::error_code> sync_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  if (::fsync(fd) != 0) {
    auto ec = last_error();
    ::close(fd);
    return std::unexpected(ec);
  }
  ::close(fd);
  return {};
}

void sync_parent_dir(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  const int dfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<DataFolderLock, std::error_code> lock_data_folder() {
  auto dir = ensure_data_dir();
  if (!dir) return std::unexpected(dir.error());
  const auto path = *dir / kDataFolderLockName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A folder that cannot be written may still hold the file of an earlier start.
  if (fd < 0 && (errno == EROFS || errno == EACCES)) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  DataFolderLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int e = errno == EWOULDBLOCK ? EAGAIN : errno;
    return std::unexpected(std::error_code(e, std::generic_category()));
  }
  return lock;
}

}  // namespace tobrink::core
