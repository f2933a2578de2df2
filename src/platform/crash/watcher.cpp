#include "platform/crash/watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/data_dir.hpp"
#include "core/json/write.hpp"
#include "core/programming_error.hpp"
#include "crypto/random.hpp"
#include "platform/crash/paths.hpp"
#include "platform/crash/process_reader.hpp"
#include "platform/crash/protocol.hpp"

namespace tobrink::platform::crash {
namespace {

// Only for noticing parent_gone, which is set every few seconds at most.
constexpr int kWaitMillis = 250;
constexpr auto kParentCheckInterval = std::chrono::seconds(5);

std::error_code last_error() { return {errno, std::generic_category()}; }

struct Client {
  int fd;
  MessageReader reader;
};

// Sends all of `bytes` on a non-blocking socket, waiting while its buffer is full.
bool send_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

void send_ack(int fd) {
  auto ack = encode_ack();
  send_all(fd, ack.data(), ack.size());
}

// Only the parent may ask for dumps: the kernel's view of the peer, not its word.
bool peer_is(int fd, std::uint32_t pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid == static_cast<pid_t>(pid) &&
         cred.uid == ::geteuid();
}

// Answers whether serving stops.
bool handle_request(int client_fd, std::uint32_t parent_pid, const CrashRequest& request) {
  auto file = create_minidump_file();
  if (!file) {
    send_ack(client_fd);
    return false;
  }
  // Whatever pid the request names, only the parent is ever read.
  auto written = write_minidump(file->fd(), parent_pid, request);
  std::expected<MinidumpFile, std::error_code> outcome =
      written ? std::expected<MinidumpFile, std::error_code>(std::move(*file))
              : std::expected<MinidumpFile, std::error_code>(std::unexpect, written.error());
  ServeStep step = on_minidump_created(std::move(outcome));
  send_ack(client_fd);
  return step == ServeStep::Stop;
}

// Reads what a client sent; answers false when the client is to be dropped, and sets
// `stop` when a served crash ends the watcher.
bool serve_client(Client& c, std::uint32_t parent_pid, bool& stop) {
  std::array<std::uint8_t, 4096> buf;
  for (;;) {
    ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    c.reader.append(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
  }
  while (auto message = c.reader.next()) {
    if (message->kind != kKindCrashRequest) continue;
    auto request = decode_crash_request(message->body);
    if (!request) continue;
    if (handle_request(c.fd, parent_pid, *request)) {
      stop = true;
      return true;
    }
  }
  return !c.reader.broken();
}

void serving_loop(int listener, std::uint32_t parent_pid, const std::atomic<bool>& parent_gone,
                  std::list<Client>& clients) {
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    for (const auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), kWaitMillis);
    if (ready > 0) {
      if (fds[0].revents & POLLIN) {
        for (;;) {
          int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd < 0) break;
          if (!peer_is(fd, parent_pid)) {
            ::close(fd);
            continue;
          }
          clients.push_back({fd, {}});
        }
      }
      std::size_t i = 1;
      for (auto it = clients.begin(); it != clients.end() && i < fds.size(); ++i) {
        if (fds[i].fd != it->fd || fds[i].revents == 0) {
          ++it;
          continue;
        }
        bool stop = false;
        bool keep = serve_client(*it, parent_pid, stop);
        if (stop) return;
        if (!keep) {
          ::close(it->fd);
          it = clients.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (parent_gone.load()) return;
  }
}

// The parent's named crash socket, bound and listening; -1 when it cannot be.
int listen_on(const std::filesystem::path& path) {
  ::unlink(path.c_str());
  auto addr = socket_address(path);
  if (!addr) return -1;
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return -1;
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || ::listen(listener, 128) != 0) {
    ::close(listener);
    return -1;
  }
  return listener;
}

}  // namespace

MinidumpFile::~MinidumpFile() { close(); }

void MinidumpFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string new_dump_id() {
  std::array<std::uint8_t, 16> b{};
  crypto::fill_random(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[b[i] >> 4]);
    id.push_back(kHex[b[i] & 0xF]);
  }
  return id;
}

std::string sidecar_text(core::TimePoint created_at) {
  return json::dump(json::ObjectWriter{}.field("app_version", kAppVersion).field("created_at", core::format_rfc3339_offset(created_at)).done());
}

std::expected<MinidumpFile, std::error_code> create_minidump_file() {
  auto dir = crash_dir();
  if (!dir) return std::unexpected(dir.error());
  std::filesystem::path path = *dir / (new_dump_id() + ".dmp");
  // The dump holds process memory: readable by this user only.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(last_error());
  return MinidumpFile(fd, std::move(path));
}

ServeStep on_minidump_created(std::expected<MinidumpFile, std::error_code> written) {
  if (!written) return ServeStep::Stop;
  ::fsync(written->fd());
  std::filesystem::path sidecar = written->path();
  sidecar.replace_extension("json");
  (void)core::write_file_atomic(sidecar, sidecar_text(core::now()));
  written->close();
  return ServeStep::Stop;
}

void watch_parent_process(std::uint32_t parent_pid, std::atomic<bool>& parent_gone, std::stop_token stop) {
  // A pidfd keeps naming the parent even if its number is reused later.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(parent_pid), 0));
  const bool gone_at_start = pidfd < 0 && errno == ESRCH;
  std::mutex m;
  std::condition_variable_any cv;
  for (;;) {
    {
      std::unique_lock lock(m);
      if (cv.wait_for(lock, stop, kParentCheckInterval, [] { return false; }) || stop.stop_requested()) break;
    }
    bool running;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      running = ::poll(&p, 1, 0) == 0;
    } else {
      running = !gone_at_start && process_running(parent_pid);
    }
    if (!running) {
      parent_gone.store(true);
      break;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
}

void serve_crash_requests(std::uint32_t parent_pid) {
  if (!crash_dir()) return;
  std::list<Client> clients;
  // The parent's end was connected before we started: requests may already wait in it.
  if (peer_is(kWatcherChannelFd, parent_pid)) {
    ::fcntl(kWatcherChannelFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(kWatcherChannelFd, F_SETFL, ::fcntl(kWatcherChannelFd, F_GETFL) | O_NONBLOCK);
    clients.push_back({kWatcherChannelFd, {}});
  }
  auto path = crash_socket_path(parent_pid);
  const int listener = path ? listen_on(*path) : -1;
  auto close_all = [&] {
    if (listener >= 0) {
      ::close(listener);
      ::unlink(path->c_str());
    }
    for (auto& c : clients) ::close(c.fd);
  };
  if (listener < 0 && clients.empty()) return;

  std::atomic<bool> parent_gone{false};
  std::jthread watch;
  try {
    watch = std::jthread([&](std::stop_token stop) { watch_parent_process(parent_pid, parent_gone, stop); });
  } catch (const std::system_error& e) {
    close_all();
    throw ProgrammingError(std::string("unable to start the parent-watch thread: ") + e.what());
  }
  // Without a listener (-1) poll skips its entry.
  serving_loop(listener, parent_pid, parent_gone, clients);
  close_all();
  watch.request_stop();
}

}  // namespace tobrink::platform::crash
