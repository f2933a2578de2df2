// The gate in front of the HTTP library, driven from raw sockets with small limits so
// that every deadline passes within a fraction of a second.
#include "platform/framework/request_gate.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/browser_client.hpp"

using namespace std::chrono_literals;
using tobrink::platform::framework::GatedServer;
using tobrink::platform::framework::GateLimits;
namespace net = tobrink::testing::detail;

namespace {

constexpr GateLimits kSmall{.workers = 2,
                            .max_connections = 8,
                            .max_head_bytes = 1024,
                            .max_header_lines = 10,
                            .head_deadline = 300ms,
                            .body_stall = 300ms,
                            .max_body = 4 << 20,
                            .write_stall = 300ms};

// A socket of ours; closed when it goes.
class Conn {
 public:
  explicit Conn(int port) : fd_(net::connect_loopback(port)) {}
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Conn(Conn&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  bool send(std::string_view text) { return net::send_all(fd_, text); }
  // What arrives until `done` says enough or 5 s pass.
  template <typename F>
  std::string read_until(F done) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done(got) && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  std::string read_all() {
    return read_until([](const std::string&) { return false; });
  }
  // True when the server closed the connection within the bound.
  // The rest of a reply may come before the close does: it is read and passed over.
  bool closed_by_server(std::chrono::milliseconds bound = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + bound;
    char buf[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return true;
      if (n < 0 && errno != EAGAIN) return true;
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "application/octet-stream");
    });
    auto bound = server.bind("127.0.0.1", 0);
    ASSERT_TRUE(bound) << bound.error();
    port = *bound;
    server.start();
  }

  std::string get() { return "GET / HTTP/1.1\r\nHost: x\r\n\r\n"; }
  int status_of(Conn& c) {
    return net::status_of(c.read_until([](const std::string& s) { return s.find("\r\n") != std::string::npos; }));
  }

  GatedServer server{kSmall};
  int port = 0;
};

TEST_F(GateTest, HeadsAndBodiesOutsideTheBoundsAreRefusedAndClosed) {
  std::string many_lines = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 11; ++i) many_lines += "X-" + std::to_string(i) + ": 1\r\n";
  struct Case {
    const char* what;
    std::string request;
    int want;
  };
  const Case cases[] = {
      {"too many header lines", many_lines + "\r\n", 431},
      {"a head too large", "GET / HTTP/1.1\r\nX-Pad: " + std::string(1100, 'a') + "\r\n\r\n", 431},
      {"a head too large, still coming", "GET / HTTP/1.1\r\nX-Pad: " + std::string(1100, 'a'), 431},
      {"a body too large", "POST /echo HTTP/1.1\r\nContent-Length: 4194305\r\n\r\nabc", 413},
      {"a length that is no number", "POST /echo HTTP/1.1\r\nContent-Length: 2x\r\n\r\nab", 400},
      {"a signed length", "POST /echo HTTP/1.1\r\nContent-Length: +2\r\n\r\nab", 400},
      {"chunked on a GET", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
  };
  for (const auto& c : cases) {
    Conn conn(port);
    ASSERT_TRUE(conn.send(c.request)) << c.what;
    EXPECT_EQ(status_of(conn), c.want) << c.what;
    EXPECT_TRUE(conn.closed_by_server()) << c.what;
  }
  // Just inside the bounds.
  std::string ten_lines = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 10; ++i) ten_lines += "X-" + std::to_string(i) + ": 1\r\n";
  Conn conn(port);
  ASSERT_TRUE(conn.send(ten_lines + "\r\n"));
  EXPECT_EQ(status_of(conn), 200);
}

TEST_F(GateTest, HeadsMustArriveWithinTheDeadline) {
  Conn partial(port), idle(port);
  ASSERT_TRUE(partial.send("GET / HTTP/1.1\r\nHost: x\r\n"));
  EXPECT_EQ(status_of(partial), 408);
  EXPECT_TRUE(partial.closed_by_server());
  // Nothing sent: closed without a word.
  EXPECT_TRUE(idle.closed_by_server());

  // A head trickling in a byte at a time gets no more time for it than a silent one:
  // it is refused, however far it has come. The trickle stops at the answer, which
  // may come before the last byte (and a send after the close may fail).
  Conn slow(port);
  const std::string head = get();
  for (char byte : head) {
    pollfd answered{slow.fd(), POLLIN, 0};
    if (::poll(&answered, 1, 0) > 0 || !slow.send(std::string(1, byte))) break;
    std::this_thread::sleep_for(40ms);
  }
  EXPECT_EQ(status_of(slow), 408);
}

