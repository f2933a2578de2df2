// Drives the browser host the way a page or an automation script does: over HTTP on
// 127.0.0.1, with a window's token.
//
//   BrowserHarness h(my_table(), {{.label = "main"}});
//   BrowserReply r = h.client("main").call("tobrink_version");   // r.ok, r.value
//   EventStream events(h.host->port(), *h.host->token("main")); // subscribed on return
//
// For a host in another process, read its window line with parse_window_line and make
// a BrowserClient from the address. EventStream reads the raw socket so a test can see
// exactly what has arrived so far; every wait is bounded so a failing test still ends.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "core/json/json.hpp"
#include "platform/framework/app.hpp"
#include "platform/framework/browser_host.hpp"
#include "shell/ipc/dispatcher.hpp"

namespace tobrink::testing {

// "tobrink: window <label> <url>" with url http://127.0.0.1:<port>/<page>#token=<token>.
struct WindowAddress {
  std::string label;
  int port = 0;
  std::string page;
  std::string token;
};

inline std::optional<WindowAddress> parse_window_line(std::string_view line) {
  constexpr std::string_view lead = "tobrink: window ";
  constexpr std::string_view scheme = "http://127.0.0.1:";
  constexpr std::string_view mark = "#token=";
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.starts_with(lead)) return std::nullopt;
  line.remove_prefix(lead.size());
  auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  WindowAddress a;
  a.label = std::string(line.substr(0, space));
  std::string_view url = line.substr(space + 1);
  if (!url.starts_with(scheme)) return std::nullopt;
  url.remove_prefix(scheme.size());
  auto slash = url.find('/');
  auto hash = url.find(mark);
  if (slash == std::string_view::npos || hash == std::string_view::npos || hash < slash) return std::nullopt;
  a.port = std::stoi(std::string(url.substr(0, slash)));
  a.page = std::string(url.substr(slash + 1, hash - slash - 1));
  a.token = std::string(url.substr(hash + mark.size()));
  return a;
}

struct BrowserReply {
  int status = 0;     // HTTP status; 0 when no response came
  bool ok = false;    // {"ok": …} rather than {"err": …}
  json::Value value;  // the value under "ok" or "err"
  std::string body;
  std::string event_id;  // the Tobrink-Event-Id header
  // The rejection text ("" when resolved).
  std::string error() const { return !ok && value.is_string() ? value.as_string() : std::string(); }
  std::string text() const { return json::dump(value); }
};

class BrowserClient {
 public:
  BrowserClient(int port, std::string token) : http_("127.0.0.1", port), token_(std::move(token)) {
    http_.set_read_timeout(std::chrono::seconds(120));
  }
  explicit BrowserClient(const WindowAddress& a) : BrowserClient(a.port, a.token) {}

  // POST /ipc/<command> with the body as it stands (JSON text, or anything else for a
  // raw-bytes payload).
  BrowserReply call(const std::string& command, const std::string& body = "{}", httplib::Headers extra = {},
                    const std::string& content_type = "application/json") {
    extra.emplace("Authorization", "Bearer " + token_);
    return post("/ipc/" + command, extra, body, content_type);
  }

  // A POST with exactly the given headers (no token added).
  BrowserReply post(const std::string& path, const httplib::Headers& headers, const std::string& body,
                    const std::string& content_type = "application/json") {
    BrowserReply r;
    auto res = http_.Post(path, headers, body, content_type);
    if (!res) return r;
    r.status = res->status;
    r.body = res->body;
    r.event_id = res->get_header_value("Tobrink-Event-Id");
    if (r.status != 200) return r;
    auto parsed = json::parse(r.body);
    if (!parsed || !parsed->is_object() || parsed->size() != 1) return r;
    const auto& [key, value] = parsed->as_object().front();
    r.ok = key == "ok";
    r.value = value;
    return r;
  }

  httplib::Client& http() { return http_; }

 private:
  httplib::Client http_;
  std::string token_;
};

namespace detail {

inline int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

inline bool send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Appends what arrives within timeout_ms (0: only what is already here); false on
// timeout, end or error.
inline bool receive(int fd, std::string& into, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[4096];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

inline int status_of(std::string_view head) {
  // "HTTP/1.1 200 OK"
  auto space = head.find(' ');
  if (space == std::string_view::npos || head.size() < space + 4) return 0;
  return std::stoi(std::string(head.substr(space + 1, 3)));
}

}  // namespace detail

// Sends one request as written (it should carry "Connection: close") and returns the
// response's status, 0 when none came.
inline int raw_request_status(int port, const std::string& request) {
  int fd = detail::connect_loopback(port);
  if (fd < 0) return 0;
  std::string got;
  if (detail::send_all(fd, request))
    while (got.find("\r\n") == std::string::npos && detail::receive(fd, got, 10000)) {
    }
  ::close(fd);
  return detail::status_of(got);
}

// One GET /events subscription on its own socket, asking for compression as browsers
// do. The constructor returns once the response headers arrived, so the subscription
// is registered.
class EventStream {
 public:
  struct Event {
    std::string id;
    std::string name;
    std::string data;
  };
  enum class TokenIn { header, query, none };

