// The background poll of the bank-link proxy's webhook queue: a first poll one minute
// after start-up, then one every five minutes counted from the first; ticks that fell
// due while a poll ran are delivered one after another. Each poll runs as a runtime
// task of its own and is awaited, so polls of the loop never overlap and a poll that
// fails or stops as a programming error ends only itself.
//
// The loop runs on its own thread, owned by the WebhookPoller that start-up leaves in
// the application's managed state: dropping it (with the application) stops the loop
// and waits for a poll in flight.
#pragma once
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/status.hpp"
#include "platform/framework/app.hpp"
#include "services/plaid/webhook_dispatch.hpp"

namespace tobrink::shell {

inline constexpr std::chrono::seconds kWebhookFirstDelay{60};
inline constexpr std::chrono::seconds kWebhookPeriod{300};

// Where the loop's time comes from: the steady clock in the program, virtual time in tests.
class PollerClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~PollerClock() = default;
  virtual TimePoint now() = 0;
  // Waits until `t` (at once when it has passed); false ends the loop.
  virtual bool wait_until(TimePoint t) = 0;
};

using WebhookPollOutcome = core::Result<services::plaid::WebhookPollReport>;
using WebhookPollFn = std::function<WebhookPollOutcome()>;

// The loop; returns when the clock says so (never in the program).
void run_webhook_poller(PollerClock& clock, const WebhookPollFn& poll);

// One poll of the running application: its dbHandle (a programming error when
// missing) and the master key of its boot state.
WebhookPollOutcome poll_application(platform::framework::App& app);

class WebhookPoller {
 public:
  explicit WebhookPoller(WebhookPollFn poll);
  ~WebhookPoller();
  WebhookPoller(const WebhookPoller&) = delete;
  WebhookPoller& operator=(const WebhookPoller&) = delete;

 private:
  class SteadyClock;
  std::unique_ptr<SteadyClock> clock_;
  std::thread thread_;
};

// Starts the loop over `app` and returns its owner at once. A tick first waits for
// `key_ready` (when given): the master key it polls with may still be loading.
std::shared_ptr<WebhookPoller> spawn_webhook_poller(platform::framework::App& app,
                                                    std::shared_future<void> key_ready = {});

}  // namespace tobrink::shell
