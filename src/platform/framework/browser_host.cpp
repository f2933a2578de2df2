#include "platform/framework/browser_host.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json/text.hpp"
#include "core/log.hpp"
#include "crypto/primitives.hpp"
#include "crypto/random.hpp"
#include "platform/framework/request_gate.hpp"
#include "platform/plugins/capabilities.hpp"

namespace tobrink::platform::framework {

namespace {

constexpr const char* kTarget = "tobrink_lib::platform::browser_host";
constexpr const char* kLoopback = kBrowserHostLoopback;
constexpr const char* kEventIdHeader = "Tobrink-Event-Id";
// Event streams and calls waiting for a task each hold a server thread; requests
// still being read hold none (the gate reads them).
constexpr std::size_t kServerThreads = 32;
// Half the threads at most, so that open streams never stop calls.
constexpr std::size_t kMaxEventStreams = kServerThreads / 2;
// Raw-bytes payloads carry imported files.
constexpr std::size_t kMaxPayload = std::size_t{256} << 20;
// What a request that no check has admitted may carry: GET and HEAD take no body.
constexpr std::uint64_t kMaxUncheckedBody = 64 * 1024;
// A comment line now and then keeps proxies and idle timers from closing a stream.
constexpr auto kHeartbeat = std::chrono::seconds(15);
// How often a waiting stream looks whether its page has gone, freeing its thread.
constexpr auto kPeerCheck = std::chrono::seconds(1);
// How often a call waiting for its answer looks whether the host is closing.
constexpr auto kAnswerPoll = std::chrono::milliseconds(100);

using WindowToken = BrowserWindowToken;

// One open GET /events response.
struct EventStream {
  std::string label;
  std::deque<std::pair<std::uint64_t, std::string>> pending;  // sequence, framed text
  std::uint64_t written = 0;  // every event up to this one is on the socket (or not owed)
  std::uint64_t owed = 0;     // the last event queued for this stream
  bool open = true;
};

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void plain(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain");
}

// Keeps a call's answer for the request thread that waits on it. A text answer is
// kept as text: a large reply is never read back into values, nor copied.
class CallResponder final : public Responder {
 public:
  struct Answer {
    bool ok = false;
    json::Value value;
    std::optional<std::string> json_text;
  };

  // Takes the answer out once it has come, or nothing when the time passed first.
  std::optional<Answer> take(std::chrono::milliseconds timeout) {
    std::unique_lock l(mutex_);
    if (!cv_.wait_for(l, timeout, [this] { return answer_.has_value(); })) return std::nullopt;
    return std::exchange(answer_, std::nullopt);
  }

 protected:
  void deliver(bool ok, json::Value value) override { store({ok, std::move(value), std::nullopt}); }
  void deliver_json_text(std::string text) override { store({true, json::Value(), std::move(text)}); }

