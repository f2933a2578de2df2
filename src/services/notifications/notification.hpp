// A notification as stored in `notifications` and as it crosses the IPC boundary:
// its three closed vocabularies (state, kind, severity), NewNotification (what a
// producer hands in, and what the hold queue keeps) and Notification (a stored row
// as listed), with their JSON forms and the row readers. Stateless; callers hold
// dbHandle for the statements.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/decisions/alert_severity.hpp"

namespace tobrink::services::notifications {

using decisions::AlertSeverity;

enum class NotificationState { queued, delivered, dismissed, acted_on, suppressed };
inline constexpr json::EnumText<NotificationState> kNotificationStateTexts[] = {
    {NotificationState::queued, "queued"},     {NotificationState::delivered, "delivered"},
    {NotificationState::dismissed, "dismissed"}, {NotificationState::acted_on, "acted_on"},
    {NotificationState::suppressed, "suppressed"},
};
constexpr std::span<const json::EnumText<NotificationState>> json_enum_texts(NotificationState) {
  return kNotificationStateTexts;
}

enum class NotificationKind { manual_required, reference_table_refreshed, phase21_drift, phase22_decision, phase23_session };
inline constexpr json::EnumText<NotificationKind> kNotificationKindTexts[] = {
    {NotificationKind::manual_required, "manual_required"},
    {NotificationKind::reference_table_refreshed, "reference_table_refreshed"},
    {NotificationKind::phase21_drift, "phase21_drift"},
    {NotificationKind::phase22_decision, "phase22_decision"},
    {NotificationKind::phase23_session, "phase23_session"},
};
constexpr std::span<const json::EnumText<NotificationKind>> json_enum_texts(NotificationKind) {
  return kNotificationKindTexts;
}

std::string_view state_text(NotificationState s);
std::string_view kind_text(NotificationKind k);
// Any text but the four other states, "queued" included, reads as queued.
NotificationState parse_notification_state(std::string_view text);

// What a notification says and links to, new or stored.
struct NotificationMessage {
  int64_t user_id = 0;
  NotificationKind kind = NotificationKind::manual_required;
  AlertSeverity severity = AlertSeverity::info;
  std::string title;
  std::string body;
  std::optional<std::string> linked_anomaly_id;
  std::optional<std::string> linked_les_record_id;
  std::optional<std::string> linked_sf50_record_id;
  std::optional<std::string> linked_twin_snapshot_id;
};

struct NewNotification : NotificationMessage {};
json::Status from_json(json::Input in, NewNotification& out);
// Linked ids are written only when present.
json::Value to_json(const NewNotification& n);

struct Notification : NotificationMessage {
  std::string id;
  NotificationState state = NotificationState::queued;
  std::optional<std::string> delivered_at;
  std::optional<std::string> dismissed_at;
  std::optional<std::string> acted_on_at;
  bool os_toast_shown = false;
  std::string created_at;
};
// All sixteen keys, absent values as null.
json::Value to_json(const Notification& n);

// The sixteen columns, in the order the list query names them.
inline constexpr const char* kNotificationColumns =
    "id, user_id, kind, severity, title, body, linked_anomaly_id, linked_les_record_id, linked_sf50_record_id, "
    "linked_twin_snapshot_id, state, delivered_at, dismissed_at, acted_on_at, os_toast_shown, created_at";

// The next row of an open query that names all sixteen columns (found by name), or
// none at the end.
core::Result<std::optional<Notification>> map_notification_row(db::Statement& query);
// Every remaining row, or the first error (nothing read before it is kept).
core::Result<std::vector<Notification>> collect_notification_rows(db::Statement& query);

// Sets os_toast_shown on the user's delivered notification; true when a row matched.
core::Result<bool> mark_os_toast_shown(db::Connection& conn, std::string_view notification_id, int64_t user_id);

// The user's notifications, newest first, optionally of one state.
core::Result<std::vector<Notification>> list_notifications(db::Connection& conn, int64_t user_id, int64_t limit,
                                                            int64_t offset, std::optional<NotificationState> state);
// Dismisses those of `ids` that are delivered, queued or suppressed; the number changed.
// An empty list changes nothing and runs no statement.
core::Result<int64_t> dismiss_notifications(db::Connection& conn, int64_t user_id, const std::vector<std::string>& ids);

}  // namespace tobrink::services::notifications
