/*
 * Puts one polling thread between the sockets and httplib, so that a worker is occupied only by a
 * request that has come in whole. The gate thread accepts connections, collects head and body
 * under deadlines, and itself refuses what breaks the limits. A finished request goes to a worker
 * through jobs; httplib parses it from memory through GateStream and answers straight to the
 * socket. The worker then hands the connection back through returned and wakes the gate by
 * eventfd. The calls go in the order bind or adopt, start, stop.
 */
#include "platform/framework/request_gate.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/text_case.hpp"
#include "platform/framework/browser_address.hpp"

namespace tobrink::platform::framework {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes a refused connection may still send us before it is closed, so that its
// client reads the refusal instead of a reset.
constexpr std::size_t kDrainBytes = std::size_t{1} << 20;
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kReadChunk = 64 * 1024;
// Body bytes are kept in pieces of about this size, freed as the library reads them.
constexpr std::size_t kBodyPiece = std::size_t{1} << 20;

// A request goes Head, Body if part of it is still to come, Busy, and back to Head when the
// connection is kept. Draining is reached from Head alone, by a refusal, and ends in closing.
enum class Phase { Head, Body, Busy, Draining };

// Owned by the gate's connection list. While it is Busy a worker uses head and body and sets keep;
// the handovers through jobs and returned, both under the mutex, order the two threads' accesses.
struct Connection {
  int fd = -1;
  Phase phase = Phase::Head;
  std::string in;           // received and not yet part of a request
  std::size_t scanned = 0;  // of `in`: the lines before this offset are complete
  std::size_t lines = 0;    // header lines so far
  std::string head;         // of the request being read or served
  std::deque<std::string> body;
  std::size_t body_left = 0;
  std::size_t drained = 0;
  // Its meaning follows the phase: the end of the head's time, of the pause between two body
  // reads, or of draining. It is not looked at while Busy.
  Clock::time_point deadline;
  Clock::time_point waiting_since;
  bool keep = false;  // the worker's verdict: the connection may take another request
};

// Set around process_request on a worker, so that peer_closed finds the socket of the request its
// own thread is serving.
thread_local Connection* t_serving = nullptr;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What the gate needs of a complete head. Header lines are read as the library reads
// them: split at LF, and a line not ending in CRLF is no header.
struct Framing {
  std::string_view method;
  // Counts Content-Length lines, so that a repeated one is refused even when both values agree.
  int lengths = 0;
  std::optional<std::uint64_t> length;
  bool transfer_coded = false;
  bool content_coded = false;
  bool expects_continue = false;
};

// Each complete header line of a head from `at` on, as its name and trimmed value; a
// line without CRLF or a colon is passed over.
template <typename Fn>
void for_each_header(std::string_view head, std::size_t at, Fn&& fn) {
  // The head must end in LF, or find would return npos here. The blank line that closes it has no
  // colon and is passed over.
  while (at < head.size()) {
    std::size_t end = head.find('\n', at);
    std::string_view line = head.substr(at, end - at + 1);
    at = end + 1;
    if (!line.ends_with("\r\n")) continue;
    line.remove_suffix(2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    fn(line.substr(0, colon), trim(line.substr(colon + 1)));
  }
}

Framing read_framing(std::string_view head) {
  Framing f;
  std::size_t eol = head.find('\n');
  std::string_view request_line = head.substr(0, eol);
  f.method = request_line.substr(0, request_line.find(' '));
  for_each_header(head, eol + 1, [&](std::string_view name, std::string_view value) {
    if (core::equals_ascii_ci(name, "Content-Length")) {
      ++f.lengths;
      std::uint64_t n = 0;
      // The digits have to fill the whole value: "12" gives 12, while "12a", "-1", an empty value
      // and an overflow leave length empty, which refusal_for answers with 400.
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && p == value.data() + value.size() && !value.empty() && value.front() != '+')
        f.length = n;
      else
        f.length.reset();
    } else if (core::equals_ascii_ci(name, "Transfer-Encoding")) {
      f.transfer_coded = true;
    } else if (core::equals_ascii_ci(name, "Content-Encoding")) {
      f.content_coded = true;
    } else if (core::equals_ascii_ci(name, "Expect") && core::equals_ascii_ci(value, "100-continue")) {
      f.expects_continue = true;
    }
  });
  return f;
}

// The method, target, path and headers of a complete head, read as read_framing does.
httplib::Request head_request(std::string_view head) {
  httplib::Request req;
  std::size_t eol = head.find('\n');
  std::string_view request_line = head.substr(0, eol);
  if (request_line.ends_with('\r')) request_line.remove_suffix(1);
  const std::size_t sp1 = request_line.find(' ');
  req.method = std::string(request_line.substr(0, sp1));
  // For "GET /a?x=1 HTTP/1.1" the target is "/a?x=1" and the path "/a", not percent-decoded.
  // Without a space both stay empty.
  if (sp1 != std::string_view::npos) {
    std::string_view rest = request_line.substr(sp1 + 1);
    req.target = std::string(rest.substr(0, rest.find(' ')));
    req.path = req.target.substr(0, req.target.find('?'));
  }
  for_each_header(head, eol + 1, [&](std::string_view name, std::string_view value) {
    req.headers.emplace(std::string(name), std::string(value));
  });
  return req;
}

// The head without its Expect lines: the gate has answered them already.
std::string without_expect(std::string_view head) {
  std::string out;
  out.reserve(head.size());
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find('\n', at);
    std::string_view line = head.substr(at, end - at + 1);
    at = end + 1;
    std::size_t colon = line.find(':');
    if (out.empty() || colon == std::string_view::npos || !core::equals_ascii_ci(line.substr(0, colon), "Expect")) out += line;
  }
  return out;
}