 private:
  void store(Answer answer) {
    {
      std::lock_guard l(mutex_);
      answer_ = std::move(answer);
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

constexpr std::string_view kOkHead = R"({"ok":)", kErrHead = R"({"err":)";

// {"ok": value} or {"err": text}, as the dump of that object would write it.
std::string answer_body(const CallResponder::Answer& answer) {
  std::string body(answer.ok ? kOkHead : kErrHead);
  json::append_dump(body, answer.value);
  body += '}';
  return body;
}

// A body goes out as it is. The library compresses a body set on the response at its
// best quality whenever the client accepts that, about a second of work for the page
// script, on a connection that never leaves the machine; a body given by a provider of
// known length it leaves alone.
template <class Body>
void send_as_is(httplib::Response& res, Body body, const std::string& type) {
  auto held = std::make_shared<const Body>(std::move(body));
  res.set_content_provider(held->size(), type, [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    return sink.write(reinterpret_cast<const char*>(held->data()) + offset, length);
  });
}

// A text answer goes out as {"ok": text} from where the text lies: a page of 25,000
// rows is never copied into a second, enveloped body.
void send_text_answer(httplib::Response& res, std::string text) {
  auto held = std::make_shared<const std::string>(std::move(text));
  const std::size_t length = kOkHead.size() + held->size() + 1;
  res.set_content_provider(length, "application/json",
                           [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             const std::array<std::string_view, 3> parts = {kOkHead, *held, "}"};
                             for (std::string_view part : parts) {
                               if (length == 0) break;
                               if (offset >= part.size()) {
                                 offset -= part.size();
                                 continue;
                               }
                               const std::size_t n = std::min(part.size() - offset, length);
                               if (!sink.write(part.data() + offset, n)) return false;
                               length -= n;
                               offset = 0;
                             }
                             return true;
                           });
}

// The write end of the pipe the exit signals are passed through; a handler may do
// little more than write to it.
int g_signal_pipe = -1;

void on_exit_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe, &byte, 1);
  errno = saved;
}

}  // namespace

struct BrowserHost::Impl {
  App& app;
  BrowserHostOptions options;
  GatedServer server{GateLimits{.workers = kServerThreads, .max_body = kMaxPayload}};
  int port = 0;
  std::string host_ip, host_name, origin_ip, origin_name;
  std::vector<WindowToken> windows;  // fixed after start

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t sequence = 0;  // of the last event emitted
  std::vector<std::shared_ptr<EventStream>> streams;
  bool closing = false;
  std::optional<int> exit_status;
  std::set<std::string, std::less<>> shown;
  std::optional<std::string> focused;

  std::mutex out_mutex;
  std::mutex invoke_mutex;

  Impl(App& a, BrowserHostOptions o) : app(a), options(o) {}

  const WindowToken* window(std::string_view label) const {
    for (const auto& w : windows)
      if (w.label == label) return &w;
    return nullptr;
  }

  // The label whose token this is. Every token is compared, each in constant time.
  const std::string* label_of(std::string_view token) const {
    const std::string* found = nullptr;
    for (const auto& w : windows)
      if (crypto::constant_time_equal(crypto::as_bytes(token), crypto::as_bytes(w.token))) found = &w.label;
    return found;
  }

  bool host_allowed(const httplib::Request& req) const {
    if (req.get_header_value_count("Host") != 1) return false;
    const std::string host = req.get_header_value("Host");
    return host == host_ip || host == host_name;
  }

  bool origin_allowed(const httplib::Request& req) const {
    if (!req.has_header("Origin")) return true;
    if (req.get_header_value_count("Origin") != 1) return false;
    const std::string origin = req.get_header_value("Origin");
    return origin == origin_ip || origin == origin_name;
  }

  // The calling window, from "Authorization: Bearer <token>" or, where allowed, ?token=.
  const std::string* caller(const httplib::Request& req, bool query_allowed) const {
    if (req.has_header("Authorization")) {
      if (req.get_header_value_count("Authorization") != 1) return nullptr;
      const std::string value = req.get_header_value("Authorization");
      constexpr std::string_view scheme = "Bearer ";
      if (value.size() <= scheme.size() || !ascii_iequals(std::string_view(value).substr(0, scheme.size()), scheme))
        return nullptr;
      return label_of(std::string_view(value).substr(scheme.size()));
    }
    if (query_allowed && req.get_param_value_count("token") == 1) return label_of(req.get_param_value("token"));
    return nullptr;
  }

  // Checks shared by /ipc and /events; false when res already holds the refusal.
  bool admit(const httplib::Request& req, httplib::Response& res, bool query_token, std::string& label) {
    if (!host_allowed(req)) {
      plain(res, 403, "forbidden host");
      return false;
    }
    if (!origin_allowed(req)) {
      plain(res, 403, "forbidden origin");
      return false;
    }
    const std::string* found = caller(req, query_token);
    if (!found) {
      plain(res, 401, "missing or unknown token");
      return false;
    }
    label = *found;
    return true;
  }

