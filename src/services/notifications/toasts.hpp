// Shows the OS toast of a delivered notification in the background and records it.
// Whoever enqueues a notification and is told osToastShouldShow hands it here: the
// toast is shown on the shared runtime, never on the caller's thread and never under
// dbHandle; when the desktop service accepts it, dbHandle is taken briefly to set
// os_toast_shown, and when it refuses, nothing is recorded (so the daily cap counts
// only toasts that were shown). Thread-safe.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "db/db_handle.hpp"
#include "services/decisions/alert_severity.hpp"

namespace tobrink::services::notifications {

struct ToastRequest {
  std::string notification_id;
  int64_t user_id = 0;
  std::string title;
  std::string body;
  decisions::AlertSeverity severity = decisions::AlertSeverity::info;
};

inline constexpr const char* kToastTarget = "tobrink_lib::services::notifications::toasts";

void show_toast_in_background(std::shared_ptr<db::DbHandle> db, ToastRequest request);

// Waits until no toast task is in flight; false when the timeout passed first. Tests
// and shutdown use it.
bool wait_for_toast_tasks(std::chrono::milliseconds timeout);

}  // namespace tobrink::services::notifications
