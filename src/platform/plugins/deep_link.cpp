/*
 * Hands links from a later start to the running instance over a Unix stream socket. The sender
 * filters and trims the links, sends them as one JSON array, closes its writing side and waits for
 * a reply. The listener's thread polls, gives each connection a thread of its own, and runs the
 * callback before it answers. From there the links go into DeepLinkState and out as an event, and
 * a window comes forward. A file lock beside the socket decides who owns the path, so it is taken
 * before an old socket is removed.
 */
#include "platform/plugins/deep_link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/data_dir.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "core/text_case.hpp"
#include "crypto/primitives.hpp"
#include "platform/framework/app.hpp"
#include "platform/notifications/toast.hpp"
#include "platform/private_folder.hpp"

namespace tobrink::platform::plugins {

namespace {

constexpr std::string_view kTarget = "tobrink_lib::deep_link";
constexpr std::string_view kSocketPrefix = "deep-link-";
constexpr std::string_view kAccepted = "ok\n";
constexpr std::string_view kRefused = "refused\n";
// The sender's wait also covers the callback on the other side, since the reply is sent only after
// that has run.
constexpr int kPeerTimeoutSeconds = 5;
// What one peer of the listener may take: peers are served side by side, each
// bounded, so silent ones never hold up a later start's hand-over.
constexpr int kServedPeerTimeoutSeconds = 1;
// A 17th connection at the same time is closed without a reply, which its sender takes as a failed
// hand-over.
constexpr int kMaxServedPeers = 16;

// Closes on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so one object alone closes the descriptor.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    // Without this test a move onto itself would close the descriptor and lose it.
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::optional<std::filesystem::path> make_private_dir(const std::filesystem::path& path) {
  // A folder that exists already is accepted here, whatever its owner or mode; the check that
  // follows decides on it. Only the last part of the path is created.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!is_private_folder(path)) return std::nullopt;
  return path;
}

void set_timeouts(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The kernel supplies the peer's user id for a connected Unix socket, so nothing the peer sends
// can change the answer.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

std::optional<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The path must leave room for its terminating zero, which the copy below takes along. With
  // Linux's 108-byte field the longest path is 107 bytes.
  if (text.empty() || text.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
    // whole program. A send may take only part of the data, hence the loop. A timeout also comes
    // back as a negative result and ends in false.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

// Reads until the peer ends its side; none when it sends more than `cap` or stalls.
std::optional<std::string> read_to_end(int fd, std::size_t cap) {
  std::string out;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    // Tested before appending, so the string never grows beyond the cap; a message of exactly the
    // cap is still accepted.
    if (out.size() + std::size_t(n) > cap) return std::nullopt;
    out.append(buffer, std::size_t(n));
  }
}

// The links of a forwarding message (a JSON array of strings): an empty list is a start
// without links handing over; none when the message is not a list or holds no link.
std::optional<std::vector<std::string>> read_message(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_array()) return std::nullopt;
  // An empty list must be told apart here, before filtering, because a list whose items all fail
  // the filter is refused further down.
  if (value->as_array().empty()) return std::vector<std::string>{};
  std::vector<std::string> urls;
  for (const auto& item : value->as_array()) {
    // Unfit items are skipped, not fatal: a list of one number and one good link yields that one
    // link. The limit counts only the links kept, and those beyond it are dropped.
    if (!item.is_string() || !is_deep_link(item.as_string())) continue;
    if (urls.size() == kMaxForwardUrls) break;
    urls.push_back(item.as_string());
  }
  if (urls.empty()) return std::nullopt;
  return urls;
}

// The main window, or while the database waits for its password or its first setup,
// the window that is showing.
void bring_forward(framework::App& app) {
  // The order is the preference, and only the first visible window is raised. When none is
  // visible, nothing happens.
  for (const char* label : {"main", "unlock", "setup"})
    if (app.window_visible(label)) {
      app.show_window(label);
      app.focus_window(label);
      return;
    }
}

json::Value url_list(const std::vector<std::string>& urls) {
  json::Value list = json::Value::array();
  for (const auto& u : urls) list.push_back(json::Value(u));
  return list;
}

// The pages get the links, and the window they show in comes forward, minimised or not.
void open_links(framework::App& app, DeepLinkState& state, std::vector<std::string> urls) {
  // The state is replaced before the event goes out, so a page that asks for the current links on
  // receiving the event finds the new ones.
  state.replace(urls);
  app.emit(std::string(kNewUrlEvent), url_list(urls));
  bring_forward(app);
}

}  // namespace

bool is_deep_link(std::string_view text) {
  constexpr std::string_view prefix = "tobrink:";
  // Something must follow the colon: "tobrink:" alone is no link, "TOBRINK:a" is one.
  if (text.size() <= prefix.size() || !core::equals_ascii_ci(text.substr(0, prefix.size()), prefix)) return false;
  // The unsigned type matters: bytes from 0x80 up, as in UTF-8 text, pass, while as negative chars
  // they would fail the first comparison.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

std::vector<std::string> deep_links_in(const std::vector<std::string>& args) {
  std::vector<std::string> urls;
  for (const auto& a : args)
    if (is_deep_link(a)) urls.push_back(a);
  return urls;
}

DeepLinkState::DeepLinkState(std::vector<std::string> at_start) : urls_(std::move(at_start)) {}

std::optional<std::vector<std::string>> DeepLinkState::current() const {
  std::lock_guard l(mutex_);
  if (urls_.empty()) return std::nullopt;
  // The copy is made while the lock is held, so the caller's list does not change when a peer's
  // thread replaces the links.
  return urls_;
}

void DeepLinkState::replace(std::vector<std::string> urls) {
  std::lock_guard l(mutex_);
  urls_ = std::move(urls);
}

std::expected<std::filesystem::path, std::string> deep_link_socket_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The variable is used only when it holds an absolute path to a folder that passes the private
  // check. If that fails, or the subfolder does, the temporary folder is tried next.
  if (runtime && *runtime == '/' && is_private_folder(runtime))
    if (auto dir = make_private_dir(std::filesystem::path(runtime) / "tobrink")) return *dir;
  if (auto dir = private_temp_folder()) return *dir;
  return std::unexpected("no private folder for the link socket (the runtime and temporary folders are not usable)");
}

std::expected<std::filesystem::path, std::string> deep_link_socket_path() {
  auto dir = deep_link_socket_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / socket_name_for(core::data_dir());
}

std::string socket_name_for(const std::filesystem::path& data_folder) {
  std::error_code ec;
  // Resolving symbolic links and relative parts gives one folder the same name however it was
  // spelled; two names would let two instances run on it. weakly_canonical also accepts a path
  // whose last parts do not exist yet. On an error the path is used as given.
  std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(data_folder, ec), ec);
  if (ec) folder = data_folder;
  const std::string& text = folder.native();
  const auto digest = crypto::sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // Eight digest bytes make 16 hex digits, so the name is 31 characters long whatever the folder's
  // length. That keeps it well inside the limit address_of sets.
  return std::string(kSocketPrefix) + crypto::hex_encode(std::span<const std::uint8_t>(digest.data(), 8)) + ".sock";
}

