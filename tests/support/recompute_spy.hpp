// An environment whose twin recompute records each request and whether dbHandle was
// free when it came, handed to the harness for the spy's lifetime.
#pragma once
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/ipc.hpp"

namespace tobrink::testing {

struct RecomputeSpy {
  explicit RecomputeSpy(IpcHarness& harness) : h(harness) {
    db::DbHandle* handle = h.app.try_state<db::DbHandle>().get();
    shell::Environment env;
    env.services.twin_recompute = [this, handle](int64_t user, std::string_view reason) {
      // Another thread must be able to take dbHandle now; the wait only guards against a hang.
      auto taken = std::make_shared<std::promise<bool>>();
      std::thread([handle, taken] { taken->set_value(handle->conn.lock().has_value()); }).detach();
      auto result = taken->get_future();
      const bool free = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready && result.get();
      requests.push_back({user, std::string(reason), free});
    };
    h.use(std::move(env));
  }
  ~RecomputeSpy() { h.use(shell::Environment{}); }
  RecomputeSpy(const RecomputeSpy&) = delete;
  RecomputeSpy& operator=(const RecomputeSpy&) = delete;

  struct Request {
    int64_t user;
    std::string reason;
    bool lock_was_free;
  };
  IpcHarness& h;
  std::vector<Request> requests;
};

}  // namespace tobrink::testing
