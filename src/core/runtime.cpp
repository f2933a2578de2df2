#include "core/runtime.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "core/log.hpp"
#include "core/programming_error.hpp"

namespace tobrink::runtime {

namespace {

constexpr const char* kTarget = "tobrink_lib::runtime";

// A fixed number of threads at most, started as the work comes: each new task finds
// a free thread (one is kept spare for the next task or a due timer) until all are
// started. A start that runs one task costs two threads, not the whole pool.
class Pool {
 public:
  explicit Pool(std::size_t size) : size_(size) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // At exit: a running task is waited for, waiting work is dropped.
  ~Pool() {
    io_.stop();
    std::vector<std::thread> threads;
    {
      std::lock_guard l(mutex_);
      stopping_ = true;
      threads = std::move(threads_);
    }
    for (auto& t : threads) t.join();
  }

  asio::io_context& io() { return io_; }

  // Before a task is handed over, and before a timer is set (busy 0).
  void reserve(std::size_t tasks) {
    std::lock_guard l(mutex_);
    busy_ += tasks;
    while (!stopping_ && threads_.size() <= busy_ && threads_.size() < size_) {
      try {
        threads_.emplace_back([this] { io_.run(); });
      } catch (const std::system_error& e) {
        // The work waits for a thread already running; with none it would never run.
        if (threads_.empty()) throw ProgrammingError(std::string("unable to start a runtime thread: ") + e.what());
        break;
      }
    }
  }

  void finished() {
    std::lock_guard l(mutex_);
    --busy_;
  }

 private:
  const std::size_t size_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_{io_.get_executor()};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::size_t busy_ = 0;  // tasks handed over and not yet finished
  bool stopping_ = false;
};

Pool& pool() {
  static Pool p(std::max(4u, std::thread::hardware_concurrency()));
  return p;
}

void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ProgrammingError& e) {
    notify_programming_error(e.what());
    log::error(kTarget, "task stopped", {{"error", e.what()}});
  } catch (const std::exception& e) {
    log::error(kTarget, "task stopped", {{"error", e.what()}});
  } catch (...) {
    log::error(kTarget, "task stopped", {{"error", "unknown"}});
  }
}

// On a pool thread, for a task already counted.
void run_counted(const std::function<void()>& fn) {
  run_guarded(fn);
  pool().finished();
}

}  // namespace

void spawn(std::function<void()> fn) {
  Pool& p = pool();
  p.reserve(1);
  asio::post(p.io(), [fn = std::move(fn)] { run_counted(fn); });
}

void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  Pool& p = pool();
  // A waiting timer holds no thread, but one must be there to run it when due.
  p.reserve(0);
  auto timer = std::make_shared<asio::steady_timer>(p.io(), delay);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    if (ec) return;
    // Counted only now: the task keeps this thread, and the next one needs another.
    pool().reserve(1);
    run_counted(fn);
  });
}

}  // namespace tobrink::runtime