  void serve_asset(const httplib::Request& req, httplib::Response& res) {
    std::string_view path(req.path);
    // The library hands on targets that are not paths ("*", or "" for "#x").
    if (!path.starts_with('/')) {
      plain(res, 400, "bad request");
      return;
    }
    if (path == "/") path = "index.html";
    else path.remove_prefix(1);
    std::optional<Asset> asset = app.asset(path);
    if (!asset) {
      plain(res, 404, "not found");
      return;
    }
    res.status = 200;
    for (const auto& [name, value] : asset->headers) {
      if (ascii_iequals(name, "Content-Type") || ascii_iequals(name, "Content-Length")) continue;
      res.set_header(name, value);
    }
    send_as_is(res, std::move(asset->body), asset->mime.empty() ? "application/octet-stream" : asset->mime);
  }

  void serve_events(const httplib::Request& req, httplib::Response& res) {
    // Streams and answers carry the window's data: nothing may keep them.
    res.set_header("Cache-Control", "no-store");
    std::string label;
    if (!admit(req, res, true, label)) return;
    auto stream = std::make_shared<EventStream>();
    stream->label = label;
    {
      // Registered before the response starts: every event from here on is owed.
      std::lock_guard l(mutex);
      if (streams.size() >= kMaxEventStreams) {
        plain(res, 503, "too many event streams");
        return;
      }
      stream->written = sequence;
      streams.push_back(stream);
    }
    res.status = 200;
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) { return write_events(*stream, sink); },
        [this, stream](bool) { close_stream(stream); });
  }

  // One turn of an event stream: waits for events (or the heartbeat) and writes them.
  // A stream whose page has gone ends within kPeerCheck.
  bool write_events(EventStream& stream, httplib::DataSink& sink) {
    std::unique_lock l(mutex);
    bool any = false;
    for (auto waited = std::chrono::seconds(0); !any && waited < kHeartbeat; waited += kPeerCheck) {
      any = changed.wait_for(l, kPeerCheck, [&] { return closing || !stream.pending.empty(); });
      if (!any && GatedServer::peer_closed()) return false;
    }
    if (closing) {
      l.unlock();
      sink.done();
      return true;
    }
    if (!any) {
      l.unlock();
      constexpr std::string_view ping = ": ping\n\n";
      return sink.write(ping.data(), ping.size());
    }
    auto batch = std::move(stream.pending);
    stream.pending.clear();
    l.unlock();
    for (const auto& [seq, text] : batch)
      if (!sink.write(text.data(), text.size())) return false;
    l.lock();
    stream.written = batch.back().first;
    changed.notify_all();
    return true;
  }

  void close_stream(const std::shared_ptr<EventStream>& stream) {
    {
      std::lock_guard l(mutex);
      stream->open = false;
      stream->pending.clear();
      std::erase(streams, stream);
    }
    changed.notify_all();
  }

  // Waits until the window's streams have written every event emitted so far;
  // returns the sequence number waited for.
  std::uint64_t flush_events(const std::string& label) {
    std::unique_lock l(mutex);
    const std::uint64_t target = sequence;
    changed.wait(l, [&] {
      if (closing) return true;
      for (const auto& s : streams)
        if (s->label == label && s->open && s->written < std::min(target, s->owed)) return false;
      return true;
    });
    return target;
  }

  bool is_closing() const {
    std::lock_guard l(mutex);
    return closing;
  }

