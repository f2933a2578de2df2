// The debounced refresh with a shortened wait: a burst gives one hook call, the wait
// after the last request; users do not affect each other; a refused thread drops its
// request.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "services/calendar/scheduler.hpp"

using namespace tobrink::services::calendar;
using namespace std::chrono;

namespace {

constexpr milliseconds kWait{400};

struct Calls {
  std::mutex m;
  std::vector<std::pair<int64_t, steady_clock::time_point>> at;
  void add(int64_t user) {
    std::lock_guard l(m);
    at.emplace_back(user, steady_clock::now());
  }
  auto snapshot() {
    std::lock_guard l(m);
    return at;
  }
  // The calls once there are `n` of them, or what came within 10 s: a loaded machine
  // may start the waiting thread late, never early.
  auto when_at_least(std::size_t n) {
    const auto until = steady_clock::now() + seconds(10);
    while (snapshot().size() < n && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
    return snapshot();
  }
};

class Scheduler : public ::testing::Test {
 protected:
  Scheduler() {
    register_calendar_scheduler_hook([this](int64_t user) { calls_.add(user); });
  }
  ~Scheduler() override {
    std::this_thread::sleep_for(kWait * 2);  // let every thread of the test end
    register_calendar_scheduler_hook({});
  }
  Calls calls_;
};

}  // namespace

TEST_F(Scheduler, BurstGivesOneRefreshAfterTheLastRequest) {
  const auto start = steady_clock::now();
  ASSERT_TRUE(schedule_decision_refresh(7, kWait));
  std::this_thread::sleep_for(kWait / 4);
  ASSERT_TRUE(schedule_decision_refresh(7, kWait));
  std::this_thread::sleep_for(kWait / 4);
  const auto last = steady_clock::now();
  ASSERT_TRUE(schedule_decision_refresh(7, kWait));
  EXPECT_TRUE(decision_refresh_pending(7));
  calls_.when_at_least(1);
  std::this_thread::sleep_for(kWait);
  auto calls = calls_.snapshot();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, 7);
  EXPECT_GE(calls[0].second - last, kWait);
  EXPECT_GE(calls[0].second - start, kWait + kWait / 2);
  EXPECT_FALSE(decision_refresh_pending(7));
}

TEST_F(Scheduler, UsersAreIndependentAndLaterRequestsRunAgain) {
  ASSERT_TRUE(schedule_decision_refresh(1, kWait));
  ASSERT_TRUE(schedule_decision_refresh(2, kWait));
  EXPECT_EQ(calls_.when_at_least(2).size(), 2u);
  ASSERT_TRUE(schedule_decision_refresh(1, kWait));
  EXPECT_EQ(calls_.when_at_least(3).size(), 3u);
}

TEST_F(Scheduler, EmptySlotDropsTheRequest) {
  register_calendar_scheduler_hook({});
  // The wait is held here and ended by hand, so no clock decides the outcome.
  std::function<void()> due;
  const auto hold = [&due](milliseconds, std::function<void()> body) { due = std::move(body); };
  ASSERT_TRUE(schedule_decision_refresh(3, kWait, hold));
  EXPECT_TRUE(decision_refresh_pending(3));
  ASSERT_TRUE(due);
  due();
  EXPECT_FALSE(decision_refresh_pending(3));
  EXPECT_TRUE(calls_.snapshot().empty());
}

TEST_F(Scheduler, RefusedThreadDropsTheRequest) {
  tobrink::log::CaptureSink sink;
  EXPECT_FALSE(schedule_decision_refresh(4, kWait, [](milliseconds, std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }));
  EXPECT_FALSE(decision_refresh_pending(4));
  EXPECT_EQ(sink.find(kSpawnFailed, kSchedulerTarget).size(), 1u);
}