struct Refusal {
  int status;
  const char* reason;
  const char* text;
};

constexpr Refusal kHeadTooLarge{431, "Request Header Fields Too Large", "request head too large"};
constexpr Refusal kHeadTimeout{408, "Request Timeout", "request head too slow"};
constexpr Refusal kLengthRequired{411, "Length Required", "length required"};
constexpr Refusal kBadLength{400, "Bad Request", "bad length"};
constexpr Refusal kEncodedBody{415, "Unsupported Media Type", "encoded body"};
constexpr Refusal kBodyTooLarge{413, "Payload Too Large", "payload too large"};
constexpr Refusal kTooManyConnections{503, "Service Unavailable", "too many connections"};

// The order decides which answer a head with several faults gets. Transfer codings go first, as
// the gate finds a body's end by Content-Length alone. GET and HEAD may omit the length; a POST
// without a body has to say Content-Length: 0. A length equal to max_body still passes.
std::optional<Refusal> refusal_for(const Framing& f, std::size_t max_body) {
  const bool bodiless_method = f.method == "GET" || f.method == "HEAD";
  if (f.transfer_coded) return kLengthRequired;
  if (f.lengths > 1) return kBadLength;
  if (f.lengths == 0) return bodiless_method ? std::nullopt : std::optional(kLengthRequired);
  if (!f.length) return kBadLength;
  if (f.content_coded && !bodiless_method) return kEncodedBody;
  if (*f.length > max_body) return kBodyTooLarge;
  return std::nullopt;
}

