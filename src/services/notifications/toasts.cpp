/*
 * Runs each toast as a background task and keeps count of those under way. A request picks up the
 * installed dbHandle, is counted on the caller's thread, and is then shown by the task, which
 * marks the row if the desktop accepted it. An InFlight object shared with the task carries the
 * count, so it is given back however the task ends. The per-user count feeds the daily cap, and
 * the total lets a caller wait for idle.
 */
#include "services/notifications/toasts.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

#include "core/log.hpp"
#include "core/runtime.hpp"
#include "platform/notifications/toast.hpp"
#include "services/notifications/notification.hpp"

namespace tobrink::services::notifications {

namespace {

namespace toast = platform::notifications;

// Guards g_in_flight and g_showing, and g_idle waits on it. record_shown takes it while holding
// dbHandle, so dbHandle must not be taken under it.
std::mutex g_mutex;
std::condition_variable g_idle;
int g_in_flight = 0;
std::map<int64_t, int64_t> g_showing;  // by user: handed to the desktop, not yet recorded
std::mutex g_delivery_mutex;
std::weak_ptr<db::DbHandle> g_delivery;  // weak: the application owns dbHandle

toast::ToastUrgency urgency_of(decisions::AlertSeverity s) {
  using decisions::AlertSeverity;
  switch (s) {
    case AlertSeverity::info:
    case AlertSeverity::low: return toast::ToastUrgency::low;
    case AlertSeverity::medium:
    case AlertSeverity::high: return toast::ToastUrgency::normal;
    case AlertSeverity::critical: return toast::ToastUrgency::critical;
  }
  return toast::ToastUrgency::normal;
}

void done_showing(int64_t user) {
  std::lock_guard<std::mutex> l(g_mutex);
  // A user's entry is erased at zero, so the map holds only users with a toast under way.
  if (auto it = g_showing.find(user); it != g_showing.end() && --it->second <= 0) g_showing.erase(it);
}

// Counted as being shown from the hand-over until it is recorded (under dbHandle, so a
// dispatch never sees it both ways) or refused.
struct InFlight {
  explicit InFlight(int64_t user) : user_(user) {
    std::lock_guard<std::mutex> l(g_mutex);
    ++g_in_flight;
    ++g_showing[user_];
  }
  ~InFlight() {
    // Must come before the lock below: done_showing takes g_mutex itself, and locking it twice on
    // one thread would deadlock.
    if (!counted_off) done_showing(user_);
    std::lock_guard<std::mutex> l(g_mutex);
    if (--g_in_flight == 0) g_idle.notify_all();
  }
  int64_t user_;
  // Set once record_shown has lowered the user's count, so the destructor does not do it again.
  // With two toasts under way, finishing one leaves 1, not 0.
  bool counted_off = false;
};

void record_shown(db::DbHandle& db, const ToastRequest& r, InFlight& in_flight) {
  auto guard = db::lock_db_handle(db);
  // counted_off stays false on this path, so the destructor lowers the user's count.
  if (!guard || !(**guard).has_value()) return;  // closed or locked away since: nothing to record
  auto marked = mark_os_toast_shown(***guard, r.notification_id, r.user_id);
  if (!marked) log::error(kToastTarget, "toast: marking shown failed", {{"error", marked.error().detail}});
  done_showing(r.user_id);
  in_flight.counted_off = true;
}

}  // namespace

std::string toast_link(NotificationKind kind) {
  switch (kind) {
    case NotificationKind::phase21_drift: return "tobrink://open/retirement";
    case NotificationKind::phase22_decision: return "tobrink://open/calendar";
    case NotificationKind::phase23_session: return "tobrink://open/ai-assistant";
    case NotificationKind::manual_required:
    case NotificationKind::reference_table_refreshed: break;
  }
  return "tobrink://open/notifications";
}

void show_toast_in_background(std::shared_ptr<db::DbHandle> db, ToastRequest request) {
  // Counted before the task is spawned, so the next enqueue in the same batch already sees this
  // toast. Sharing one object makes the count drop once, when its last holder is gone.
  auto in_flight = std::make_shared<InFlight>(request.user_id);
  runtime::spawn([db = std::move(db), request = std::move(request), in_flight] {
    const bool shown =
        toast::show_toast({request.title, request.body, urgency_of(request.severity), toast_link(request.kind)});
    if (shown && db) record_shown(*db, request, *in_flight);
  });
}

void install_toast_delivery(std::shared_ptr<db::DbHandle> db) {
  std::lock_guard<std::mutex> l(g_delivery_mutex);
  g_delivery = db;
}

void clear_toast_delivery() {
  std::lock_guard<std::mutex> l(g_delivery_mutex);
  g_delivery.reset();
}

void deliver_toast(ToastRequest request) {
  std::shared_ptr<db::DbHandle> db;
  {
    std::lock_guard<std::mutex> l(g_delivery_mutex);
    // Yields null when no handle is installed or its owner has released it; otherwise it keeps the
    // handle alive for the task. The mutex is released before the hand-over, so it is never held
    // together with g_mutex.
    db = g_delivery.lock();
  }
  if (db) show_toast_in_background(std::move(db), std::move(request));
}

int64_t toasts_being_shown(int64_t user_id) {
  std::lock_guard<std::mutex> l(g_mutex);
  auto it = g_showing.find(user_id);
  return it == g_showing.end() ? 0 : it->second;
}

bool wait_for_toast_tasks(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(g_mutex);
  // Returns true at once when nothing is in flight. A caller should not hold dbHandle here, since
  // a task waiting to record its toast could then not finish before the timeout.
  return g_idle.wait_for(l, timeout, [] { return g_in_flight == 0; });
}

}  // namespace tobrink::services::notifications
