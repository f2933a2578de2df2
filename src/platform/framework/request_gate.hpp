// A cpp-httplib server behind a gate of our own. The library reads a request head
// line by line on one of its pool threads, with no bound on the number of header
// lines and no deadline for the whole head, so a slow or idle client holds a thread
// and a few dozen of them stop the server. Here one thread accepts every connection
// and reads each request, head and body, without blocking; only a complete request
// goes to a worker, which runs it through the library's request handling from
// memory and writes the reply on the socket. Between requests a connection is the
// gate's again, so idle keep-alive connections hold no worker either.
//
// The gate frames requests itself and refuses, with the connection closed: a head
// over max_head_bytes or with more than max_header_lines lines (431), a head not
// complete within head_deadline of the connection starting to wait for it (408, or
// a silent close when nothing of it came), a body not framed by exactly one
// Content-Length (411 with Transfer-Encoding or, for a method other than GET and
// HEAD, without a length; 400 with two lengths or one that is not a number), a
// compressed body (415), a body over max_body (413). A body that stalls for
// body_stall is dropped. At max_connections a new connection takes the place of the
// one that has waited longest for its next head; with none waiting it is closed.
//
// Include only where the library's header is wanted anyway: this one pulls it in.
// start and stop from one thread; peer_closed from a handler on a worker.
#pragma once
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <memory>
#include <string>

namespace tobrink::platform::framework {

struct GateLimits {
  std::size_t workers = 32;
  std::size_t max_connections = 256;
  std::size_t max_head_bytes = 16 * 1024;
  std::size_t max_header_lines = 100;
  std::chrono::milliseconds head_deadline{5000};
  std::chrono::milliseconds body_stall{5000};
  std::size_t max_body = std::size_t{256} << 20;
  // A reply write that makes no progress for this long ends its connection.
  std::chrono::milliseconds write_stall{5000};
};

class GatedServer : public httplib::Server {
 public:
  explicit GatedServer(GateLimits limits = {});
  ~GatedServer() override;
  GatedServer(const GatedServer&) = delete;
  GatedServer& operator=(const GatedServer&) = delete;

  // Binds host:port (0: a free one) with SO_REUSEADDR only; answers the bound port.
  std::expected<int, std::string> bind(const std::string& host, int port);
  // Takes over a listening socket made by listen_on (browser_address.hpp) instead,
  // bound to `port`; closes it on failure and in stop().
  std::expected<int, std::string> adopt(int listening_socket, int port);
  // Starts the gate and its workers on the bound socket.
  void start();
  // Closes every connection and joins the threads; requests being served finish
  // first (their sockets are shut, so a blocked write ends at once).
  void stop();

  // On a worker serving a request: whether its client has closed the connection.
  static bool peer_closed();

  // Looks at the head of a request that announces a body, on the gate thread, before
  // any of the body is read: a refusal is sent at once and the body is never held.
  // The request carries the method, target, path and headers only. Set before start().
  struct HeadRefusal {
    int status;
    std::string reason;
    std::string text;
  };
  using HeadCheck = std::function<std::optional<HeadRefusal>(const httplib::Request& head)>;
  void set_head_check(HeadCheck check);

 private:
  struct Gate;
  std::unique_ptr<Gate> gate_;
};

}  // namespace tobrink::platform::framework
