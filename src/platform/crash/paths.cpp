#include "platform/crash/paths.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "core/data_dir.hpp"
#include "core/private_files.hpp"
#include "core/utf8.hpp"
#include "platform/private_folder.hpp"

namespace tobrink::platform::crash {
namespace fs = std::filesystem;

namespace {

std::optional<std::uint32_t> socket_pid(std::string_view name) {
  if (!name.starts_with(kSocketPrefix)) return std::nullopt;
  std::string_view digits = name.substr(kSocketPrefix.size());
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint32_t pid = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (err != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return pid;
}

}  // namespace

std::expected<fs::path, std::error_code> crash_dir() {
  fs::path dir = core::data_dir() / kCrashFolderName;
  if (auto data = core::ensure_data_dir(); !data) return std::unexpected(data.error());
  if (auto made = core::ensure_private_dir(dir); !made) return std::unexpected(made.error());
  return dir;
}

std::expected<fs::path, std::error_code> socket_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    if (is_private_folder(runtime)) return fs::path(runtime);
  }
  return private_temp_folder();
}

std::expected<fs::path, std::error_code> crash_socket_path(std::uint32_t pid) {
  auto folder = socket_folder();
  if (!folder) return std::unexpected(folder.error());
  return *folder / (std::string(kSocketPrefix) + std::to_string(pid));
}

std::expected<sockaddr_un, std::error_code> socket_address(const fs::path& path) {
  const std::string& text = path.native();
  sockaddr_un addr {};
  if (!core::is_valid_utf8(text) || text.size() >= sizeof(addr.sun_path) || text.find('\0') != std::string::npos) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.data(), text.size());
  return addr;
}

void sweep_stale_sockets(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto pid = socket_pid(name);
    if (!pid || process_running(*pid)) continue;
    struct stat st {};
    // lstat: a symlink is never followed, and only a socket is ever removed.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    ::unlink(it->path().c_str());
  }
}

bool process_running(std::uint32_t pid) {
  if (pid == 0 || pid > 0x7fffffffu) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; only its parent has not collected it yet.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close != std::string::npos && close + 2 < text.size()) {
    char state = text[close + 2];
    if (state == 'Z' || state == 'X') return false;
  }
  return true;
}

}  // namespace tobrink::platform::crash
