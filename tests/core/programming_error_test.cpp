#include "core/programming_error.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime.hpp"

namespace tobrink {
namespace {

std::mutex g_seen_mutex;
std::string g_seen;
std::atomic<int> g_calls{0};

void recording_hook(std::string_view description) {
  std::lock_guard<std::mutex> l(g_seen_mutex);
  g_seen = std::string(description);
  ++g_calls;
}

TEST(ProgrammingErrorHook, TaskStopReachesTheHookAndOthersDoNot) {
  auto previous = set_programming_error_hook(&recording_hook);
  g_calls = 0;
  std::atomic<int> done{0};
  runtime::spawn([&] {
    done++;
    throw std::runtime_error("ordinary failure");
  });
  runtime::spawn([&] {
    done++;
    throw ProgrammingError("invariant broken");
  });
  for (int i = 0; i < 500 && g_calls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(g_calls.load(), 1);
  {
    std::lock_guard<std::mutex> l(g_seen_mutex);
    EXPECT_EQ(g_seen, "invariant broken");
  }
  EXPECT_EQ(set_programming_error_hook(previous), &recording_hook);
}

}  // namespace
}  // namespace tobrink