// One attempt that neither blocks the gate thread nor raises SIGPIPE; whatever the socket does not
// take is dropped.
void send_now(int fd, std::string_view bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

// A request as the library reads it: the head, then the body, then the end.
class GateStream final : public httplib::Stream {
 public:
  GateStream(Connection& c, std::chrono::milliseconds write_stall) : c_(c), write_stall_(write_stall) {}

  bool is_readable() const override { return head_at_ < c_.head.size() || !c_.body.empty(); }

  bool is_writable() const override {
    pollfd p{c_.fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(write_stall_.count()));
    return ready > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
  }

  // Hands out the head first and then the body, so a read may be shorter than asked: with 30 head
  // bytes left, a read of 100 returns 30. The final 0 marks the request's end.
  ssize_t read(char* ptr, size_t size) override {
    if (head_at_ < c_.head.size()) {
      const std::size_t n = std::min(size, c_.head.size() - head_at_);
      std::copy_n(c_.head.data() + head_at_, n, ptr);
      head_at_ += n;
      return static_cast<ssize_t>(n);
    }
    while (!c_.body.empty()) {
      std::string& piece = c_.body.front();
      if (body_at_ == piece.size()) {
        c_.body.pop_front();
        body_at_ = 0;
        continue;
      }
      const std::size_t n = std::min(size, piece.size() - body_at_);
      std::copy_n(piece.data() + body_at_, n, ptr);
      body_at_ += n;
      return static_cast<ssize_t>(n);
    }
    return 0;
  }

  // Sends everything or returns -1. The socket is non-blocking, so a full buffer leads to
  // is_writable; write_stall thus limits each wait for the client, not the length of the whole
  // answer.
  ssize_t write(const char* ptr, size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!is_writable()) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  void address(bool local, std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int rc = local ? ::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len)
                         : ::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0 || addr.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) ip = text;
    port = ntohs(addr.sin_port);
  }

  Connection& c_;
  std::chrono::milliseconds write_stall_;
  std::size_t head_at_ = 0;
  std::size_t body_at_ = 0;
};

}  // namespace

struct GatedServer::Gate {
  GatedServer& owner;
  GateLimits limits;
  int listener = -1;
  int wake = -1;  // eventfd: a worker handed a connection back, or stop
  std::thread gate_thread;
  std::vector<std::thread> workers;
  std::vector<std::unique_ptr<Connection>> connections;  // the gate thread's, Busy ones aside

  // Guards jobs, returned, idle and stopping. The connections and workers lists are changed by
  // start() before the gate thread exists, then by that thread, and by stop() once it has joined
  // it.
  std::mutex mutex;
  std::condition_variable work;
  std::deque<Connection*> jobs;
  std::vector<Connection*> returned;
  std::size_t idle = 0;  // workers waiting for a job
  bool stopping = false;
  HeadCheck head_check;

  Gate(GatedServer& o, GateLimits l) : owner(o), limits(l) {}

  void signal_gate() {
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }

  void close_connection(Connection* c) {
    ::close(c->fd);
    // This destroys the Connection, so no pointer to it may be used afterwards, and a worker must
    // not hold it.
    std::erase_if(connections, [c](const auto& p) { return p.get() == c; });
  }

  // Waits for the next head from now on.
  void await_head(Connection& c, Clock::time_point now) {
    // The in buffer is left alone, since it may already hold the start of the next request.
    c.phase = Phase::Head;
    c.head.clear();
    c.body.clear();
    c.body_left = 0;
    c.scanned = 0;
    c.lines = 0;
    c.waiting_since = now;
    c.deadline = now + limits.head_deadline;
  }

  void refuse(Connection& c, const Refusal& r, Clock::time_point now, std::string_view extra_headers = {}) {
    send_now(c.fd, fmt::format("HTTP/1.1 {} {}\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n"
                               "{}Connection: close\r\n\r\n{}",
                               r.status, r.reason, std::string_view(r.text).size(), extra_headers, r.text));
    ::shutdown(c.fd, SHUT_WR);
    // Only our sending side is shut: the gate goes on reading and discarding until the client
    // ends, kDrainBytes have come or kDrainTime is over.
    c.phase = Phase::Draining;
    c.in.clear();
    c.drained = 0;
    c.deadline = now + kDrainTime;
  }