TEST_F(GateTest, AStalledBodyIsDropped) {
  Conn c(port);
  ASSERT_TRUE(c.send("POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"));
  EXPECT_TRUE(c.closed_by_server());
}

TEST_F(GateTest, SlowClientsHoldNoWorker) {
  // Three times the workers, each with half a head.
  std::vector<Conn> slow;
  for (int i = 0; i < 6; ++i) {
    slow.emplace_back(port);
    ASSERT_TRUE(slow.back().send("GET / HTTP/1.1\r\nHost"));
  }
  for (int i = 0; i < 2; ++i) {
    Conn c(port);
    ASSERT_TRUE(c.send(get()));
    EXPECT_EQ(status_of(c), 200);
  }
}

TEST(Gate, WorkersStartAsRequestsComeUpToTheLimit) {
  // Each request holds its worker until all three are being served: the gate starts
  // with one worker, so the others must be started for the calls in flight.
  GateLimits limits = kSmall;
  limits.workers = 3;
  GatedServer server(limits);
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  server.Get("/meet", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock l(m);
    ++inside;
    cv.notify_all();
    const bool met = cv.wait_for(l, 10s, [&] { return inside >= 3; });
    res.set_content(met ? "met" : "alone", "text/plain");
  });
  auto bound = server.bind("127.0.0.1", 0);
  ASSERT_TRUE(bound) << bound.error();
  server.start();
  std::vector<Conn> calls;
  for (int i = 0; i < 3; ++i) {
    calls.emplace_back(*bound);
    ASSERT_TRUE(calls.back().send("GET /meet HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  for (auto& c : calls) {
    const std::string reply = c.read_until([](const std::string& s) { return s.ends_with("met") || s.ends_with("alone"); });
    EXPECT_TRUE(reply.ends_with("\r\n\r\nmet")) << reply;
  }
}

TEST(Gate, ANewConnectionAtTheCapTakesTheOldestWaitingPlace) {
  GateLimits limits = kSmall;
  limits.head_deadline = 30s;  // only the cap closes connections here
  GatedServer server(limits);
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  auto port = server.bind("127.0.0.1", 0);
  ASSERT_TRUE(port);
  server.start();
  std::vector<Conn> idle;
  for (std::size_t i = 0; i < limits.max_connections; ++i) {
    idle.emplace_back(*port);
    std::this_thread::sleep_for(20ms);  // accepted in this order
  }
  Conn fresh(*port);
  ASSERT_TRUE(fresh.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(net::status_of(fresh.read_until([](const std::string& s) { return s.find("hello") != std::string::npos; })), 200);
  EXPECT_TRUE(idle.front().closed_by_server(1000ms));
  for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_FALSE(idle[i].closed_by_server(0ms)) << i;
}

TEST_F(GateTest, KeepAlivePipeliningAndBodiesInPieces) {
  Conn c(port);
  // Two requests in one write, the second with a body.
  ASSERT_TRUE(c.send(get() + "POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nworld"));
  std::string got = c.read_until([](const std::string& s) { return s.ends_with("world"); });
  EXPECT_NE(got.find("hello"), std::string::npos) << got;
  EXPECT_LT(got.find("hello"), got.find("world")) << got;

  // A body larger than the gate's pieces, sent in parts, comes through whole.
  std::string body(3 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(c.send("POST /echo HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  for (std::size_t at = 0; at < body.size(); at += 700'000) ASSERT_TRUE(c.send(body.substr(at, 700'000)));
  got = c.read_until([&](const std::string& s) { return s.size() >= body.size() && s.ends_with(body.substr(body.size() - 100)); });
  const auto start = got.find("\r\n\r\n");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(got.substr(start + 4) == body, true);

  // Expect: 100-continue is answered by the gate, and only once.
  Conn e(port);
  ASSERT_TRUE(e.send("POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  got = e.read_until([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; });
  EXPECT_TRUE(got.starts_with("HTTP/1.1 100 Continue\r\n\r\n")) << got;
  ASSERT_TRUE(e.send("hi"));
  got += e.read_until([](const std::string& s) { return s.ends_with("hi"); });
  EXPECT_EQ(got.find("100 Continue", 10), std::string::npos) << got;
  EXPECT_TRUE(got.ends_with("hi")) << got;
}

}  // namespace
