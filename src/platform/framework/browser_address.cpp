/*
 * Opens the listening socket and draws the window tokens that a browser host later serves with.
 * BrowserHostAddress::open draws the tokens, then binds; announce_visible_windows prints the
 * address lines and remembers their labels; take_socket hands the descriptor on. The descriptor
 * has one owner at a time, and -1 marks an object that no longer holds it, so the destructor does
 * not close it again.
 */
#include "platform/framework/browser_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <utility>

#include <fmt/format.h>

#include "crypto/primitives.hpp"
#include "crypto/random.hpp"

namespace tobrink::platform::framework {

namespace {

// Written as hex by draw_window_tokens, so 32 bytes become a 64-character token that needs no
// escaping in a URL.
constexpr std::size_t kTokenBytes = 32;
constexpr int kListenBacklog = 512;

}  // namespace

std::expected<ListeningSocket, std::string> listen_on(const std::string& host, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // port must lie in 0 to 65535: the cast keeps the low 16 bits, so 65537 would become 1.
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return std::unexpected("not an IPv4 address: " + host);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string("no socket"));
  // Not SO_REUSEPORT: that would let a second process bind the same port and take
  // some of our connections. SO_REUSEADDR alone only allows a quick restart.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  socklen_t len = sizeof addr;
  // getsockname writes the bound address back into addr: when port 0 was requested, sin_port then
  // holds the port the system picked, which the result reports.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kListenBacklog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return std::unexpected(fmt::format("cannot listen on {}:{}", host, port));
  }
  return ListeningSocket{fd, static_cast<int>(ntohs(addr.sin_port))};
}

BrowserHostAddress::BrowserHostAddress(ListeningSocket socket, std::vector<BrowserWindowToken> windows)
    : socket_(socket.fd), port_(socket.port), windows_(std::move(windows)) {}

BrowserHostAddress::BrowserHostAddress(BrowserHostAddress&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      port_(other.port_),
      windows_(std::move(other.windows_)),
      announced_(std::move(other.announced_)) {}

BrowserHostAddress::~BrowserHostAddress() {
  if (socket_ >= 0) ::close(socket_);
}

std::vector<BrowserWindowToken> draw_window_tokens(const App& app) {
  std::vector<BrowserWindowToken> windows;
  for (const auto& w : app.windows())
    windows.push_back({w.label, w.page, crypto::hex_encode(crypto::system_random_bytes(kTokenBytes))});
  return windows;
}

std::expected<BrowserHostAddress, std::string> BrowserHostAddress::open(const App& app, int port) {
  auto windows = draw_window_tokens(app);
  auto socket = listen_on(kBrowserHostLoopback, port);
  if (!socket) return std::unexpected(socket.error());
  return BrowserHostAddress(*socket, std::move(windows));
}

void BrowserHostAddress::announce_visible_windows(const App& app, std::ostream* out) {
  std::ostream& to = out ? *out : std::cout;
  for (const auto& w : windows_) {
    if (!app.window_visible(w.label)) continue;
    to << browser_window_line(port_, w) << std::flush;
    announced_.insert(w.label);
  }
}

int BrowserHostAddress::take_socket() { return std::exchange(socket_, -1); }

std::string browser_window_url(int port, const BrowserWindowToken& window) {
  // The token sits in the fragment, which a browser does not send when it requests the page.
  return fmt::format("http://{}:{}/{}#token={}", kBrowserHostLoopback, port, window.page, window.token);
}

std::string browser_window_line(int port, const BrowserWindowToken& window) {
  return fmt::format("tobrink: window {} {}\n", window.label, browser_window_url(port, window));
}

}  // namespace tobrink::platform::framework
