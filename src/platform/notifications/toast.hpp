// One desktop toast through the desktop notification service
// (org.freedesktop.Notifications.Notify on the session bus). Each call opens its own
// short-lived bus connection, so the bus address is read afresh every time
// (DBUS_SESSION_BUS_ADDRESS, else the user's $XDG_RUNTIME_DIR/bus); with no session
// bus it reports false at once and never starts one. Blocking (at most the answer
// timeout); safe on any thread but the GTK main loop's, which it would stall.
#pragma once
#include <chrono>
#include <string>

namespace tobrink::platform::notifications {

enum class ToastUrgency { low, normal, critical };

struct Toast {
  std::string title;
  std::string body;
  ToastUrgency urgency = ToastUrgency::normal;
};

inline constexpr const char* kToastAppName = "Tobrink";
inline constexpr std::chrono::milliseconds kToastAnswerTimeout{3000};

// true when the service accepted the toast.
bool show_toast(const Toast& toast);

}  // namespace tobrink::platform::notifications