bool forward_deep_links(const std::filesystem::path& socket_path, const std::vector<std::string>& urls) {
  std::vector<std::string> links;
  for (const auto& u : urls)
    if (is_deep_link(u) && links.size() < kMaxForwardUrls) links.push_back(u);
  std::string message = json::dump(url_list(links));
  // The limit applies to the finished JSON, where quotes, commas and escapes count too, so the
  // message is built again after each link dropped from the end.
  while (message.size() > kMaxForwardBytes && !links.empty()) {
    links.pop_back();
    message = json::dump(url_list(links));
  }
  // Links asked for and none fits: nothing to hand over.
  if (links.empty() && !urls.empty()) return false;

  const auto addr = address_of(socket_path);
  if (!addr) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  set_timeouts(fd.get(), kPeerTimeoutSeconds);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return false;
  // Whoever answers must be this user's own instance.
  if (!peer_is_us(fd.get())) return false;
  // The half-close after this send tells the listener's read_to_end that the message is complete.
  // Without it the listener would wait for more until its timeout and then refuse.
  if (!send_all(fd.get(), message)) return false;
  ::shutdown(fd.get(), SHUT_WR);
  // The reply is a few bytes, so 64 is ample. A refusal, a timeout and a connection closed
  // unanswered all end in false.
  const auto reply = read_to_end(fd.get(), 64);
  return reply && *reply == kAccepted;
}

