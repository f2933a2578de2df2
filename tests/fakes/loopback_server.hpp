// Fake HTTP servers for tests: a cpp-httplib server on 127.0.0.1 with a port the
// system picks, serving on its own thread from construction to destruction.
//
//   tobrink::testing::LoopbackServer server([](httplib::Server& s) {
//     s.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content("pong", "text/plain");
//     });
//   });
//   client call with server.url("/ping");
//
// Handlers run on the server's worker threads: guard what they share with the test.
// Declare what handlers capture before the server, so it outlives them.
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tobrink::testing {

class LoopbackServer {
 public:
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!server_.is_running()) std::this_thread::yield();
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }

  // "http://127.0.0.1:<port>" followed by `path` (which starts with '/').
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A one-way gate handlers can wait at until the test opens it. Handlers capture a
// `waiter()` by value: it shares the gate's state, so it stays valid whichever of gate
// and server goes first. The server's destructor waits for running handlers, so open
// the gate before it runs (a fixture's destructor body is a good place; the gate also
// opens when destroyed) and wait with a bound, so that a failing test still ends.
class Gate {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
  };

 public:
  class Waiter {
   public:
    // True when opened, false when `limit` passed first.
    bool wait_for(std::chrono::milliseconds limit) const {
      std::unique_lock lock(state_->mutex);
      return state_->changed.wait_for(lock, limit, [this] { return state_->open; });
    }

   private:
    friend class Gate;
    explicit Waiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() { open(); }

  Waiter waiter() const { return Waiter(state_); }

  void open() {
    {
      std::lock_guard lock(state_->mutex);
      state_->open = true;
    }
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tobrink::testing
