// Shows the OS toast of a delivered notification in the background and records it.
// enqueue_notification hands every notification it delivers here, through the
// program's dbHandle installed at start-up (install_toast_delivery): the toast is
// shown on the shared runtime, never on the caller's thread and never under dbHandle;
// when the desktop service accepts it, dbHandle is taken briefly to set os_toast_shown,
// and when it refuses, nothing is recorded (so the daily cap counts only toasts that
// were shown). Thread-safe.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "db/db_handle.hpp"
#include "services/decisions/alert_severity.hpp"
#include "services/notifications/notification.hpp"

namespace tobrink::services::notifications {

struct ToastRequest {
  std::string notification_id;
  int64_t user_id = 0;
  std::string title;
  std::string body;
  decisions::AlertSeverity severity = decisions::AlertSeverity::info;
  NotificationKind kind = NotificationKind::manual_required;
};

// The program's own link to the page a toast of this kind is about: a click on the
// toast opens it (the pages read "tobrink://open/<page>").
std::string toast_link(NotificationKind kind);

inline constexpr const char* kToastTarget = "tobrink_lib::services::notifications::toasts";

void show_toast_in_background(std::shared_ptr<db::DbHandle> db, ToastRequest request);

// The dbHandle that delivered notifications record their toast through; until one is
// installed (and after clear_toast_delivery) a delivered notification shows no toast.
void install_toast_delivery(std::shared_ptr<db::DbHandle> db);
void clear_toast_delivery();
// Shows the toast through the installed dbHandle; nothing when none is installed.
void deliver_toast(ToastRequest request);

// The user's toasts handed to the desktop whose task has not ended: a batch delivered
// under one hold of dbHandle is not yet marked shown, yet counts towards the daily cap.
int64_t toasts_being_shown(int64_t user_id);

// Waits until no toast task is in flight; false when the timeout passed first. Tests
// and shutdown use it.
bool wait_for_toast_tasks(std::chrono::milliseconds timeout);

}  // namespace tobrink::services::notifications
