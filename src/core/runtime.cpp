#include "core/runtime.hpp"

#include <memory>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "core/log.hpp"
#include "core/programming_error.hpp"

namespace tobrink::runtime {

namespace {

constexpr const char* kTarget = "tobrink_lib::runtime";

asio::thread_pool& pool() {
  static asio::thread_pool p(std::max(4u, std::thread::hardware_concurrency()));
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

}  // namespace

void spawn(std::function<void()> fn) {
  asio::post(pool(), [fn = std::move(fn)] { run_guarded(fn); });
}

void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(pool().get_executor(), delay);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    if (!ec) run_guarded(fn);
  });
}

}  // namespace tobrink::runtime
