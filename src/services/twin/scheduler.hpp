// The debounced twin recompute: schedule_twin_recompute records the user's newest
// request (superseding any pending one) and hands the shared runtime a wait of the
// delay, after which, unless a newer request replaced its own, the hook that start-up
// installed is called on a runtime worker. A trailing-edge debounce per user: requests
// 500 ms apart give one call, about one delay after the last, with the last reason.
// The scheduler never touches the database; the hook does.
//
// Thread-safe. The pending map and the hook slot each have their own mutex, never held
// together and never while the hook runs (the hook may schedule again). Both live for
// the whole process and are never destroyed, so a wait that ends while the runtime
// winds down at exit touches nothing freed.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/environment.hpp"
#include "services/twin/trigger_kind.hpp"

namespace tobrink::services::twin {

inline constexpr const char* kSchedulerTarget = "tobrink_lib::services::twin::scheduler";
inline constexpr const char* kSpawnFailed = "twin/scheduler: failed to spawn recompute thread";
inline constexpr std::chrono::milliseconds kTwinRecomputeDelay{2000};

using TwinSchedulerHook =
    std::shared_ptr<const std::function<void(int64_t user_id, TwinTriggerKind kind, std::optional<std::string> reason)>>;

// Returns at once; the hook runs later on another thread with trigger kind event. The
// wait is started through start_after (the runtime's, unless a test gives another);
// a refused start drops the request again and is logged.
void schedule_twin_recompute(int64_t user_id, std::string reason, std::chrono::milliseconds delay = kTwinRecomputeDelay,
                             const core::StartAfter& start_after = core::Environment{}.start_after);

// Replaces (and releases) the hook stored before; an empty hook drops due requests.
void register_twin_scheduler_hook(TwinSchedulerHook hook);

// What a request does once its wait is over: the hook call, unless superseded.
void run_pending_twin_recompute(std::optional<std::string> reason, std::shared_ptr<std::atomic<bool>> cancel,
                                int64_t user_id, TwinTriggerKind kind);

// Whether a request of the user is waiting (tests).
bool twin_recompute_pending(int64_t user_id);

}  // namespace tobrink::services::twin
