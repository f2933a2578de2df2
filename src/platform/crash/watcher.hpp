// The crash watcher: the process `tobrink --crash-dumper-pid=<pid>`. It serves the
// channel its parent handed it (descriptor 3, when that is a socket whose peer is the
// parent), listens on the parent's crash socket, accepts connections from that parent
// only, writes one
// minidump (with a JSON sidecar) into the crash folder when the parent asks, and
// ends after that dump or about 5 s after the parent is gone. It never logs.
// serve_crash_requests runs on the watcher's main thread; the other functions are
// its steps, exposed for the tests.
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>

#include "core/clock.hpp"

namespace tobrink::platform::crash {

inline constexpr const char* kAppVersion = "1.0.1";

// Serves the parent's crash requests until one dump is written or the parent is gone.
void serve_crash_requests(std::uint32_t parent_pid);

// An open, new dump file in the crash folder: "<uuid v4>.dmp", mode 0600.
class MinidumpFile {
 public:
  MinidumpFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  MinidumpFile(MinidumpFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  MinidumpFile& operator=(MinidumpFile&&) = delete;
  ~MinidumpFile();
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  void close();

 private:
  int fd_;
  std::filesystem::path path_;
};

std::expected<MinidumpFile, std::error_code> create_minidump_file();

enum class ServeStep { Continue, Stop };

// After the dump was written (or failed): flush it, write its sidecar, close it.
// Always answers Stop.
ServeStep on_minidump_created(std::expected<MinidumpFile, std::error_code> written);

// Sleeps 5 s at a time and sets `parent_gone` once the parent has ended. Returns
// then, or early when `stop` is requested.
void watch_parent_process(std::uint32_t parent_pid, std::atomic<bool>& parent_gone, std::stop_token stop = {});

// A random version-4 UUID, lower-case with hyphens (36 characters).
std::string new_dump_id();
// {"app_version":"1.0.1","created_at":"<RFC 3339, +00:00>"}
std::string sidecar_text(core::TimePoint created_at);

}  // namespace tobrink::platform::crash
