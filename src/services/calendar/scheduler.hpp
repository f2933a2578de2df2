// The debounced decision refresh: each request for a user cancels that user's pending
// one and starts a new wait, so a burst of requests gives one refresh, the delay
// after the last. When a wait ends, a worker of the shared runtime calls the hook
// start-up registered.
//
// One process-wide map of pending requests (user id to the cancel flag of the newest
// request) and one hook slot, each behind its own mutex, never held together and
// never across the wait or the hook call: the order map, then slot, then dbHandle
// (which the hook takes) holds on every path. Each request is its own wait on the
// runtime (runtime::spawn_after); it fires only when the map's entry is still its own
// flag. The map and the slot are never destroyed, so a wait that ends while the
// runtime winds down at exit touches nothing freed.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/environment.hpp"

namespace tobrink::services::calendar {

inline constexpr const char* kSchedulerTarget = "tobrink_lib::services::calendar::scheduler";
inline constexpr const char* kSpawnFailed = "calendar/scheduler: could not start the refresh thread";
inline constexpr std::chrono::milliseconds kDecisionRefreshDelay{5000};

using CalendarRefreshHook = std::function<void(int64_t user_id)>;

// Stores the hook, replacing (and releasing) the one stored before.
void register_calendar_scheduler_hook(CalendarRefreshHook hook);

// Registers a request and starts its wait of `delay` through start_after (the
// runtime's, unless a test gives another). False when the wait could not be started:
// the request is dropped again and the failure logged.
bool schedule_decision_refresh(int64_t user_id, std::chrono::milliseconds delay = kDecisionRefreshDelay,
                               const core::StartAfter& start_after = core::Environment{}.start_after);

// Whether a request of the user is waiting.
bool decision_refresh_pending(int64_t user_id);

}  // namespace tobrink::services::calendar