  void serve_ipc(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    std::string label;
    if (!admit(req, res, false, label)) return;
    constexpr std::string_view prefix = "/ipc/";
    std::string command = req.path.substr(prefix.size());

    // The payload is one JSON value before any command reads it, as a page's
    // JSON.stringify makes it: a key written twice keeps its last value.
    Payload payload;
    if (auto parsed = json::parse(req.body, {.duplicates = json::Duplicates::last_wins})) payload = std::move(*parsed);
    else payload = Bytes(req.body.begin(), req.body.end());

    auto responder = std::make_shared<CallResponder>();
    {
      // One call at a time, as a window's event loop delivers them: in-place commands
      // (the unlock attempt count, the re-key) rely on it. Task commands only start here.
      // Reads that run on a connection of their own need not wait for a long write.
      std::unique_lock<std::mutex> one_at_a_time(invoke_mutex, std::defer_lock);
      if (!app.runs_beside_others(command)) one_at_a_time.lock();
      app.invoke_from_window({std::move(command), std::move(payload), label, &app, responder}, kTarget);
    }

    std::optional<CallResponder::Answer> answer;
    while (!(answer = responder->take(kAnswerPoll)))
      if (is_closing()) {
        plain(res, 503, "shutting down");
        return;
      }

    const std::uint64_t through = flush_events(label);
    res.status = 200;
    res.set_header(kEventIdHeader, std::to_string(through));
    if (answer->json_text) {
      send_text_answer(res, std::move(*answer->json_text));
    } else {
      send_as_is(res, answer_body(*answer), "application/json");
    }
  }

  void configure() {
    // No response is ever sniffed into another type than the one it declares.
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    // Never let an exception's text reach the response.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
      try {
        if (ep) std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        log::error(kTarget, "request stopped", {{"error", e.what()}});
      } catch (...) {
        log::error(kTarget, "request stopped", {{"error", "unknown"}});
      }
      plain(res, 500, "internal error");
    });
    // GET and HEAD are answered here, before the library's own routing. Requests with
    // a body go on to it; the gate has framed them by their one Content-Length and
    // refused any other framing.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      using R = httplib::Server::HandlerResponse;
      if (req.method != "GET" && req.method != "HEAD") return R::Unhandled;
      if (!host_allowed(req)) plain(res, 403, "forbidden host");
      else if (req.path == "/events" && req.method == "GET") serve_events(req, res);
      else serve_asset(req, res);
      return R::Handled;
    });
    server.Post("/ipc/.+", [this](const httplib::Request& req, httplib::Response& res) { serve_ipc(req, res); });
    // A body is read only for a caller the head already shows to be a window of ours:
    // anyone else's body would be held whole in memory before its refusal.
    server.set_head_check([this](const httplib::Request& head) -> std::optional<GatedServer::HeadRefusal> {
      using Refusal = GatedServer::HeadRefusal;
      if (!host_allowed(head)) return Refusal{403, "Forbidden", "forbidden host"};
      if (head.method == "GET" || head.method == "HEAD") {
        if (head.get_header_value<std::uint64_t>("Content-Length") > kMaxUncheckedBody)
          return Refusal{413, "Payload Too Large", "payload too large"};
        return std::nullopt;
      }
      if (head.method != "POST" || !head.path.starts_with("/ipc/")) return Refusal{404, "Not Found", "not found"};
      if (!origin_allowed(head)) return Refusal{403, "Forbidden", "forbidden origin"};
      if (!caller(head, false)) return Refusal{401, "Unauthorized", "missing or unknown token"};
      return std::nullopt;
    });
  }

  void announce(const std::string& label) {
    const WindowToken* w = window(label);
    if (!w) return;
    const std::string line = browser_window_line(port, *w);
    std::lock_guard l(out_mutex);
    std::ostream& out = options.out ? *options.out : std::cout;
    out << line << std::flush;
  }

  std::string url(const WindowToken& w) const { return browser_window_url(port, w); }
};

