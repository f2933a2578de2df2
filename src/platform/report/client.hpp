// Our own error-report client for the service's envelope protocol. A Client fills
// in each event (id, release, environment, host name, the os/device/runtime
// contexts, the scope's breadcrumbs, a stack trace of the reporting thread on error
// events that carry none), runs the before-send filters, and queues the envelope for
// a transport thread of its own, which POSTs it to <scheme>://<host>/api/<project>/
// envelope/ with the X-Sentry-Auth header. Report logs are batched on that thread
// (100 per envelope, or every 5 s). Capturing never blocks on the network: when the
// queue is full the envelope is dropped. At process exit the requests in flight get up
// to the shutdown time-out to finish, and no new request starts.
//
// The DSN's scheme must be https; plain http is accepted only for a loopback host.
//
// The main hub (bind_client / bound_client / unbind_client) holds the one client the
// process reports to. All members and functions are thread-safe.
#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/report/dsn.hpp"
#include "platform/report/event.hpp"

namespace tobrink::platform::report {

inline constexpr std::string_view kDsnSchemeRefused = "dsn scheme must be https (http only for a loopback host)";

struct ClientOptions {
  std::string dsn_text;
  std::string release;
  std::string environment;
  double sample_rate = 1.0;
  std::size_t max_breadcrumbs = 50;
  bool attach_stacktrace = true;
  bool enable_logs = true;
  std::function<ReportEvent(ReportEvent)> before_send;
  std::function<ReportLog(ReportLog)> before_send_log;
  std::chrono::milliseconds shutdown_timeout{2000};
  // Bound of one envelope request, so a hung service cannot hold the queue forever.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
};

class Client {
 public:
  // Fails with the DSN's error text, or kDsnSchemeRefused.
  static std::expected<std::shared_ptr<Client>, std::string> create(ClientOptions options);
  // Stops the transport thread without waiting for it; what is still queued is
  // dropped (flush first).
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const ClientOptions& options() const { return options_; }
  const std::string& envelope_url() const { return url_; }

  // Keeps the newest max_breadcrumbs; each event carries them.
  void add_breadcrumb(Breadcrumb breadcrumb);
  // Returns the event id (also when sampling or a full queue dropped it).
  std::string capture_event(ReportEvent event);
  void capture_log(ReportLog log);
  // Waits until everything captured so far is sent (or failed), at most `timeout`.
  // True when the queue drained in time.
  bool flush(std::chrono::milliseconds timeout);

  struct Transport;  // queue and thread, in client.cpp

 private:
  Client(ClientOptions options, Dsn dsn);

  ClientOptions options_;
  Dsn dsn_;
  std::string url_;
  std::string auth_header_;
  std::shared_ptr<Transport> transport_;
  struct Scope;
  std::unique_ptr<Scope> scope_;
};

void bind_client(std::shared_ptr<Client> client);
// nullptr when no client is bound.
std::shared_ptr<Client> bound_client();
void unbind_client();

}  // namespace tobrink::platform::report