  void dispatch(Connection& c) {
    c.phase = Phase::Busy;
    {
      std::lock_guard l(mutex);
      // The new job counts in the comparison below: with one idle worker a first job gives 1 > 1
      // and starts none, a second one queued beside it gives 2 > 1 and starts another.
      jobs.push_back(&c);
      // Workers start as requests come, up to the limit: an idle host holds one.
      if (jobs.size() > idle && workers.size() < limits.workers) add_worker();
    }
    work.notify_one();
  }

  // On the gate thread (or in start(), before it runs). Without a new worker the job
  // waits for a busy one.
  void add_worker() {
    try {
      workers.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
    }
  }

  // Looks for the end of the head in what has come; moves on when it is there.
  void advance_head(Connection& c, Clock::time_point now) {
    // Each call goes on after the last complete line. For "GET / HTTP/1.1", "Host: a" and the
    // blank line, scanned moves to 16, 25 and 27, and 27 becomes head_end. A blank first line
    // counts as the request line and ends nothing.
    std::optional<std::size_t> head_end;
    while (!head_end) {
      const std::size_t eol = c.in.find('\n', c.scanned);
      if (eol == std::string::npos) break;
      const bool request_line = c.scanned == 0;
      const std::string_view line(c.in.data() + c.scanned, eol + 1 - c.scanned);
      c.scanned = eol + 1;
      if (!request_line && line == "\r\n") head_end = c.scanned;
      else if (!request_line && ++c.lines > limits.max_header_lines) return refuse(c, kHeadTooLarge, now);
    }
    // Without an end, all that has come belongs to the head, so an endless line is stopped as
    // well.
    if ((head_end ? *head_end : c.in.size()) > limits.max_head_bytes) return refuse(c, kHeadTooLarge, now);
    if (!head_end) return;

    const Framing framing = read_framing(std::string_view(c.in).substr(0, *head_end));
    if (auto refusal = refusal_for(framing, limits.max_body)) return refuse(c, *refusal, now);
    // Asked only when a body is announced, so that a refusal comes before the gate waits for the
    // rest of it.
    if (head_check && framing.length.value_or(0) > 0)
      if (auto r = head_check(head_request(std::string_view(c.in).substr(0, *head_end))))
        return refuse(c, Refusal{r->status, r->reason.c_str(), r->text.c_str()}, now,
                      "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n");
    c.head = framing.expects_continue ? without_expect(std::string_view(c.in).substr(0, *head_end))
                                      : c.in.substr(0, *head_end);
    const std::size_t length = framing.length.value_or(0);
    // With a length of 10 and 4 body bytes here, have is 4 and body_left 6. With a length of 3 and
    // 8 bytes here, 5 stay in c.in for the next request.
    const std::size_t have = std::min(length, c.in.size() - *head_end);
    if (have > 0) c.body.emplace_back(c.in, *head_end, have);
    c.in.erase(0, *head_end + have);
    c.body_left = length - have;
    if (c.body_left == 0) return dispatch(c);
    if (framing.expects_continue) send_now(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
    c.phase = Phase::Body;
    c.deadline = now + limits.body_stall;
  }

  // Reads what the connection has sent. False when it is to be closed.
  bool on_readable(Connection& c, Clock::time_point now) {
    char buf[kReadChunk];
    // In Body the read stops at the request's end, so body_left cannot drop below zero and a
    // following request stays in the socket.
    const std::size_t want = c.phase == Phase::Body ? std::min(sizeof buf, c.body_left) : sizeof buf;
    const ssize_t n = ::recv(c.fd, buf, want, 0);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    const auto got = static_cast<std::size_t>(n);
    switch (c.phase) {
      case Phase::Head:
        c.in.append(buf, got);
        advance_head(c, now);
        return true;
      case Phase::Body:
        if (c.body.empty() || c.body.back().size() >= kBodyPiece) c.body.emplace_back();
        c.body.back().append(buf, got);
        c.body_left -= got;
        // Each arrival restarts the pause limit, whereas the head's deadline is fixed when the
        // wait for it begins.
        c.deadline = now + limits.body_stall;
        if (c.body_left == 0) dispatch(c);
        return true;
      case Phase::Draining:
        c.drained += got;
        return c.drained < kDrainBytes;
      case Phase::Busy:
        return true;
    }
    return true;
  }

  // Taken back from the workers.
  void take_back(Clock::time_point now) {
    // Emptied before the list is taken: a worker that hands back later signals again, so its
    // connection is not left lying. One read clears any number of signals, hence the whole list
    // goes at once.
    std::uint64_t count = 0;
    (void)!::read(wake, &count, sizeof count);
    std::vector<Connection*> back;
    {
      std::lock_guard l(mutex);
      back.swap(returned);
    }
    for (Connection* c : back) {
      if (!c->keep) {
        close_connection(c);
        continue;
      }
      await_head(*c, now);
      // Bytes already in memory do not make poll report the socket, so a request that came along
      // with the previous one has to be looked for here.
      if (!c->in.empty()) advance_head(*c, now);
    }
  }

  void accept_all(Clock::time_point now) {
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      // Busy connections count too. At the limit a waiting one makes room for the newcomer, which
      // is refused only if there is none.
      if (connections.size() >= limits.max_connections && !evict_one()) {
        const Refusal& r = kTooManyConnections;
        send_now(fd, fmt::format("HTTP/1.1 {} {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", r.status, r.reason));
        ::close(fd);
        continue;
      }
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      await_head(*c, now);
      connections.push_back(std::move(c));
    }
  }

