// The debounced twin recompute: one hook call per settled burst of requests.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "services/twin/scheduler.hpp"

using namespace tobrink;
using namespace tobrink::services::twin;
using namespace std::chrono_literals;

namespace {

// Users of these tests only: requests of other tests in the same process stay out.
constexpr int64_t kUserA = 900'001;
constexpr int64_t kUserB = 900'002;

struct Call {
  int64_t user;
  TwinTriggerKind kind;
  std::optional<std::string> reason;
};

// Installs itself as the scheduler's hook for its own lifetime and collects the calls. The hook
// holds a plain this, so the destructor has to take it out.
class Recorder {
 public:
  Recorder() {
    using Fn = std::function<void(int64_t, TwinTriggerKind, std::optional<std::string>)>;
    register_twin_scheduler_hook(std::make_shared<const Fn>(
        [this](int64_t user, TwinTriggerKind kind, std::optional<std::string> reason) { record(user, kind, reason); }));
  }
  ~Recorder() { register_twin_scheduler_hook(nullptr); }

  // Runs while the test thread may be waiting in wait_for, hence the mutex around the list.
  void record(int64_t user, TwinTriggerKind kind, std::optional<std::string> reason) {
    if (user != kUserA && user != kUserB) return;
    std::lock_guard l(mu_);
    calls_.push_back({user, kind, std::move(reason)});
    cv_.notify_all();
  }
  // The calls once there are at least n, or after the timeout.
  std::vector<Call> wait_for(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock l(mu_);
    // The condition is checked before waiting, so calls that came earlier count. A timeout isn't
    // reported: the caller sees it as too short a list.
    cv_.wait_for(l, timeout, [&] { return calls_.size() >= n; });
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

TEST(TwinScheduler, ThreeRequestsHalfASecondApartMakeOneCall) {
  Recorder hook;
  const auto start = std::chrono::steady_clock::now();
  schedule_twin_recompute(kUserA, "tsp_profile_upsert");
  std::this_thread::sleep_for(500ms);
  schedule_twin_recompute(kUserA, "settings_set_fehb_area_override");
  std::this_thread::sleep_for(500ms);
  schedule_twin_recompute(kUserA, "settings_set_gs_profile");
  // Returns at the first call, so the elapsed time measures when it came. The last request goes
  // out after at least 1000 ms, and the full delay runs from there.
  auto calls = hook.wait_for(1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].user, kUserA);
  EXPECT_EQ(calls[0].kind, TwinTriggerKind::event);
  EXPECT_EQ(calls[0].reason, "settings_set_gs_profile");
  EXPECT_GE(elapsed, 1000ms + kTwinRecomputeDelay) << "the wait starts again with every request";
  // Leaves time for a stray call from the earlier requests; the wait of 0 ms then only reads the
  // list.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(hook.wait_for(2, 0ms).size(), 1u) << "the superseded requests never call";
  EXPECT_FALSE(twin_recompute_pending(kUserA));
}

TEST(TwinScheduler, UsersDoNotSupersedeEachOther) {
  Recorder hook;
  schedule_twin_recompute(kUserA, "a", 50ms);
  schedule_twin_recompute(kUserB, "b", 50ms);
  auto calls = hook.wait_for(2);
  ASSERT_EQ(calls.size(), 2u);
  // Both requests fall due at about the same time, so the order of the two calls is left open.
  EXPECT_NE(calls[0].user, calls[1].user);
}

TEST(TwinScheduler, WithoutAHookADueRequestIsDropped) {
  register_twin_scheduler_hook(nullptr);
  schedule_twin_recompute(kUserA, "a", 20ms);
  EXPECT_TRUE(twin_recompute_pending(kUserA));
  // Polls for up to 200 times 10 ms, about two seconds, because without a hook no call can signal
  // the end.
  for (int i = 0; i < 200 && twin_recompute_pending(kUserA); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(twin_recompute_pending(kUserA));
}

TEST(TwinScheduler, AHookInstalledBeforeTheRequestFallsDueIsCalled) {
  register_twin_scheduler_hook(nullptr);
  // The hook is looked up when the request falls due, not when it is made; 300 ms leave time to
  // install one.
  schedule_twin_recompute(kUserA, "late", 300ms);
  Recorder hook;
  auto calls = hook.wait_for(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].reason, "late");
}

TEST(TwinScheduler, ARequestDuringTheHookLeadsToASecondCall) {
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  using Fn = std::function<void(int64_t, TwinTriggerKind, std::optional<std::string>)>;
  register_twin_scheduler_hook(std::make_shared<const Fn>([&](int64_t user, TwinTriggerKind, std::optional<std::string>) {
    if (user != kUserA) return;
    std::unique_lock l(mu);
    // Only the first call schedules another, so the chain ends at two. The test would hang or fail
    // if the scheduler ran the hook under a lock that scheduling needs.
    if (++calls == 1) schedule_twin_recompute(kUserA, "again", 20ms);  // the hook may schedule
    cv.notify_all();
  }));
  schedule_twin_recompute(kUserA, "first", 20ms);
  std::unique_lock l(mu);
  cv.wait_for(l, 10s, [&] { return calls >= 2; });
  EXPECT_EQ(calls, 2);
  // Lets go of mu first, so a hook call waiting for it isn't held up. The hook refers to locals of
  // this test and is removed before they go.
  l.unlock();
  register_twin_scheduler_hook(nullptr);
}

TEST(TwinScheduler, ARefusedThreadDropsTheRequestAndLogs) {
  log::CaptureSink sink;
  // The last argument stands in for starting the thread and throws the error std::thread gives
  // when the system has no resources left.
  schedule_twin_recompute(kUserA, "a", kTwinRecomputeDelay, [](std::chrono::milliseconds, std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_FALSE(twin_recompute_pending(kUserA)) << "no entry waits for a thread that never started";
  const auto logged = sink.find(kSpawnFailed, kSchedulerTarget);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Error);
  EXPECT_EQ(*logged[0].field("user_id"), std::to_string(kUserA));
}

}  // namespace