bool forward_to_running_instance(const std::vector<std::string>& args) {
  // Arguments that are no links are filtered out first. A start with only such arguments therefore
  // sends an empty list, which asks for the window, where forward_deep_links would otherwise
  // return false.
  const auto urls = deep_links_in(args);
  const auto path = deep_link_socket_path();
  if (!path) return false;
  return forward_deep_links(*path, urls);
}

// The peers being served, each on a thread of its own; the listener waits for them.
struct Peers {
  std::mutex mutex;
  std::condition_variable idle;
  int active = 0;
};

// Serves one connection on its own thread and leaves closing the descriptor to the caller. The
// user check comes before any read, so another user's bytes are never parsed and get no reply.
void handle_peer(int fd, const DeepLinkListener::OnUrls& on_urls) {
  set_timeouts(fd, kServedPeerTimeoutSeconds);
  if (!peer_is_us(fd)) {
    log::warn(kTarget, "link from another user refused");
    return;
  }
  const auto text = read_to_end(fd, kMaxForwardBytes);
  // A message that is too long, stalls or does not parse ends up as the same empty result and gets
  // one kind of refusal.
  const auto urls = text ? read_message(*text) : std::nullopt;
  if (!urls) {
    log::warn(kTarget, "malformed link message refused");
    send_all(fd, kRefused);
    return;
  }
  try {
    // The list may be empty, which means a start without links. Several peer threads can be in
    // this call at once, so the callback must allow for that. An exception leaving the thread
    // would end the program, hence the catch.
    on_urls(*urls);
  } catch (const std::exception& e) {
    log::error(kTarget, "link delivery failed", {{"error", e.what()}});
  }
  send_all(fd, kAccepted);
}

struct DeepLinkListener::Impl {
  std::filesystem::path socket_path;
  Fd lock;
  Fd listener;
  Fd stop_read, stop_write;
  // Shared with the peer threads, each of which holds its own reference while it runs.
  std::shared_ptr<OnUrls> on_urls;
  std::shared_ptr<Peers> peers = std::make_shared<Peers>();
  std::thread thread;

  void serve() {
    while (true) {
      // The poll has no timeout; the stop pipe is what wakes it when no connection comes.
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stop_read.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        log::error(kTarget, "link socket stopped", {{"error", std::strerror(errno)}});
        return;
      }
      // Looked at before the listener, so connections still waiting when the stop arrives are not
      // accepted.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) continue;
      {
        std::lock_guard l(peers->mutex);
        if (peers->active >= kMaxServedPeers) continue;  // closed unanswered
        // Counted before the thread exists; counting inside it would let wait_for_peers see zero
        // while a peer is just starting.
        ++peers->active;
      }
      try {
        std::thread([fd = std::move(peer), on = on_urls, ps = peers]() mutable {
          handle_peer(fd.get(), *on);
          // The connection is closed before the count drops, so an idle listener has no peer
          // sockets left open.
          fd.reset();
          std::lock_guard l(ps->mutex);
          // The notification is sent under the lock, and the thread's own reference keeps the
          // mutex alive until it is released, even if the waiting side has already freed its Impl.
          if (--ps->active == 0) ps->idle.notify_all();
        }).detach();
      } catch (const std::system_error&) {
        std::lock_guard l(peers->mutex);
        // The thread never started and will not lower the count itself; left as it was,
        // wait_for_peers would wait for ever.
        --peers->active;
      }
    }
  }

  void wait_for_peers() {
    std::unique_lock l(peers->mutex);
    peers->idle.wait(l, [&] { return peers->active == 0; });
  }
};