  // Closes the connection that has waited longest for a head; false when none waits.
  bool evict_one() {
    // Connections in Body or Busy are spared; a Busy one is also queued for a worker or in its
    // hands and must not be destroyed.
    Connection* oldest = nullptr;
    for (const auto& c : connections)
      if ((c->phase == Phase::Head || c->phase == Phase::Draining) &&
          (!oldest || c->waiting_since < oldest->waiting_since))
        oldest = c.get();
    if (!oldest) return false;
    close_connection(oldest);
    return true;
  }

  void on_deadline(Connection& c, Clock::time_point now, std::vector<Connection*>& closing) {
    // A half-sent head gets a 408. A connection with nothing pending, a stalled body or an expired
    // drain is closed without an answer.
    if (c.phase == Phase::Head && !c.in.empty()) return refuse(c, kHeadTimeout, now);
    closing.push_back(&c);
  }

  void run() {
    std::vector<pollfd> fds;
    std::vector<Connection*> polled;
    std::vector<Connection*> closing;
    for (;;) {
      {
        std::lock_guard l(mutex);
        if (stopping) return;
      }
      fds.clear();
      polled.clear();
      fds.push_back({wake, POLLIN, 0});
      fds.push_back({listener, POLLIN, 0});
      auto now = Clock::now();
      auto next = now + std::chrono::seconds(1);
      for (const auto& c : connections) {
        if (c->phase == Phase::Busy) continue;
        fds.push_back({c->fd, POLLIN, 0});
        polled.push_back(c.get());
        next = std::min(next, c->deadline);
      }
      // Rounded up, as 0.4 ms cut down to 0 would make poll return at once, over and over, until
      // the deadline.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
      if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) return;
      now = Clock::now();

      closing.clear();
      for (std::size_t i = 0; i < polled.size(); ++i) {
        Connection* c = polled[i];
        if (fds[i + 2].revents && c->phase != Phase::Busy && !on_readable(*c, now)) closing.push_back(c);
      }
      for (Connection* c : polled)
        if (c->phase != Phase::Busy && c->deadline <= now && std::find(closing.begin(), closing.end(), c) == closing.end())
          on_deadline(*c, now, closing);
      // Closing waits until both loops are through, because they use the raw pointers in polled.
      // Taking back and accepting come last for the same reason: both may destroy connections.
      for (Connection* c : closing) close_connection(c);
      if (fds[0].revents & POLLIN) take_back(now);
      if (fds[1].revents & POLLIN) accept_all(now);
    }
  }

  void serve() {
    for (;;) {
      Connection* c = nullptr;
      {
        std::unique_lock l(mutex);
        ++idle;
        work.wait(l, [&] { return stopping || !jobs.empty(); });
        --idle;
        if (stopping) return;
        c = jobs.front();
        jobs.pop_front();
      }
      GateStream stream(*c, limits.write_stall);
      bool connection_closed = false;
      t_serving = c;
      bool served = false;
      try {
        served = owner.process_request(stream, false, connection_closed, nullptr);
      } catch (...) {
        served = false;
      }
      t_serving = nullptr;
      // Written before the connection enters returned; after that the gate thread may destroy it.
      c->keep = served && !connection_closed;
      {
        std::lock_guard l(mutex);
        if (stopping) continue;  // stop() closes it
        returned.push_back(c);
      }
      signal_gate();
    }
  }
};

