/*
 * Runs a registered hook for a user once that user's requests have been quiet for the delay.
 * Scheduling puts a fresh flag in the map and cancels the one before; when a wait ends, the worker
 * compares its flag with the map entry, removes the entry and calls the hook with no lock held.
 */
#include "services/calendar/scheduler.hpp"

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "core/log.hpp"
#include "core/runtime.hpp"

namespace tobrink::services::calendar {

namespace {

using Flag = std::shared_ptr<std::atomic<bool>>;

struct Pending {
  std::mutex mutex;
  std::map<int64_t, Flag> by_user;
};
// Never destroyed, as the header says.
Pending& pending() {
  static auto* p = new Pending;
  return *p;
}

struct Slot {
  std::mutex mutex;
  std::shared_ptr<const CalendarRefreshHook> hook;
};
Slot& slot() {
  static auto* s = new Slot;
  return *s;
}

void decision_refresh_due(const Flag& flag, int64_t user_id) {
  // A quick way out without the lock; the comparison under the lock below is what decides, since a
  // newer request may arrive in between.
  if (flag->load()) return;
  {
    std::lock_guard l(pending().mutex);
    auto it = pending().by_user.find(user_id);
    if (it == pending().by_user.end() || it->second != flag) return;
    // Removed before the hook runs, so a request made during the hook gets a wait of its own.
    pending().by_user.erase(it);
  }
  std::shared_ptr<const CalendarRefreshHook> hook;
  {
    std::lock_guard l(slot().mutex);
    // The copied pointer keeps the hook alive through the call even if another is registered
    // meanwhile.
    hook = slot().hook;
  }
  if (hook && *hook) (*hook)(user_id);
}

}  // namespace

void register_calendar_scheduler_hook(CalendarRefreshHook hook) {
  auto fresh = std::make_shared<const CalendarRefreshHook>(std::move(hook));
  // Declared outside the locked block so that the old hook is released after the mutex is.
  std::shared_ptr<const CalendarRefreshHook> old;
  {
    std::lock_guard l(slot().mutex);
    old = std::exchange(slot().hook, std::move(fresh));
  }
}

bool schedule_decision_refresh(int64_t user_id, std::chrono::milliseconds delay, const core::StartAfter& start_after) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard l(pending().mutex);
    auto& entry = pending().by_user[user_id];
    // Cancelling and replacing under one lock keeps a single current flag per user.
    if (entry) entry->exchange(true);
    entry = flag;
  }
  try {
    const core::StartAfter& start = start_after ? start_after : core::Environment{}.start_after;
    start(delay, [flag, user_id] {
      try {
        decision_refresh_due(flag, user_id);
      } catch (const std::exception& e) {
        log::error(kSchedulerTarget, "calendar/scheduler: refresh thread failed", {{"user_id", user_id}, {"error", e.what()}});
      } catch (...) {
        log::error(kSchedulerTarget, "calendar/scheduler: refresh thread failed", {{"user_id", user_id}});
      }
    });
  } catch (const std::exception& e) {
    {
      std::lock_guard l(pending().mutex);
      auto it = pending().by_user.find(user_id);
      // A newer request may already own the entry, so only this request's own flag is removed.
      if (it != pending().by_user.end() && it->second == flag) pending().by_user.erase(it);
    }
    log::error(kSchedulerTarget, kSpawnFailed, {{"user_id", user_id}, {"error", e.what()}});
    return false;
  }
  return true;
}

// False again as soon as the wait ends, even while the hook is still running.
bool decision_refresh_pending(int64_t user_id) {
  std::lock_guard l(pending().mutex);
  return pending().by_user.contains(user_id);
}

}  // namespace tobrink::services::calendar
