// The browser host: the application's windows as pages served on 127.0.0.1, for
// automation and machines without a display (TOBRINK_WEBVIEW=browser).
//
// Each declared window gets one random 256-bit token at start; a request's window is
// the one whose token it carries, never anything else it says. Routes:
//   GET /, GET /<asset>   the asset set through App::asset ("/" is "index.html")
//   POST /ipc/<command>   Authorization: Bearer <token>, the payload as body (JSON, or
//                         raw bytes when the body is not JSON); answers
//                         200 {"ok": value} or 200 {"err": "text"}
//   GET /events           the same token (header, or ?token= for EventSource) as
//                         server-sent events: "id: <n>\nevent: <name>\ndata: <json>\n\n"
// Every request must name the host as 127.0.0.1:<port> or localhost:<port> (403
// otherwise: no DNS rebinding); /ipc and /events refuse a foreign Origin (403) and a
// missing or unknown token (401).
//
// Ordering: events carry a sequence number; before a reply is written, the host waits
// until every open event stream of the calling window has written all events emitted
// up to the answer, and the reply names that number in its Tobrink-Event-Id header.
// An event stream is registered before its response starts, so once the page sees the
// stream open it gets every later event.
//
// Calls reach App::invoke one at a time, as a window's event loop delivers them (a
// task command only starts there). A request body must come with one Content-Length
// and no transfer or content coding (411, 400 or 415 otherwise, unread).
//
// Slow clients: a gate in front of the HTTP library (request_gate.hpp) reads every
// request whole before a server thread takes it, with bounds on the head and deadlines,
// and caps the connections. Open event streams each hold a thread, so at most half the
// threads serve streams (503 beyond); a stream whose client has gone ends within a second.
//
// Thread-safe: the server answers on its own threads; show/hide/focus/emit and
// request_exit may be called from any thread. Destroy the host only after the
// application has stopped emitting and calling (it detaches itself from the App).
#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/framework/app.hpp"
#include "platform/framework/browser_address.hpp"

namespace tobrink::platform::framework {

struct BrowserHostOptions {
  int port = 0;                 // 0: a free one the system picks
  std::ostream* out = nullptr;  // where window lines go; nullptr: standard output
  // SIGTERM and SIGINT end run() with status 0, as closing the window does in the GTK
  // host. For the program only: it takes over the process's handlers of both.
  bool exit_on_signals = false;
  // Opened and announced before the host (browser_address.hpp): the host serves its
  // socket with its tokens and does not announce its windows again.
  std::shared_ptr<BrowserHostAddress> address;
};

// Reads TOBRINK_BROWSER_PORT (unset or empty: 0); a value that is not a port from 0
// to 65535 is an error text.
std::expected<BrowserHostOptions, std::string> browser_host_options_from_env();

class BrowserHost final : public Host {
 public:
  // Binds 127.0.0.1, starts serving, attaches itself to app and announces the windows
  // that are already visible. Fails when the port cannot be bound.
  static std::expected<std::unique_ptr<BrowserHost>, std::string> start(App& app, BrowserHostOptions options = {});
  ~BrowserHost() override;
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // http://127.0.0.1:<port>/<page>#token=<token>; "" for an unknown label.
  std::string window_url(std::string_view label) const;
  // For drivers in the same process; nullopt for an unknown label.
  std::optional<std::string> token(std::string_view label) const;
  bool shown(std::string_view label) const;
  std::optional<std::string> focused() const;

  // Prints "tobrink: window <label> <url>" on its own line.
  void show(const std::string& label) override;
  void hide(const std::string& label) override;
  void focus(const std::string& label) override;
  // To every open event stream of every window.
  void emit(const std::string& event, const json::Value& payload) override;
  // Blocks until request_exit; returns its status.
  int run() override;
  void request_exit(int status) override;

 private:
  struct Impl;
  explicit BrowserHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tobrink::platform::framework
