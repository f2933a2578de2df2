/*
 * Keeps at most one waiting recompute per user and lets a request through to the hook only if its
 * entry is still in the map when its wait ends. Scheduling swaps the user's entry under the map's
 * lock and then starts the wait; the wait ends in run_pending_twin_recompute, which takes the
 * entry out and calls the hook. Both sides share the cancel flag: its value marks a request as
 * replaced, and its address tells which request an entry belongs to. A hook must be registered
 * before a wait ends, or that request is dropped.
 */
#include "services/twin/scheduler.hpp"

#include <map>
#include <mutex>
#include <system_error>

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "core/runtime.hpp"

namespace tobrink::services::twin {

namespace {

constexpr const char* kRecomputeStopped = "twin/scheduler: recompute stopped";

struct PendingTwinRecompute {
  std::optional<std::string> reason;
  std::shared_ptr<std::atomic<bool>> cancel;
  TwinTriggerKind kind = TwinTriggerKind::event;
};

struct Pending {
  std::mutex mutex;
  std::map<int64_t, PendingTwinRecompute> by_user;
};

struct HookSlot {
  std::mutex mutex;
  TwinSchedulerHook hook;
};

// Never destroyed: a wait may still end after static destruction has begun.
Pending& pending() {
  static auto* p = new Pending;
  return *p;
}
HookSlot& hook_slot() {
  static auto* s = new HookSlot;
  return *s;
}

}  // namespace

void schedule_twin_recompute(int64_t user_id, std::string reason, std::chrono::milliseconds delay,
                             const core::StartAfter& start_after) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const TwinTriggerKind kind = TwinTriggerKind::event;
  {
    Pending& p = pending();
    std::lock_guard<std::mutex> l(p.mutex);
    // Flagging the old request, erasing it and adding the new one happen under one lock, so a wait
    // that ends meanwhile sees either the old entry or the new one, never a gap.
    if (auto it = p.by_user.find(user_id); it != p.by_user.end()) {
      it->second.cancel->exchange(true);
      p.by_user.erase(it);
    }
    // The entry takes a copy of reason, because the original is moved into the task below.
    p.by_user.emplace(user_id, PendingTwinRecompute{reason, cancel, kind});
  }
  try {
    const core::StartAfter& start = start_after ? start_after : core::Environment{}.start_after;
    start(delay, [reason = std::optional<std::string>(std::move(reason)), cancel, user_id, kind]() mutable {
      // The edge of the task: what escapes is logged here, under this scheduler's name.
      try {
        run_pending_twin_recompute(std::move(reason), cancel, user_id, kind);
      } catch (const ProgrammingError& e) {
        notify_programming_error(e.what());
        log::error(kSchedulerTarget, kRecomputeStopped, {{"user_id", user_id}, {"error", std::string(e.what())}});
      } catch (const std::exception& e) {
        log::error(kSchedulerTarget, kRecomputeStopped, {{"user_id", user_id}, {"error", std::string(e.what())}});
      }
    });
  } catch (const std::system_error& e) {
    // Without the runtime the request can never fall due; drop it rather than end the
    // program over a recompute.
    {
      Pending& p = pending();
      std::lock_guard<std::mutex> l(p.mutex);
      // Comparing the flag's address keeps a newer request that another thread stored after this
      // one released the lock.
      if (auto it = p.by_user.find(user_id); it != p.by_user.end() && it->second.cancel == cancel) p.by_user.erase(it);
    }
    log::error(kSchedulerTarget, kSpawnFailed, {{"user_id", user_id}, {"error", std::string(e.what())}});
  }
}

void register_twin_scheduler_hook(TwinSchedulerHook hook) {
  HookSlot& s = hook_slot();
  TwinSchedulerHook previous;
  {
    std::lock_guard<std::mutex> l(s.mutex);
    previous = std::exchange(s.hook, std::move(hook));
  }
  // `previous` is released here, outside the slot's lock.
}

void run_pending_twin_recompute(std::optional<std::string> reason, std::shared_ptr<std::atomic<bool>> cancel,
                                int64_t user_id, TwinTriggerKind kind) {
  // A quick exit without the lock; the check under the lock below is the one that decides.
  if (cancel->load()) return;
  {
    Pending& p = pending();
    std::lock_guard<std::mutex> l(p.mutex);
    auto it = p.by_user.find(user_id);
    // Superseded after the flag was read: the entry holds another request's flag.
    if (it == p.by_user.end() || it->second.cancel != cancel) return;
    reason = it->second.reason;
    // Erased before the hook runs, so a request made during the hook gets its own entry and wait
    // instead of cancelling the one being served.
    p.by_user.erase(it);
  }
  TwinSchedulerHook hook;
  {
    HookSlot& s = hook_slot();
    std::lock_guard<std::mutex> l(s.mutex);
    // The copied pointer keeps this hook alive until the call returns, even if another is
    // registered meanwhile.
    hook = s.hook;
  }
  // Both a null pointer and an empty function are skipped; the entry is already gone, so the
  // request is not retried.
  if (hook && *hook) (*hook)(user_id, kind, std::move(reason));
}

bool twin_recompute_pending(int64_t user_id) {
  Pending& p = pending();
  std::lock_guard<std::mutex> l(p.mutex);
  return p.by_user.contains(user_id);
}

}  // namespace tobrink::services::twin