  EventStream(int port, const std::string& token, TokenIn where = TokenIn::header, std::string host = "") {
    fd_ = detail::connect_loopback(port);
    if (fd_ < 0) return;
    if (host.empty()) host = "127.0.0.1:" + std::to_string(port);
    std::string request = "GET /events" + (where == TokenIn::query ? "?token=" + token : std::string()) +
                          " HTTP/1.1\r\nHost: " + host +
                          "\r\nAccept: text/event-stream\r\nAccept-Encoding: gzip, deflate, br\r\n";
    if (where == TokenIn::header) request += "Authorization: Bearer " + token + "\r\n";
    request += "\r\n";
    if (!detail::send_all(fd_, request)) return;
    std::size_t end;
    while ((end = raw_.find("\r\n\r\n")) == std::string::npos)
      if (!detail::receive(fd_, raw_, 10000)) return;
    head_ = raw_.substr(0, end);
    raw_.erase(0, end + 4);
    status_ = detail::status_of(head_);
  }
  ~EventStream() {
    if (fd_ >= 0) ::close(fd_);
  }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  int status() const { return status_; }
  const std::string& head() const { return head_; }

  // The next event, waiting up to timeout for it.
  std::optional<Event> next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto e = take()) return e;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !detail::receive(fd_, raw_, static_cast<int>(left.count()))) return take();
      decode();
    }
  }

  // The events already on the socket, without waiting.
  std::vector<Event> arrived() {
    while (detail::receive(fd_, raw_, 0)) decode();
    std::vector<Event> out;
    while (auto e = take()) out.push_back(std::move(*e));
    return out;
  }

  // Reads what arrives within timeout into the event text, without parsing it.
  bool receive_some(std::chrono::milliseconds timeout) {
    bool got = detail::receive(fd_, raw_, static_cast<int>(timeout.count()));
    decode();
    return got;
  }
  // The event text received so far that is not yet taken.
  const std::string& pending_text() const { return body_; }

 private:
  // Moves whole chunks of the chunked body into body_.
  void decode() {
    for (;;) {
      auto line_end = raw_.find("\r\n");
      if (line_end == std::string::npos) return;
      std::size_t size = std::stoul(raw_.substr(0, line_end), nullptr, 16);
      if (raw_.size() < line_end + 2 + size + 2) return;
      body_.append(raw_, line_end + 2, size);
      raw_.erase(0, line_end + 2 + size + 2);
      if (size == 0) return;
    }
  }

  std::optional<Event> take() {
    decode();
    for (;;) {
      auto end = body_.find("\n\n");
      if (end == std::string::npos) return std::nullopt;
      std::string block = body_.substr(0, end);
      body_.erase(0, end + 2);
      Event e;
      bool any = false;
      std::istringstream lines(block);
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(":")) continue;  // comment
        auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string field = line.substr(0, colon), value = line.substr(colon + 2);
        if (field == "id") e.id = value;
        else if (field == "event") e.name = value;
        else if (field == "data") e.data = value;
        else continue;
        any = true;
      }
      if (any) return e;
    }
  }

  int fd_ = -1;
  int status_ = 0;
  std::string head_;
  std::string raw_;   // bytes of the chunked body not yet decoded
  std::string body_;  // decoded event text not yet taken
};

// An application with its windows, a command table and a browser host on a free port.
// Window lines go to `out`. Every call that reaches the dispatcher is counted and shown
// to on_dispatch first.
class BrowserHarness {
 public:
  explicit BrowserHarness(shell::ipc::CommandTable commands = app::build_command_table(),
                          std::vector<platform::framework::WindowConfig> windows = {{.label = "main", .page = "index.html"}})
      : app(std::move(windows)), table(std::move(commands)) {
    app.set_invoke_handler([this](platform::framework::InvokeCall call) {
      ++dispatched;
      if (on_dispatch) on_dispatch(call);
      return shell::ipc::dispatch_command(table, std::move(call));
    });
    app.set_runs_beside_others([this](std::string_view command) { return table.is_read_only(command); });
    auto started = platform::framework::BrowserHost::start(app, {.port = 0, .out = &out});
    if (started) host = std::move(*started);
    else start_error = started.error();
  }

  BrowserClient client(const std::string& label) { return BrowserClient(host->port(), *host->token(label)); }

  platform::framework::App app;
  shell::ipc::CommandTable table;
  std::ostringstream out;
  std::atomic<int> dispatched{0};
  std::function<void(const platform::framework::InvokeCall&)> on_dispatch;
  std::unique_ptr<platform::framework::BrowserHost> host;
  std::string start_error;
};

}  // namespace tobrink::testing
