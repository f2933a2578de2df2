// The debounced twin recompute: schedule_twin_recompute records the user's newest
// request (superseding any pending one) and starts a short-lived thread that waits
// the delay and then, unless a newer request replaced its own, calls the hook that
// start-up installed. A trailing-edge debounce per user: requests 500 ms apart give
// one call, about one delay after the last, with the last reason. The scheduler never
// touches the database; the hook does.
//
// Thread-safe. The pending map and the hook slot each have their own mutex, never held
// together and never while the hook runs (the hook may schedule again). Both live for
// the whole process and are never destroyed, so a thread still asleep at exit touches
// nothing freed.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/twin/trigger_kind.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kSchedulerTarget = "tobrink_lib::services::twin::scheduler";
inline constexpr const char* kSpawnFailed = "twin/scheduler: failed to spawn recompute thread";
inline constexpr std::chrono::milliseconds kTwinRecomputeDelay{2000};

using TwinSchedulerHook =
    std::shared_ptr<const std::function<void(int64_t user_id, TwinTriggerKind kind, std::optional<std::string> reason)>>;

// Returns at once; the hook runs later on another thread with trigger kind event.
void schedule_twin_recompute(int64_t user_id, std::string reason, std::chrono::milliseconds delay = kTwinRecomputeDelay);

// Replaces (and releases) the hook stored before; an empty hook drops due requests.
void register_twin_scheduler_hook(TwinSchedulerHook hook);

// The body of a request's thread.
void run_pending_twin_recompute(std::optional<std::string> reason, std::shared_ptr<std::atomic<bool>> cancel,
                                std::chrono::milliseconds delay, int64_t user_id, TwinTriggerKind kind);

// Whether a request of the user is waiting (tests).
bool twin_recompute_pending(int64_t user_id);

// How a request's thread is started; throws std::system_error when the system refuses.
// Tests replace it to see a refused start; an empty function restores std::thread.
using TwinThreadStarter = std::function<void(std::function<void()> body)>;
void set_twin_thread_starter(TwinThreadStarter starter);

}  // namespace tobrink::services::twin
