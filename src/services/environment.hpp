// What the services reach beyond their own tables, as one value that start-up builds
// and hands down: where a saved change asks the retirement twin to recompute, and how
// long the decision calendar's debounced refresh waits.
// A default-built Environment is the real behaviour; a test builds one with its own
// parts instead of replacing a process-wide hook. Immutable once handed down; its
// functions may be called from any thread, and are called with dbHandle released.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "services/calendar/scheduler.hpp"

namespace tobrink::services {

using TwinRecomputeRequester = std::function<void(int64_t user_id, std::string_view reason)>;

// The twin's debounced scheduler (twin::schedule_twin_recompute).
void schedule_twin_recompute_debounced(int64_t user_id, std::string_view reason);

struct Environment {
  // Asked after a saved change the twin's figures depend on; empty asks nothing.
  TwinRecomputeRequester twin_recompute = &schedule_twin_recompute_debounced;
  // How long a decision-calendar refresh waits for the next request of a burst.
  std::chrono::milliseconds decision_refresh_delay = calendar::kDecisionRefreshDelay;

  void request_twin_recompute(int64_t user_id, std::string_view reason) const {
    if (twin_recompute) twin_recompute(user_id, reason);
  }
};

}  // namespace tobrink::services