DeepLinkListener::DeepLinkListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DeepLinkListener::~DeepLinkListener() {
  // Clears the handler that start_deep_link_listener installs, which holds a reference to the App.
  notifications::set_toast_click_handler(nullptr);
  if (impl_->stop_write) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(impl_->stop_write.get(), &byte, 1);
  }
  // The loop must have ended before the peers are waited for, or it could still add one. The
  // socket file goes last, while impl_ still holds the lock, so a successor's socket cannot be the
  // one removed.
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->wait_for_peers();
  ::unlink(impl_->socket_path.c_str());
}

std::expected<std::unique_ptr<DeepLinkListener>, std::string> DeepLinkListener::start(
    const std::filesystem::path& socket_path, OnUrls on_urls) {
  auto impl = std::make_unique<Impl>();
  impl->socket_path = socket_path;
  impl->on_urls = std::make_shared<OnUrls>(std::move(on_urls));
  const auto addr = address_of(socket_path);
  if (!addr) return std::unexpected("the link socket's path is too long");

  // The lock says which instance owns the socket; it goes with the process.
  const std::filesystem::path lock_path = socket_path.native() + ".lock";
  impl->lock = Fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!impl->lock) return std::unexpected(std::string("the link socket's lock cannot be opened: ") + std::strerror(errno));
  // Must come before the unlink below, which would otherwise remove a running instance's socket.
  // The kernel drops the lock when the process ends, even after a crash, so a leftover lock file
  // blocks nobody.
  if (::flock(impl->lock.get(), LOCK_EX | LOCK_NB) != 0)
    return std::unexpected("another instance is already listening for links");

  ::unlink(socket_path.c_str());  // left by an instance that ended without cleaning up
  impl->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!impl->listener) return std::unexpected(std::string("the link socket cannot be made: ") + std::strerror(errno));
  // The mode is set between bind and listen: nobody can connect before listen, so the file is
  // already restricted to its owner by then.
  if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(impl->listener.get(), 8) != 0)
    return std::unexpected(std::string("the link socket cannot be bound: ") + std::strerror(errno));

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  impl->stop_read = Fd(pipe_fds[0]);
  impl->stop_write = Fd(pipe_fds[1]);
  // The thread uses the Impl's address, which stays the same when the unique_ptr moves into the
  // listener. The destructor joins the thread before the Impl is freed.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->serve(); });
  return std::unique_ptr<DeepLinkListener>(new DeepLinkListener(std::move(impl)));
}

std::expected<std::unique_ptr<DeepLinkListener>, std::string> start_deep_link_listener(framework::App& app) {
  // An existing state is reused, so the links from the program's start stay readable until newer
  // ones replace them.
  auto state = app.try_state<DeepLinkState>();
  if (!state) {
    state = std::make_shared<DeepLinkState>(std::vector<std::string>{});
    app.manage(state);
  }
  auto path = deep_link_socket_path();
  if (!path) return std::unexpected(path.error());
  // A click on one of the program's toasts opens its link as a later start's would.
  notifications::set_toast_click_handler([&app, state](const std::string& link) { open_links(app, *state, {link}); });
  // This callback runs on a peer's thread, not on the caller's. It holds the App by reference,
  // which is why the listener must go first.
  return DeepLinkListener::start(*path, [&app, state](std::vector<std::string> urls) {
    if (urls.empty()) {
      // One program per data folder: a later start hands over and ends.
      log::info(kTarget, "a later start handed over; bringing the window forward");
      bring_forward(app);
      return;
    }
    log::info(kTarget, "link received from another start", {{"count", urls.size()}});
    open_links(app, *state, std::move(urls));
  });
}

}  // namespace tobrink::platform::plugins