GatedServer::GatedServer(GateLimits limits) : gate_(std::make_unique<Gate>(*this, limits)) {
  set_payload_max_length(limits.max_body);
}

GatedServer::~GatedServer() { stop(); }

std::expected<int, std::string> GatedServer::bind(const std::string& host, int port) {
  auto socket = listen_on(host, port);
  if (!socket) return std::unexpected(socket.error());
  return adopt(socket->fd, socket->port);
}

// Takes over the socket: it is closed here on failure and by stop() otherwise.
std::expected<int, std::string> GatedServer::adopt(int listening_socket, int port) {
  Gate& g = *gate_;
  g.listener = listening_socket;
  g.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (g.wake < 0) {
    ::close(g.listener);
    g.listener = -1;
    return std::unexpected(std::string("no eventfd"));
  }
  return port;
}

// Has to come before start(), since the gate thread reads the check without a lock.
void GatedServer::set_head_check(HeadCheck check) { gate_->head_check = std::move(check); }

void GatedServer::start() {
  Gate& g = *gate_;
  if (g.listener < 0 || g.gate_thread.joinable()) return;
  // The library ends streamed replies once this is no longer a socket.
  svr_sock_ = g.listener;
  // One worker now (a failure to start it shows here); the gate starts the others.
  if (g.limits.workers > 0) g.workers.emplace_back([&g] { g.serve(); });
  g.gate_thread = std::thread([&g] { g.run(); });
}

void GatedServer::stop() {
  Gate& g = *gate_;
  if (g.listener < 0) return;
  svr_sock_ = INVALID_SOCKET;
  {
    std::lock_guard l(g.mutex);
    // Set under the mutex, so that a worker between its test and its wait cannot miss the
    // notification.
    g.stopping = true;
  }
  g.work.notify_all();
  g.signal_gate();
  // The gate thread goes first, as it alone could still add workers or close connections.
  if (g.gate_thread.joinable()) g.gate_thread.join();
  // The connection list is still now. Blocked writes of requests being served end at once.
  for (const auto& c : g.connections)
    if (c->phase == Phase::Busy) ::shutdown(c->fd, SHUT_RDWR);
  // Workers are joined before the sockets and the eventfd are closed, because they may use both to
  // the end.
  for (auto& w : g.workers) w.join();
  g.workers.clear();
  for (const auto& c : g.connections) ::close(c->fd);
  g.connections.clear();
  g.jobs.clear();
  g.returned.clear();
  ::close(g.listener);
  ::close(g.wake);
  // Makes a second stop(), such as the destructor's, return at once.
  g.listener = g.wake = -1;
}

bool GatedServer::peer_closed() {
  // Answers for the request served on the calling thread, and false elsewhere. Peeking leaves a
  // waiting byte for the gate; such a byte counts as a client still there, while 0 means it has
  // ended its side.
  const Connection* c = t_serving;
  if (!c) return false;
  char byte;
  const ssize_t n = ::recv(c->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return false;
  return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

}  // namespace tobrink::platform::framework
