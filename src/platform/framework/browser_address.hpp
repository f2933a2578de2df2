// A browser host's address, opened before the host itself: the listening socket on
// 127.0.0.1 and one random 256-bit token per declared window. The program opens it
// and prints the window lines before it loads the host's module (browser_module.hpp),
// whose HTTP library takes a few milliseconds to load: a page that connects meanwhile
// waits in the listening socket, as it waits for the server's threads to start, until
// the host takes the address over (BrowserHostOptions::address) and serves it. Nothing
// here needs the HTTP library.
// Not thread-safe: opened and announced on one thread, then handed to the host.
#pragma once
#include <expected>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/app.hpp"

namespace tobrink::platform::framework {

inline constexpr const char* kBrowserHostLoopback = "127.0.0.1";

struct BrowserWindowToken {
  std::string label;
  std::string page;
  std::string token;
};

// One new random token for each of app's windows, in their order.
std::vector<BrowserWindowToken> draw_window_tokens(const App& app);

// A listening socket, non-blocking and close-on-exec, bound with SO_REUSEADDR only,
// and the port it got.
struct ListeningSocket {
  int fd = -1;
  int port = 0;
};

// host:port, port 0 for a free one the system picks; "cannot listen on host:port" when
// the port cannot be bound.
std::expected<ListeningSocket, std::string> listen_on(const std::string& host, int port);

class BrowserHostAddress {
 public:
  // Listens on 127.0.0.1:port (0: a free one) and draws the tokens of app's windows.
  static std::expected<BrowserHostAddress, std::string> open(const App& app, int port);
  BrowserHostAddress(BrowserHostAddress&& other) noexcept;
  BrowserHostAddress& operator=(BrowserHostAddress&&) = delete;
  ~BrowserHostAddress();  // closes the socket unless a host took it

  int port() const { return port_; }
  const std::vector<BrowserWindowToken>& windows() const { return windows_; }
  bool announced(std::string_view label) const { return announced_.contains(std::string(label)); }

  // Prints the window line of every window app shows (to standard output when out is
  // null) and keeps their labels as announced.
  void announce_visible_windows(const App& app, std::ostream* out);
  // The listening socket, now the caller's; -1 once taken.
  int take_socket();

 private:
  BrowserHostAddress(ListeningSocket socket, std::vector<BrowserWindowToken> windows);
  int socket_ = -1;
  int port_ = 0;
  std::vector<BrowserWindowToken> windows_;
  std::set<std::string> announced_;
};

// "http://127.0.0.1:<port>/<page>#token=<token>"
std::string browser_window_url(int port, const BrowserWindowToken& window);
// "tobrink: window <label> <url>\n"
std::string browser_window_line(int port, const BrowserWindowToken& window);

}  // namespace tobrink::platform::framework
