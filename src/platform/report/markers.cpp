#include "platform/report/markers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/data_dir.hpp"

namespace tobrink::platform::report {

namespace fs = std::filesystem;

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

bool marker_present(std::string_view file_name) {
  std::error_code ec;
  const fs::file_status st = fs::status(core::data_file_path(file_name), ec);
  return !ec && fs::exists(st);
}

bool reporting_consented() { return marker_present(kTelemetryOptInFile) && !marker_present(kTelemetryOptOutFile); }
bool crash_upload_opted_in() { return marker_present(kCrashUploadOptInFile); }

std::expected<void, std::error_code> write_marker(std::string_view file_name, std::string_view text) {
  if (auto dir = core::ensure_data_dir(); !dir) return std::unexpected(dir.error());
  const std::string path = core::data_file_path(file_name).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> remove_marker(std::string_view file_name) {
  const std::string path = core::data_file_path(file_name).string();
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(last_error());
}

}  // namespace tobrink::platform::report
