/*
 * Decides what becomes of a new notification and writes the decision to its row. The row is
 * inserted first, so each later branch has an id to update and report. The lock flag is tested
 * next, then the preferences, then the count of recent toasts, and the first that objects settles
 * the outcome. What passes them all is marked delivered before its toast is handed on.
 */
#include "services/notifications/queue.hpp"

#include <chrono>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "crypto/random.hpp"
#include "services/notifications/preferences.hpp"
#include "services/notifications/toasts.hpp"

namespace tobrink::services::notifications {

namespace {

constexpr const char* kInsertSql =
    "INSERT INTO notifications (id, user_id, kind, severity, title, body, linked_anomaly_id, linked_les_record_id, "
    "linked_sf50_record_id, linked_twin_snapshot_id, state, os_toast_shown) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, 'queued', 0)";
// Times are compared as text, which needs delivered_at and the cutoff in the same format and
// offset. The state is not tested, so a shown row that has since left the delivered state still
// counts while its delivered_at stands.
constexpr const char* kCountShownSql =
    "SELECT COUNT(*) FROM notifications WHERE user_id = ?1 AND os_toast_shown = 1 AND delivered_at IS NOT NULL AND "
    "delivered_at >= ?2";
constexpr const char* kSuppressSql = "UPDATE notifications SET state = 'suppressed' WHERE id = ?1";
constexpr const char* kDeliverSql = "UPDATE notifications SET state = 'delivered', delivered_at = ?1 WHERE id = ?2";

bool queue_is_locked() {
  // The guard ends with this call and hold takes a new one, so the mutex is free between the two.
  auto q = lock_notification_queue();
  return q && (*q)->locked;  // a poisoned queue counts as not locked
}

void hold(const NewNotification& notification) {
  // Copied before locking, so the strings are not duplicated while the mutex is held.
  NewNotification copy = notification;
  auto q = lock_notification_queue();
  if (!q) return;  // poisoned since the flag was read: the copy is dropped
  auto& entries = (*q)->entries;
  std::size_t dropped = 0;
  if (entries.size() >= kQueueCap) {
    // Makes room for one more: at 10000 entries one is dropped, at 10002 three, leaving 10000
    // after the push.
    dropped = entries.size() - kQueueCap + 1;
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(dropped));
  }
  entries.push_back(std::move(copy));
  if (dropped > 0)
    log::warn(kQueueTarget, kQueueOverflow, {{"dropped", dropped}, {"cap", kQueueCap}});
}

// Leaves delivered_at null, which keeps a suppressed row out of the daily count.
core::Result<DispatchOutcome> suppress(db::Connection& conn, const std::string& id,
                                       SuppressionReason reason) {
  if (auto u = conn.execute(kSuppressSql, {id}); !u) return std::unexpected(db::to_status(u.error()));
  return DispatchOutcome{id, NotificationState::suppressed, false, reason};
}

}  // namespace

constexpr auto dispatch_outcome_fields = [](auto& x, auto& f) {
  f.required("notificationId", x.notification_id);
  f.required("state", x.state);
  f.required("osToastShouldShow", x.os_toast_should_show);
  f.sparse("suppressionReason", x.suppression_reason);
};

json::Value to_json(const DispatchOutcome& o) { return json::write_fields(o, dispatch_outcome_fields); }

Guarded<NotificationQueue>& notification_queue() {
  static Guarded<NotificationQueue> queue;
  return queue;
}

std::expected<QueueGuard, Poisoned> lock_notification_queue() { return notification_queue().lock(); }

core::Result<DispatchOutcome> enqueue_notification(db::Connection& conn,
                                                   const NewNotification& n) {
  const std::string id = crypto::new_uuid_v4();
  auto inserted = conn.execute(kInsertSql, {id, n.user_id, kind_text(n.kind), decisions::severity_text(n.severity),
                                            n.title, n.body, n.linked_anomaly_id, n.linked_les_record_id,
                                            n.linked_sf50_record_id, n.linked_twin_snapshot_id});
  if (!inserted) return std::unexpected(db::to_status(inserted.error()));

  // Tested before the preferences, so while locked neither quiet hours nor the cap is consulted
  // and the row stays queued.
  if (queue_is_locked()) {
    hold(n);
    return DispatchOutcome{id, NotificationState::queued, false, SuppressionReason::locked};
  }

  const NotificationPreferences prefs = load_notification_preferences(conn, n.user_id);
  // The order fixes which reason is reported when several apply: toasts switched off comes before
  // quiet hours, and quiet hours before the cap.
  if (!prefs.os_toast_enabled) return suppress(conn, id, SuppressionReason::os_toast_disabled);
  if (in_quiet_hours(prefs, local_minute_of_day())) return suppress(conn, id, SuppressionReason::quiet_hours);

  // The cap covers a rolling 24 hours, not a calendar day, so nothing resets at midnight.
  const std::string cutoff = core::format_rfc3339_millis(core::now() - std::chrono::seconds(86400));
  auto shown = conn.query_row(kCountShownSql, {n.user_id, cutoff}, [](const db::Row& r) { return r.get_i64(0); });
  if (!shown) return std::unexpected(db::to_status(shown.error()));
  // Toasts in flight are not marked in the table yet, so they are added: with a cap of 3, two
  // recorded and one in flight suppress the next. A cap of zero or less suppresses every one.
  if (*shown + toasts_being_shown(n.user_id) >= prefs.os_toast_daily_cap) return suppress(conn, id, SuppressionReason::frequency_cap);

  const std::string delivered_at = core::now_rfc3339_millis();
  // A failed update returns before the hand-over, so no toast appears for a row that was not
  // marked delivered.
  if (auto u = conn.execute(kDeliverSql, {delivered_at, id}); !u)
    return std::unexpected(db::to_status(u.error()));
  // The task waits for dbHandle, which the caller holds, before it records the toast.
  deliver_toast(ToastRequest{id, n.user_id, n.title, n.body, n.severity, n.kind});
  return DispatchOutcome{id, NotificationState::delivered, true, std::nullopt};
}

}  // namespace tobrink::services::notifications
