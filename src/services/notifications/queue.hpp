// The one way a notification enters the store (enqueue_notification), and the
// process-wide hold queue. enqueue_notification inserts the row as queued, then
// either holds a copy (queue locked) or applies the user's preferences and turns
// the row suppressed or delivered. A delivered row's OS toast is handed to the
// background toast task at once (toasts.hpp), whoever enqueued it; the reply still
// says whether a toast was due.
//
// Thread-safety: the caller holds dbHandle for the whole enqueue; the queue has its
// own mutex, taken only for short holds and always after dbHandle, never before.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/guarded.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "core/status.hpp"
#include "services/notifications/notification.hpp"

namespace tobrink::services::notifications {

inline constexpr const char* kQueueTarget = "tobrink_lib::services::notifications::queue";
inline constexpr const char* kQueueOverflow = "notification queue overflow — dropping oldest entries";
inline constexpr std::size_t kQueueCap = 10000;

enum class SuppressionReason { quiet_hours, frequency_cap, os_toast_disabled, no_bridge, locked };
inline constexpr json::EnumText<SuppressionReason> kSuppressionReasonTexts[] = {
    {SuppressionReason::quiet_hours, "quiet_hours"},
    {SuppressionReason::frequency_cap, "frequency_cap"},
    {SuppressionReason::os_toast_disabled, "os_toast_disabled"},
    {SuppressionReason::no_bridge, "no_bridge"},
    {SuppressionReason::locked, "locked"},
};
constexpr std::span<const json::EnumText<SuppressionReason>> json_enum_texts(SuppressionReason) {
  return kSuppressionReasonTexts;
}

struct DispatchOutcome {
  std::string notification_id;
  NotificationState state = NotificationState::queued;
  bool os_toast_should_show = false;
  std::optional<SuppressionReason> suppression_reason;
};
// suppressionReason is left out when there is none.
json::Value to_json(const DispatchOutcome& o);

struct NotificationQueue {
  std::vector<NewNotification> entries;  // oldest first; held copies carry no id
  bool locked = false;
};
using QueueGuard = Guarded<NotificationQueue>::Guard;

// The process-wide queue, created empty and unlocked on first use.
Guarded<NotificationQueue>& notification_queue();
std::expected<QueueGuard, Poisoned> lock_notification_queue();

core::Result<DispatchOutcome> enqueue_notification(db::Connection& conn, const NewNotification& notification);

}  // namespace tobrink::services::notifications