BrowserHost::BrowserHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<BrowserHost>, std::string> BrowserHost::start(App& app, BrowserHostOptions options) {
  auto impl = std::make_unique<Impl>(app, options);
  BrowserHostAddress* address = options.address.get();
  impl->windows = address ? address->windows() : draw_window_tokens(app);
  impl->configure();

  auto bound = address ? impl->server.adopt(address->take_socket(), address->port())
                       : impl->server.bind(kLoopback, options.port);
  if (!bound) return std::unexpected(fmt::format("cannot listen on {}:{}", kLoopback, options.port));
  const int port = *bound;
  impl->port = port;
  impl->host_ip = fmt::format("{}:{}", kLoopback, port);
  impl->host_name = fmt::format("localhost:{}", port);
  impl->origin_ip = "http://" + impl->host_ip;
  impl->origin_name = "http://" + impl->host_name;

  std::unique_ptr<BrowserHost> host(new BrowserHost(std::move(impl)));
  int signal_read = -1;
  if (options.exit_on_signals && g_signal_pipe < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("cannot watch exit signals"));
    signal_read = fds[0];
    g_signal_pipe = fds[1];
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
  }
  app.attach_host(host.get());
  // The windows are announced before the threads start, as a bare server prints its
  // address before it serves: connections wait in the listening socket meanwhile, a
  // signal in the pipe.
  // Those the address has announced already are shown without a second line.
  for (const auto& w : app.windows()) {
    if (!app.window_visible(w.label)) continue;
    if (address && address->announced(w.label)) {
      std::lock_guard l(host->impl_->mutex);
      host->impl_->shown.insert(w.label);
    } else {
      host->show(w.label);
    }
  }
  host->impl_->server.start();
  if (signal_read >= 0) {
    // The process ends from run()'s caller; this thread never needs joining.
    std::thread([signal_read, h = host.get()] {
      char byte = 0;
      while (true) {
        const ssize_t n = ::read(signal_read, &byte, 1);
        if (n == 1) h->request_exit(0);
        else if (n == 0 || errno != EINTR) return;
      }
    }).detach();
  }
  return host;
}

BrowserHost::~BrowserHost() {
  {
    std::lock_guard l(impl_->mutex);
    impl_->closing = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->app.host() == this) impl_->app.attach_host(nullptr);
}

int BrowserHost::port() const { return impl_->port; }

std::string BrowserHost::origin() const { return impl_->origin_ip; }

std::string BrowserHost::window_url(std::string_view label) const {
  const WindowToken* w = impl_->window(label);
  return w ? impl_->url(*w) : std::string();
}

std::optional<std::string> BrowserHost::token(std::string_view label) const {
  const WindowToken* w = impl_->window(label);
  if (!w) return std::nullopt;
  return w->token;
}

bool BrowserHost::shown(std::string_view label) const {
  std::lock_guard l(impl_->mutex);
  return impl_->shown.contains(label);
}

std::optional<std::string> BrowserHost::focused() const {
  std::lock_guard l(impl_->mutex);
  return impl_->focused;
}

void BrowserHost::show(const std::string& label) {
  if (!impl_->window(label)) return;
  {
    std::lock_guard l(impl_->mutex);
    impl_->shown.insert(label);
  }
  impl_->announce(label);
}

void BrowserHost::hide(const std::string& label) {
  std::lock_guard l(impl_->mutex);
  if (auto it = impl_->shown.find(label); it != impl_->shown.end()) impl_->shown.erase(it);
  if (impl_->focused == label) impl_->focused.reset();
}

void BrowserHost::focus(const std::string& label) {
  if (!impl_->window(label)) return;
  std::lock_guard l(impl_->mutex);
  impl_->focused = label;
}

void BrowserHost::emit(const std::string& event, const json::Value& payload) {
  const std::string data = json::dump(payload);
  {
    std::lock_guard l(impl_->mutex);
    const std::uint64_t seq = ++impl_->sequence;
    const std::string text = fmt::format("id: {}\nevent: {}\ndata: {}\n\n", seq, event, data);
    // Only to the windows whose capability lets them receive it.
    for (auto& s : impl_->streams) {
      if (!plugins::event_listen_granted(s->label, event)) continue;
      s->pending.emplace_back(seq, text);
      s->owed = seq;
    }
  }
  impl_->changed.notify_all();
}

int BrowserHost::run() {
  std::unique_lock l(impl_->mutex);
  impl_->changed.wait(l, [this] { return impl_->exit_status.has_value(); });
  return *impl_->exit_status;
}

void BrowserHost::request_exit(int status) {
  {
    std::lock_guard l(impl_->mutex);
    if (!impl_->exit_status) impl_->exit_status = status;
  }
  impl_->changed.notify_all();
}

}  // namespace tobrink::platform::framework
