/*
 * Polls for webhook events on a thread of its own until the poller is destroyed. The thread runs
 * run_webhook_poller, which sleeps on the clock, starts each poll as a runtime task and waits for
 * it, so polls never overlap within a poller. Stopping goes through the clock: its wait returns
 * false and the loop ends.
 */
#include "shell/webhook_poller.hpp"

#include <exception>
#include <future>

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "core/runtime.hpp"
#include "shell/boot.hpp"
#include "shell/state.hpp"

namespace tobrink::shell {

class WebhookPoller::SteadyClock : public PollerClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  // The predicate is tested before sleeping and after each wake-up, so an earlier stop is seen at
  // once and a spurious wake-up does not end the wait.
  bool wait_until(TimePoint t) override {
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait_until(l, t, [this] { return stop_; });
    return !stop_;
  }
  void stop() {
    {
      // Setting the flag under the mutex keeps it from slipping in between the waiter's test and
      // its sleep, where the notification would be lost.
      std::lock_guard<std::mutex> l(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
};

namespace {

// Runs one poll as a task of its own and waits for it; a stop inside it comes back
// as the exception.
WebhookPollOutcome run_tick_task(const WebhookPollFn& poll) {
  // The task shares ownership of the promise, which may still be in use when get() returns. poll
  // can be captured by reference because this function blocks until the call to it has ended.
  auto done = std::make_shared<std::promise<WebhookPollOutcome>>();
  auto result = done->get_future();
  runtime::spawn([done, &poll] {
    try {
      done->set_value(poll());
    } catch (const ProgrammingError& e) {
      notify_programming_error(e.what());
      done->set_exception(std::current_exception());
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  return result.get();
}

std::string describe(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown";
  }
}

void log_outcome(const WebhookPollOutcome& outcome) {
  if (!outcome) {
    // A closed database is passed over silently, so the log does not gain a warning at each tick
    // while it stays closed.
    if (outcome.error().code != core::Code::db_not_open)
      log::warn(kBootTarget, "plaid webhook poller: poll failed", {{"error", outcome.error().message()}});
    return;
  }
  if (outcome->events_fetched > 0)
    log::info(kBootTarget, "plaid webhook poller: drained queue",
              {{"fetched", outcome->events_fetched},
               {"dispatched", outcome->events_dispatched},
               {"ignored", outcome->events_ignored}});
}

}  // namespace

void run_webhook_poller(PollerClock& clock, const WebhookPollFn& poll) {
  if (!clock.wait_until(clock.now() + kWebhookFirstDelay)) return;
  const PollerClock::TimePoint start = clock.now();
  for (std::uint64_t tick = 0;; ++tick) {
    // Deadlines count from start, not from the last poll, so slow polls do not shift the schedule.
    // If the first poll takes 2.5 periods, ticks 1 and 2 follow at once and tick 3 waits for its
    // own time.
    if (!clock.wait_until(start + tick * kWebhookPeriod)) return;
    log::debug(kBootTarget, "plaid webhook poller: tick");
    // An exception leaving this loop would leave the thread function and terminate the program.
    try {
      log_outcome(run_tick_task(poll));
    } catch (...) {
      log::error(kBootTarget, "plaid webhook poller: tick task panicked \xE2\x80\x94 loop continues",
                 {{"error", describe(std::current_exception())}});
    }
  }
}

WebhookPollOutcome poll_application(platform::framework::App& app) {
  auto db = app.try_state<db::DbHandle>();
  if (!db) throw ProgrammingError("webhook poller: dbHandle is not managed");
  auto boot = app.try_state<BootContext>();
  if (!boot) throw ProgrammingError("webhook poller: boot is not managed");
  const core::SecretArray<32> key = boot->master_key.clone();
  return services::plaid::poll_webhook_events(app, *db, key);
}

WebhookPoller::WebhookPoller(WebhookPollFn poll) : clock_(std::make_unique<SteadyClock>()) {
  // The thread borrows the clock by raw pointer, which holds because the destructor joins before
  // clock_ is released.
  thread_ = std::thread([clock = clock_.get(), poll = std::move(poll)] { run_webhook_poller(*clock, poll); });
}

WebhookPoller::~WebhookPoller() {
  // This cuts short a wait, not a running poll; the join lasts until that poll has returned.
  clock_->stop();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<WebhookPoller> spawn_webhook_poller(platform::framework::App& app,
                                                    std::shared_future<void> key_ready) {
  // app is held by reference and must outlive the poller. The wait for key_ready sits inside the
  // poll, so the first tick blocks until it is ready and later ones pass straight through; valid()
  // is tested because waiting on an empty future is undefined.
  return std::make_shared<WebhookPoller>([&app, key_ready] {
    if (key_ready.valid()) key_ready.wait();
    return poll_application(app);
  });
}

}  // namespace tobrink::shell
