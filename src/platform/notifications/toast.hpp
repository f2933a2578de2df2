// One desktop toast through the desktop notification service
// (org.freedesktop.Notifications.Notify on the session bus), named for the program's
// desktop entry and icon. The bus address is read afresh every time
// (DBUS_SESSION_BUS_ADDRESS, else the user's $XDG_RUNTIME_DIR/bus); with no session
// bus it reports false at once and never starts one. The connection stays open while
// the address stays the same: a click on a toast comes back on it, and the click
// handler then gets the toast's link, on the process's default main context (the GTK
// loop; without one running, clicks go unheard). Blocking (at most the answer
// timeout); safe on any thread but the GTK main loop's, which it would stall.
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace tobrink::platform::notifications {

enum class ToastUrgency { low, normal, critical };

struct Toast {
  std::string title;
  std::string body;
  ToastUrgency urgency = ToastUrgency::normal;
  std::string link;  // a tobrink: link a click opens; none: the toast offers no click
};

inline constexpr const char* kToastAppName = "Tobrink";
// The desktop entry (packaging/tobrink.desktop) and icon the desktop ties toasts to.
inline constexpr const char* kToastDesktopEntry = "tobrink";
inline constexpr const char* kToastIcon = "tobrink";
inline constexpr std::chrono::milliseconds kToastAnswerTimeout{3000};

// true when the service accepted the toast.
bool show_toast(const Toast& toast);

// Receives the link of a clicked toast; an empty function stops listening.
using ToastClickHandler = std::function<void(const std::string& link)>;
void set_toast_click_handler(ToastClickHandler handler);

}  // namespace tobrink::platform::notifications
