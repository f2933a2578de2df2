#include "platform/notifications/toast.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/log.hpp"
#include "platform/gio_library.hpp"

namespace tobrink::platform::notifications {

namespace {

constexpr const char* kTarget = "tobrink_lib::platform::notifications";

// GIO's own lookup would fall back to X11 autolaunch and start a bus of its own;
// a toast is not worth that.
std::optional<std::string> session_bus_address(const GioLibrary& gio) {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return std::string(env);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      gchar* escaped = gio.dbus_address_escape_value(path.c_str());
      std::string address = std::string("unix:path=") + escaped;
      gio.free(escaped);
      return address;
    }
  }
  return std::nullopt;
}

// D-Bus strings must be UTF-8; stored titles come from outside.
std::string valid_utf8(const GioLibrary& gio, const std::string& text) {
  if (gio.utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = gio.utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  gio.free(fixed);
  return out;
}

unsigned char urgency_byte(ToastUrgency u) {
  switch (u) {
    case ToastUrgency::low: return 0;
    case ToastUrgency::normal: return 1;
    case ToastUrgency::critical: return 2;
  }
  return 1;
}

void log_failure(const GioLibrary& gio, const char* what, GError* error) {
  log::debug(kTarget, what, {{"error", error ? error->message : "unknown"}});
  if (error) gio.error_free(error);
}

// Whether the service reads bodies as markup ("body-markup"); a service that does not
// say is taken to show them as text.
bool renders_body_markup(const GioLibrary& gio, GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = gio.dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetCapabilities", nullptr, gio.variant_type("(as)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(kToastAnswerTimeout.count()), nullptr, &error);
  if (!reply) {
    if (error) gio.error_free(error);
    return false;
  }
  bool markup = false;
  GVariantIter* caps = nullptr;
  gio.variant_get(reply, "(as)", &caps);
  const gchar* cap = nullptr;
  while (gio.variant_iter_loop(caps, "&s", &cap))
    if (cap && std::string_view(cap) == "body-markup") markup = true;
  gio.variant_iter_free(caps);
  gio.variant_unref(reply);
  return markup;
}

// Titles and bodies come from stored data (a merchant's name, an account's): where the
// body is read as markup, it must stay the text it is.
std::string markup_escaped(const GioLibrary& gio, const std::string& text) {
  gchar* escaped = gio.markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  gio.free(escaped);
  return out;
}

// The one kept connection, the links of the toasts shown on it, and who hears clicks.
struct Clicks {
  std::mutex mutex;
  std::string address;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  std::map<guint32, std::string> links;
  ToastClickHandler handler;
};

Clicks& clicks() {
  static Clicks* c = new Clicks;  // never destroyed: a signal may still arrive at exit
  return *c;
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* params,
               gpointer) {
  const GioLibrary* gio = gio_library();
  if (!gio || !name) return;
  Clicks& c = clicks();
  guint32 id = 0;
  std::string link;
  ToastClickHandler handler;
  if (std::string_view(name) == "ActionInvoked") {
    const gchar* key = nullptr;
    gio->variant_get(params, "(u&s)", &id, &key);
    if (!key || std::string_view(key) != "default") return;
    std::lock_guard l(c.mutex);
    auto it = c.links.find(id);
    if (it == c.links.end()) return;
    link = it->second;
    handler = c.handler;
  } else if (std::string_view(name) == "NotificationClosed") {
    guint32 reason = 0;
    gio->variant_get(params, "(uu)", &id, &reason);
    std::lock_guard l(c.mutex);
    c.links.erase(id);
    return;
  }
  if (handler && !link.empty()) {
    log::info(kTarget, "toast clicked");
    handler(link);
  }
}

void drop_connection(const GioLibrary& gio, Clicks& c) {
  if (!c.bus) return;
  if (c.subscription) gio.dbus_connection_signal_unsubscribe(c.bus, c.subscription);
  gio.dbus_connection_close_sync(c.bus, nullptr, nullptr);
  gio.object_unref(c.bus);
  c.bus = nullptr;
  c.subscription = 0;
  c.links.clear();
}

// The kept connection to this address, opened (and subscribed) when there is none.
// Called with the mutex held.
GDBusConnection* connection_for(const GioLibrary& gio, Clicks& c, const std::string& address) {
  if (c.bus && (c.address != address || gio.dbus_connection_is_closed(c.bus))) drop_connection(gio, c);
  if (c.bus) return c.bus;
  GError* error = nullptr;
  GDBusConnection* bus = gio.dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    log_failure(gio, "toast: no session bus", error);
    return nullptr;
  }
  gio.dbus_connection_set_exit_on_close(bus, FALSE);
  c.bus = bus;
  c.address = address;
  c.subscription = gio.dbus_connection_signal_subscribe(
      bus, "org.freedesktop.Notifications", "org.freedesktop.Notifications", nullptr, "/org/freedesktop/Notifications",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, nullptr, nullptr);
  return bus;
}

}  // namespace

void set_toast_click_handler(ToastClickHandler handler) {
  Clicks& c = clicks();
  std::lock_guard l(c.mutex);
  c.handler = std::move(handler);
}

bool show_toast(const Toast& toast) {
  const GioLibrary* loaded = gio_library();
  if (!loaded) {
    log::debug(kTarget, "toast: no GIO", {{"error", gio_library_error()}});
    return false;
  }
  const GioLibrary& gio = *loaded;
  auto address = session_bus_address(gio);
  if (!address) return false;

  Clicks& c = clicks();
  std::lock_guard l(c.mutex);
  GDBusConnection* bus = connection_for(gio, c, *address);
  if (!bus) return false;
  GError* error = nullptr;

  // The summary is plain text by the notification protocol; only the body may be markup.
  const std::string title = valid_utf8(gio, toast.title);
  const std::string body =
      renders_body_markup(gio, bus) ? markup_escaped(gio, valid_utf8(gio, toast.body)) : valid_utf8(gio, toast.body);
  GVariantBuilder hints;
  gio.variant_builder_init(&hints, gio.variant_type("a{sv}"));
  gio.variant_builder_add(&hints, "{sv}", "urgency", gio.variant_new_byte(urgency_byte(toast.urgency)));
  gio.variant_builder_add(&hints, "{sv}", "desktop-entry", gio.variant_new_string(kToastDesktopEntry));
  // "default" is the click on the toast itself; the label is what a service may show for it.
  const gchar* open_action[] = {"default", "Open"};
  GVariant* actions = gio.variant_new_strv(toast.link.empty() ? nullptr : open_action, toast.link.empty() ? 0 : 2);
  GVariant* args = gio.variant_new("(susss@asa{sv}i)", kToastAppName, 0u, kToastIcon, title.c_str(), body.c_str(),
                                   actions, &hints, -1);

  GVariant* reply = gio.dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", args, gio.variant_type("(u)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(kToastAnswerTimeout.count()), nullptr, &error);
  const bool accepted = reply != nullptr;
  if (reply) {
    guint32 id = 0;
    gio.variant_get(reply, "(u)", &id);
    if (id && !toast.link.empty()) c.links[id] = toast.link;
    gio.variant_unref(reply);
  } else {
    log_failure(gio, "toast: refused", error);
  }
  return accepted;
}

}  // namespace tobrink::platform::notifications
