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

std::atomic<int64_t> g_delay_ms{kDecisionRefreshDelay.count()};

struct Starter {
  std::mutex mutex;
  ThreadStarter starter;
};
Starter& starter() {
  static auto* s = new Starter;
  return *s;
}

void start_wait(std::function<void()> body) {
  ThreadStarter custom;
  {
    std::lock_guard l(starter().mutex);
    custom = starter().starter;
  }
  if (custom) return custom(std::move(body));
  runtime::spawn_after(std::chrono::milliseconds(g_delay_ms.load()), std::move(body));
}

void decision_refresh_due(const Flag& flag, int64_t user_id) {
  if (flag->load()) return;
  {
    std::lock_guard l(pending().mutex);
    auto it = pending().by_user.find(user_id);
    if (it == pending().by_user.end() || it->second != flag) return;
    pending().by_user.erase(it);
  }
  std::shared_ptr<const CalendarRefreshHook> hook;
  {
    std::lock_guard l(slot().mutex);
    hook = slot().hook;
  }
  if (hook && *hook) (*hook)(user_id);
}

}  // namespace

void register_calendar_scheduler_hook(CalendarRefreshHook hook) {
  auto fresh = std::make_shared<const CalendarRefreshHook>(std::move(hook));
  std::shared_ptr<const CalendarRefreshHook> old;
  {
    std::lock_guard l(slot().mutex);
    old = std::exchange(slot().hook, std::move(fresh));
  }
}

bool schedule_decision_refresh(int64_t user_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard l(pending().mutex);
    auto& entry = pending().by_user[user_id];
    if (entry) entry->exchange(true);
    entry = flag;
  }
  try {
    start_wait([flag, user_id] {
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
      if (it != pending().by_user.end() && it->second == flag) pending().by_user.erase(it);
    }
    log::error(kSchedulerTarget, kSpawnFailed, {{"user_id", user_id}, {"error", e.what()}});
    return false;
  }
  return true;
}

bool decision_refresh_pending(int64_t user_id) {
  std::lock_guard l(pending().mutex);
  return pending().by_user.contains(user_id);
}

void set_decision_refresh_delay_for_tests(std::chrono::milliseconds delay) { g_delay_ms.store(delay.count()); }

void set_thread_starter_for_tests(ThreadStarter s) {
  std::lock_guard l(starter().mutex);
  starter().starter = std::move(s);
}

}  // namespace tobrink::services::calendar
