/*
 * Runs the poller loop on a virtual clock, so minutes of schedule pass without real waiting. The
 * loop asks the clock to wait and then calls the poll function, which in these tests records the
 * time or plays a scripted outcome. The clock's budget of waits is what ends each run. The last
 * two tests use the application instead: one polls it with the database closed, the other destroys
 * it while its own poller is waiting.
 */
#include "shell/webhook_poller.hpp"

#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "shell/boot.hpp"
#include "shell/state.hpp"

using namespace tobrink;
using namespace std::chrono_literals;

namespace {

// Time moves only when the loop waits (to the moment it waits for) or a poll says so.
class VirtualClock : public shell::PollerClock {
 public:
  // The number of waits that succeed. The first goes to the start delay, so a budget of 4 gives
  // three polls.
  explicit VirtualClock(int waits) : waits_left_(waits) {}
  TimePoint now() override {
    std::lock_guard l(mutex_);
    return now_;
  }
  // A moment already past returns true at once and leaves the time as it is, which is how overdue
  // ticks run back to back.
  bool wait_until(TimePoint t) override {
    std::lock_guard l(mutex_);
    // Only the call that finds the budget at 0 returns false; the count then goes negative and
    // later calls would succeed, so the loop has to stop at the first false.
    if (waits_left_-- == 0) return false;
    if (t > now_) now_ = t;
    return true;
  }
  void advance(std::chrono::seconds s) {
    std::lock_guard l(mutex_);
    now_ += s;
  }
  int64_t elapsed() {
    std::lock_guard l(mutex_);
    return std::chrono::duration_cast<std::chrono::seconds>(now_ - TimePoint{}).count();
  }

 private:
  std::mutex mutex_;
  TimePoint now_{};
  int waits_left_;
};

// Of the fetched events one counts as dispatched and the rest as ignored: 3 gives 1 and 2. Zero is
// handled apart because the unsigned subtraction would wrap.
services::plaid::WebhookPollReport report(uint64_t fetched) {
  services::plaid::WebhookPollReport r;
  r.events_fetched = fetched;
  r.events_dispatched = fetched ? 1 : 0;
  r.events_ignored = fetched ? fetched - 1 : 0;
  return r;
}

}  // namespace

TEST(WebhookPoller, PollsOneMinuteAfterStartThenEveryFiveMinutes) {
  VirtualClock clock(4);  // the first delay and three ticks
  std::vector<int64_t> at;
  shell::run_webhook_poller(clock, [&]() -> shell::WebhookPollOutcome {
    at.push_back(clock.elapsed());
    return report(0);
  });
  EXPECT_EQ(at, (std::vector<int64_t>{60, 360, 660}));
}

// Ticks fall due at 60, 360, 660 and 960 s. The first poll lasts until 760, so the two missed
// ticks both run then, and the next keeps its place at 960 instead of moving to 1,060.
TEST(WebhookPoller, TicksMissedDuringALongPollComeInABurst) {
  VirtualClock clock(5);
  std::vector<int64_t> at;
  shell::run_webhook_poller(clock, [&]() -> shell::WebhookPollOutcome {
    at.push_back(clock.elapsed());
    if (at.size() == 1) clock.advance(700s);
    return report(0);
  });
  EXPECT_EQ(at, (std::vector<int64_t>{60, 760, 760, 960}));
}

TEST(WebhookPoller, EachOutcomeIsLoggedAsItsTableSaysAndTheLoopGoesOn) {
  // Of the five outcomes three reach the log at Info or above: the exception, the status other
  // than a closed database, and the poll that fetched something.
  std::deque<std::function<shell::WebhookPollOutcome()>> script = {
      []() -> shell::WebhookPollOutcome { throw ProgrammingError("poll broke"); },
      []() -> shell::WebhookPollOutcome { return std::unexpected(core::Status::db_not_open()); },
      []() -> shell::WebhookPollOutcome { return std::unexpected(core::Status::of(core::Code::not_configured)); },
      []() -> shell::WebhookPollOutcome { return report(3); },
      []() -> shell::WebhookPollOutcome { return report(0); },
  };
  VirtualClock clock(1 + static_cast<int>(script.size()));
  int polls = 0;
  log::CaptureSink sink;
  shell::run_webhook_poller(clock, [&] {
    ++polls;
    auto step = script.front();
    // Removed before it runs, so the step that throws is used up too and the next poll gets the
    // next one.
    script.pop_front();
    return step();
  });
  EXPECT_EQ(polls, 5);
  std::vector<std::string> seen;
  for (const auto& e : sink.events()) {
    if (e.target != shell::kBootTarget || e.level < log::Level::Info) continue;
    std::string line = std::string(log::level_name(e.level)) + " " + e.message;
    for (const auto& f : e.fields) line += " " + f.key + "=" + f.value;
    seen.push_back(line);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "ERROR plaid webhook poller: tick task panicked \xE2\x80\x94 loop continues error=poll broke");
  EXPECT_EQ(seen[1], "WARN plaid webhook poller: poll failed error=not_configured");
  EXPECT_EQ(seen[2], "INFO plaid webhook poller: drained queue fetched=3 dispatched=1 ignored=2");
  EXPECT_EQ(sink.find("plaid webhook poller: tick", shell::kBootTarget).size(), 5u);
}

TEST(WebhookPoller, ALockedDatabaseKeepsTheLoopSilent) {
  platform::framework::App app;
  // The handle is managed but never opened, which poll_application reports as a status.
  app.manage(std::make_shared<db::DbHandle>());
  app.manage(std::make_shared<shell::BootContext>());
  VirtualClock clock(3);
  log::CaptureSink sink;
  int polls = 0;
  shell::run_webhook_poller(clock, [&] {
    ++polls;
    auto outcome = shell::poll_application(app);
    EXPECT_EQ(outcome.error(), core::Status::db_not_open());
    return outcome;
  });
  EXPECT_EQ(polls, 2);
  for (const auto& e : sink.events()) EXPECT_LT(e.level, log::Level::Info) << e.message;

  // Without the managed states at all it throws instead.
  platform::framework::App bare;
  EXPECT_THROW(shell::poll_application(bare), ProgrammingError);
}

TEST(WebhookPoller, TheApplicationStopsItsPollerWhenItEnds) {
  auto app = std::make_unique<platform::framework::App>();
  app->manage(shell::spawn_webhook_poller(*app));
  const auto started = std::chrono::steady_clock::now();
  app.reset();  // joins the waiting loop at once
  // The bound lies well below the one-minute start delay, so merely waiting that delay out would
  // fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}
