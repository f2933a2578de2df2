// The shared pool starts its threads as tasks come: tasks that wait for one another
// must still all run at once (up to the pool's size, at least four), and a timer must
// fire while the tasks before it hold their threads.
#include "core/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct Gathering {
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  int met = 0;

  // Arrives, then waits (20 s at most) until `count` have arrived.
  void meet(int count) {
    std::unique_lock l(m);
    ++arrived;
    cv.notify_all();
    if (cv.wait_for(l, 20s, [&] { return arrived >= count; })) ++met;
    cv.notify_all();
  }
  // Whether `count` tasks saw all the others arrive.
  bool all_met(int count) {
    std::unique_lock l(m);
    return cv.wait_for(l, 30s, [&] { return met >= count; });
  }
};

}  // namespace

TEST(Runtime, TasksThatWaitForEachOtherAllRunAtOnce) {
  constexpr int kTasks = 4;
  Gathering g;
  for (int i = 0; i < kTasks; ++i) tobrink::runtime::spawn([&] { g.meet(kTasks); });
  EXPECT_TRUE(g.all_met(kTasks));
}

TEST(Runtime, ADelayedTaskRunsWhileTheTasksBeforeItHoldTheirThreads) {
  Gathering g;
  for (int i = 0; i < 2; ++i) tobrink::runtime::spawn([&] { g.meet(3); });
  tobrink::runtime::spawn_after(10ms, [&] { g.meet(3); });
  EXPECT_TRUE(g.all_met(3));
}
