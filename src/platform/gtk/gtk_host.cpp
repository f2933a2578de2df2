#include "platform/gtk/gtk_host.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/data_dir.hpp"
#include "core/private_files.hpp"
#include "core/json/text.hpp"
#include "core/log.hpp"
#include "platform/assets/navigation.hpp"
#include "platform/dialog.hpp"
#include "platform/gtk/icon_svg.hpp"
#include "platform/gtk/page_bridge.hpp"
#include "platform/gtk/window_host.hpp"
#include "platform/gtk/window_state.hpp"
#include "platform/plugins/capabilities.hpp"

namespace tobrink::platform::gtk {

namespace {

constexpr const char* kTarget = "tobrink_lib::platform::gtk_host";
constexpr const char* kMessageHandler = "tobrink";
constexpr const char* kDevtoolsVariable = "TOBRINK_DEVTOOLS";
constexpr const char* kExternalRouted = "main window: routing external navigation to system browser";
constexpr const char* kExternalFailed = "main window: failed to open external URL";
constexpr const char* kNavigationRefused = "navigation refused";
constexpr const char* kCallDropped = "page call dropped";
constexpr const char* kNotAnObject = "call message is not an object";
constexpr const char* kUnreadablePayload = "call payload cannot be read as JSON";
constexpr const char* kNoDisplay = "cannot open the display";

using framework::App;
using Navigation = assets::Navigation;

// What may be logged of an address: the query and fragment can carry secrets.
std::string log_form(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

std::string host_of(const char* url) {
  GUri* uri = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  const char* host = g_uri_get_host(uri);
  std::string out = host ? host : "";
  g_uri_unref(uri);
  return out;
}

// The text of a JavaScript value as JSON; nullopt when it has none (undefined, a
// function, a cycle). A failure leaves an exception on the context: clear it.
std::optional<std::string> json_text(JSCValue* value) {
  char* text = jsc_value_to_json(value, 0);
  if (!text) {
    jsc_context_clear_exception(jsc_value_get_context(value));
    return std::nullopt;
  }
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

std::vector<WindowTraits> standard_window_traits() {
  WindowTraits main;
  main.label = "main";
  main.min_width = 1100;
  main.min_height = 700;
  main.close_exits = true;

  WindowTraits setup;
  setup.label = "setup";
  setup.min_width = 620;
  setup.min_height = 540;
  setup.maximizable = false;

  WindowTraits unlock;
  unlock.label = "unlock";
  unlock.min_width = unlock.max_width = 420;
  unlock.min_height = unlock.max_height = 280;
  unlock.maximizable = false;
  unlock.minimizable = false;
  unlock.ephemeral = true;
  // Its page offers Quit in place of a title bar; closing it otherwise means the same.
  unlock.close_exits = true;
  return {main, setup, unlock};
}

GtkHostOptions gtk_host_options_from_env() {
  GtkHostOptions options;
  const char* value = std::getenv(kDevtoolsVariable);
  options.developer_extras = value && std::string_view(value) == "1";
  return options;
}

// ---- work for the GTK thread ----

// Runs closures on the GTK thread in the order they were posted. Answers and events
// hold it past the host's end; once closed, what is left is dropped.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  using Work = std::function<void(GtkHost::Impl&)>;

  explicit MainQueue(GtkHost::Impl* impl) : gtk_thread_(std::this_thread::get_id()), impl_(impl) {}

  bool on_gtk_thread() const { return std::this_thread::get_id() == gtk_thread_; }

  void post(Work work) {
    if (on_gtk_thread()) {
      drain();  // whatever came first goes first
      if (GtkHost::Impl* impl = current()) work(*impl);
      return;
    }
    std::lock_guard l(mutex_);
    if (!impl_) return;
    items_.push_back(std::move(work));
    if (scheduled_) return;
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::on_idle, new std::shared_ptr<MainQueue>(shared_from_this()),
                    [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
  }

  // GTK thread only.
  void close() {
    std::lock_guard l(mutex_);
    impl_ = nullptr;
    items_.clear();
  }

 private:
  static gboolean on_idle(gpointer data) {
    auto& self = *static_cast<std::shared_ptr<MainQueue>*>(data);
    {
      std::lock_guard l(self->mutex_);
      self->scheduled_ = false;
    }
    self->drain();
    return G_SOURCE_REMOVE;
  }

  GtkHost::Impl* current() {
    std::lock_guard l(mutex_);
    return impl_;
  }

  void drain() {
    for (;;) {
      Work work;
      GtkHost::Impl* impl = nullptr;
      {
        std::lock_guard l(mutex_);
        if (items_.empty() || !impl_) return;
        work = std::move(items_.front());
        items_.pop_front();
        impl = impl_;
      }
      work(*impl);
    }
  }

  const std::thread::id gtk_thread_;
  std::mutex mutex_;
  std::deque<Work> items_;
  bool scheduled_ = false;
  GtkHost::Impl* impl_;
};

// ---- the host ----

struct HostWindow {
  GtkHost::Impl* impl = nullptr;
  std::string label;
  WindowTraits traits;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool decorated = true;
  // Until the window manager's frame is known after a show, each move is checked
  // against the work area; afterwards the user may place it where they like.
  bool fitted = false;
  bool maximized = false;
  std::optional<WindowPlacement> placement;  // where it was last, unmaximised
};

struct GtkHost::Impl {
  App& app;
  GtkHostOptions options;
  std::shared_ptr<MainQueue> queue;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<HostWindow>> windows;
  std::uint64_t event_seq = 0;  // GTK thread only
  std::mutex exit_mutex;
  std::optional<int> exit_status;
  guint sigterm_source = 0, sigint_source = 0;
  // Calls that arrive before run() (a dialog's loop during start-up) wait for it: the
  // managed state is registered by then. GTK thread only.
  bool running = false;
  std::vector<std::pair<std::string, std::string>> held_calls;  // label, message
  // The desktop's colour scheme (true: dark) and the one the main window's page chose
  // ("dark", "light", or "system" to follow the desktop).
  bool desktop_dark = false;
  std::string page_scheme = "system";
  GDBusConnection* settings_bus = nullptr;
  guint settings_subscription = 0;
  void apply_scheme();
  std::filesystem::path placements_file;
  WindowPlacements placements;  // as read at start, then updated as windows move

  Impl(App& a, GtkHostOptions o) : app(a), options(std::move(o)), queue(std::make_shared<MainQueue>(this)) {}

  HostWindow* window(std::string_view label) {
    for (auto& w : windows)
      if (w->label == label) return w.get();
    return nullptr;
  }

  void evaluate(HostWindow& w, const std::string& script) {
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void create_windows();
  HostWindow& create_window(const framework::WindowConfig& config);
  void on_page_message(HostWindow& w, JSCValue* message);
  void dispatch_call(HostWindow& w, const std::string& text);
  void on_close(HostWindow& w);
  void save_placements();
  HostWindow* window_of(WebKitWebView* view) {
    for (auto& w : windows)
      if (w->view == view) return w.get();
    return nullptr;
  }
};

namespace {

// Answers one page call by script on the calling web view.
class PageResponder final : public framework::Responder {
 public:
  PageResponder(std::shared_ptr<MainQueue> queue, std::string label, std::uint64_t id)
      : queue_(std::move(queue)), label_(std::move(label)), id_(id) {}

 protected:
  void deliver(bool ok, json::Value value) override {
    queue_->post([label = label_, script = resolve_script(id_, ok, value)](GtkHost::Impl& impl) {
      if (HostWindow* w = impl.window(label)) impl.evaluate(*w, script);
    });
  }
  void deliver_json_text(std::string text) override {
    queue_->post([label = label_, script = resolve_script_text(id_, text)](GtkHost::Impl& impl) {
      if (HostWindow* w = impl.window(label)) impl.evaluate(*w, script);
    });
  }

 private:
  std::shared_ptr<MainQueue> queue_;
  std::string label_;
  std::uint64_t id_;
};

void finish_plain(WebKitURISchemeRequest* request, int status, const char* text) {
  const gsize size = std::strlen(text);
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(text, size), static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The asset scheme. Only tobrink://localhost is served, and only to GET.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkHost::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || assets::decide_navigation(uri, kAssetOrigin) != Navigation::stay) {
    finish_plain(request, 403, "forbidden");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    finish_plain(request, 405, "method not allowed");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<framework::Asset> asset = impl->app.asset(path ? path : "/");
  if (!asset) {
    finish_plain(request, 404, "not found");
    return;
  }
  const gsize size = asset->body.size();
  auto* body = new framework::Bytes(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), size, [](gpointer p) { delete static_cast<framework::Bytes*>(p); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(
      response, asset->mime.empty() ? "application/octet-stream" : asset->mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : asset->headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0 || g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0)
      continue;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> url(static_cast<std::string*>(data));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    log::error(kTarget, kExternalFailed, {{"error", error ? error->message : "unknown"}, {"url", *url}});
    if (error) g_error_free(error);
  }
}

void open_externally(const HostWindow& w, const char* uri) {
  std::string url = log_form(uri);
  log::info(kTarget, kExternalRouted, {{"url", url}, {"host", host_of(uri)}, {"window", w.label}});
  // The complete address, query and fragment included; nobody waits for the program.
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, on_launched, new std::string(std::move(url)));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;  // responses: WebKit's own handling (pages, downloads)
  const auto& w = *static_cast<HostWindow*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) uri = "";
  // A file a page of ours made (the tax CSV): saved by the download handling below.
  if (const std::string_view text(uri); text.starts_with("blob:") &&
                                        assets::decide_navigation(text.substr(5), kAssetOrigin) == Navigation::stay) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  switch (assets::decide_navigation(uri, kAssetOrigin)) {
    case Navigation::stay:
      // A page of ours stays in its window; there is never a second one.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      break;
    case Navigation::open_externally:
      open_externally(w, uri);
      break;
    case Navigation::refuse:
      log::warn(kTarget, kNavigationRefused, {{"url", log_form(uri)}, {"window", w.label}});
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GdkMonitor* primary_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

std::optional<Rect> work_area_of(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return Rect{area.x, area.y, area.width, area.height};
}

std::vector<Rect> all_work_areas() {
  std::vector<Rect> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    if (auto a = work_area_of(gdk_display_get_monitor(display, i))) out.push_back(*a);
  return out;
}

// The work area of the monitor the window is on (the primary one before it is shown),
// in logical pixels, as every GDK size is.
std::optional<Rect> work_area_for(GtkWidget* window) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  return work_area_of(monitor ? monitor : primary_monitor(display));
}

// The size a resizable window starts at: its own, or on a screen too small for it
// what the screen's work area holds. The frame is not known yet; fit_to_work_area
// takes it off once the window manager has drawn it.
std::pair<int, int> fitted_size(int width, int height, const WindowTraits& traits) {
  GdkDisplay* display = gdk_display_get_default();
  auto area = display ? work_area_of(primary_monitor(display)) : std::nullopt;
  if (!area) return {width, height};
  return fit_content(width, height, traits.min_width, traits.min_height, {}, *area);
}

void set_size_hints(HostWindow& w, int min_w, int min_h, int max_w, int max_h) {
  GdkGeometry geometry{};
  int hints = 0;
  if (min_w > 0 || min_h > 0) {
    geometry.min_width = min_w;
    geometry.min_height = min_h;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (max_w > 0 || max_h > 0) {
    geometry.max_width = max_w > 0 ? max_w : G_MAXINT;
    geometry.max_height = max_h > 0 ? max_h : G_MAXINT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

// The outer frame (decorations included) and the extents of the decorations.
std::pair<Rect, FrameExtents> frame_of(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  FrameExtents e{std::max(0, x - frame.x), std::max(0, frame.x + frame.width - x - width), std::max(0, y - frame.y),
                 std::max(0, frame.y + frame.height - y - height)};
  return {Rect{frame.x, frame.y, frame.width, frame.height}, e};
}

// A window and its frame lie whole inside the work area of their monitor: shrink the
// window (below its minimum when the area is smaller) and move it in.
void fit_to_work_area(HostWindow& w) {
  if (w.maximized || !gtk_widget_get_mapped(w.window)) return;
  auto area = work_area_for(w.window);
  if (!area) return;
  const auto [frame, extents] = frame_of(w.window);
  const bool framed = extents.left || extents.right || extents.top || extents.bottom;
  // No window manager (or none yet) draws a frame: check again on the next move.
  if (framed || !w.decorated) w.fitted = true;
  if (area->contains(frame)) return;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  const auto [fit_w, fit_h] = fit_content(width, height, 0, 0, extents, *area);
  if (gtk_window_get_resizable(GTK_WINDOW(w.window)) && (fit_w < width || fit_h < height)) {
    set_size_hints(w, std::min(w.traits.min_width, fit_w), std::min(w.traits.min_height, fit_h), w.traits.max_width,
                   w.traits.max_height);
    gtk_window_resize(GTK_WINDOW(w.window), fit_w, fit_h);
  }
  const int frame_w = std::min(fit_w, width) + extents.left + extents.right;
  const int frame_h = std::min(fit_h, height) + extents.top + extents.bottom;
  const int x = std::clamp(frame.x, area->x, std::max(area->x, area->x + area->width - frame_w));
  const int y = std::clamp(frame.y, area->y, std::max(area->y, area->y + area->height - frame_h));
  gtk_window_move(GTK_WINDOW(w.window), x, y);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto& w = *static_cast<HostWindow*>(data);
  if (!gtk_widget_get_mapped(widget)) return FALSE;
  if (!w.fitted) fit_to_work_area(w);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const bool maximized_now = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED);
  if (!w.maximized && !maximized_now) {
    WindowPlacement p;
    p.frame = frame_of(widget).first;
    gtk_window_get_size(GTK_WINDOW(widget), &p.width, &p.height);
    w.placement = p;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& w = *static_cast<HostWindow*>(data);
  const bool was = w.maximized;
  w.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  // A window that opened maximised has no size of its own to return to with the window
  // manager: it gets the kept one.
  if (was && !w.maximized && w.placement) {
    gtk_window_resize(GTK_WINDOW(w.window), w.placement->width, w.placement->height);
    gtk_window_move(GTK_WINDOW(w.window), w.placement->frame.x, w.placement->frame.y);
  }
  return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<HostWindow*>(data);
  w.fitted = false;
  fit_to_work_area(w);
  return FALSE;
}

// ---- colour scheme ----

constexpr const char* kThemeHandler = "tobrinkTheme";

// org.freedesktop.appearance color-scheme: 1 prefers dark, 2 prefers light, 0 says nothing.
std::optional<bool> scheme_of_portal_value(GVariant* value) {
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<bool> dark;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    const guint32 v = g_variant_get_uint32(value);
    if (v == 1) dark = true;
    else if (v == 2) dark = false;
  }
  if (value) g_variant_unref(value);
  return dark;
}

// The session bus only where one is running: never one started for this.
GDBusConnection* session_bus() {
  std::string address;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
    address = env;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string path = std::string(runtime) + "/bus";
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return nullptr;
    gchar* escaped = g_dbus_address_escape_value(path.c_str());
    address = std::string("unix:path=") + escaped;
    g_free(escaped);
  } else {
    return nullptr;
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

std::optional<bool> portal_prefers_dark(GDBusConnection* bus) {
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return scheme_of_portal_value(value);
}

// Without the portal: GTK's own theme, by its dark variant or a "-dark" name.
bool gtk_theme_is_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name", &name, nullptr);
  std::string theme = name ? name : "";
  g_free(name);
  // GTK_THEME ("Adwaita:dark") overrides the setting without changing its name.
  if (const char* forced = std::getenv("GTK_THEME"); forced && *forced) theme = forced;
  for (auto& c : theme) c = static_cast<char>(g_ascii_tolower(c));
  return prefer || theme.ends_with("-dark") || theme.ends_with(":dark");
}

void on_portal_setting(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                       gpointer data) {
  const gchar *ns = nullptr, *key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
    if (value) g_variant_unref(value);
    return;
  }
  auto& impl = *static_cast<GtkHost::Impl*>(data);
  impl.desktop_dark = scheme_of_portal_value(value).value_or(false);
  impl.apply_scheme();
}

void on_theme_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& w = *static_cast<HostWindow*>(data);
  const char* uri = webkit_web_view_get_uri(w.view);
  if (!uri || assets::decide_navigation(uri, kAssetOrigin) != Navigation::stay) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const std::string scheme = text ? text : "";
  g_free(text);
  if (scheme != "dark" && scheme != "light" && scheme != "system") return;
  w.impl->page_scheme = scheme;
  w.impl->apply_scheme();
}

// ---- printing ----

struct PendingPrint {
  WebKitPrintOperation* operation;
  GtkWindow* parent;
};

void on_page_size(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingPrint> pending(static_cast<PendingPrint*>(data));
  std::string answer;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      answer = text ? text : "";
      g_free(text);
    }
    g_object_unref(value);
  }
  // The size line, then the four margin lines.
  std::vector<std::string_view> lines;
  for (std::string_view rest = answer;;) {
    const std::size_t cut = rest.find('\n');
    lines.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  const auto margins = lines.size() == 5 ? margins_of_css(std::span(lines).subspan(1)) : std::nullopt;
  if (auto paper = paper_of_css_size(lines.front())) {
    GtkPaperSize* gtk_paper = paper->name.empty()
                                  ? gtk_paper_size_new_custom("page", "Page", paper->width_mm, paper->height_mm, GTK_UNIT_MM)
                                  : gtk_paper_size_new(paper->name.c_str());
    GtkPageSetup* setup = gtk_page_setup_new();
    gtk_page_setup_set_paper_size_and_default_margins(setup, gtk_paper);
    // WebKit prints inside the setup's margins, not the page's own: they are given here.
    if (margins) {
      gtk_page_setup_set_top_margin(setup, (*margins)[0], GTK_UNIT_MM);
      gtk_page_setup_set_right_margin(setup, (*margins)[1], GTK_UNIT_MM);
      gtk_page_setup_set_bottom_margin(setup, (*margins)[2], GTK_UNIT_MM);
      gtk_page_setup_set_left_margin(setup, (*margins)[3], GTK_UNIT_MM);
    }
    gtk_page_setup_set_orientation(setup, paper->landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
    webkit_print_operation_set_page_setup(pending->operation, setup);
    // The dialog starts on the same paper.
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_paper_size(settings, gtk_paper);
    gtk_print_settings_set_orientation(settings, gtk_page_setup_get_orientation(setup));
    webkit_print_operation_set_print_settings(pending->operation, settings);
    g_object_unref(settings);
    g_object_unref(setup);
    gtk_paper_size_free(gtk_paper);
  }
  webkit_print_operation_run_dialog(pending->operation, pending->parent);
  g_object_unref(pending->operation);
  g_object_unref(pending->parent);
}

// window.print(): WebKit would print on the locale's paper; the page says its own.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer data) {
  auto& w = *static_cast<HostWindow*>(data);
  auto* pending = new PendingPrint{WEBKIT_PRINT_OPERATION(g_object_ref(operation)), GTK_WINDOW(g_object_ref(w.window))};
  webkit_web_view_evaluate_javascript(view, kPageSizeScript, -1, nullptr, nullptr, nullptr, on_page_size, pending);
  return TRUE;
}

// ---- downloads ----

// The user's download folder: XDG's DOWNLOAD directory, else ~/Downloads. Read again
// each time: the user may change it while the program runs.
std::filesystem::path download_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path home = g_get_home_dir();
  const std::filesystem::path dirs =
      (config && *config == '/' ? std::filesystem::path(config) : home / ".config") / "user-dirs.dirs";
  auto text = core::read_whole_file(dirs);
  if (auto named = text ? download_dir_of_user_dirs(*text, home.string()) : std::nullopt) return *named;
  return home / "Downloads";
}

// "name.csv", else "name (1).csv", "name (2).csv" …: nothing already there is replaced.
std::filesystem::path free_name(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path base(name);
  const std::string stem = base.stem().string(), ext = base.extension().string();
  std::error_code ec;
  std::filesystem::path candidate = folder / base;
  for (int n = 1; std::filesystem::exists(candidate, ec) && n < 10000; ++n)
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
  return candidate;
}

struct DownloadState {
  std::string name;  // the page's file name
  std::string path;
  std::string error;
};

void report_download(WebKitDownload* download, const DownloadState& state, bool ok) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return;
  json::Value detail = json::Value::object();
  detail.set("ok", ok);
  detail.set("name", state.name);
  detail.set("path", ok ? state.path : std::string());
  detail.set("error", ok ? std::string() : state.error);
  const std::string script = download_result_script(detail);
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  // Only a plain file name of the page's choosing; never a path.
  state.name = std::filesystem::path(suggested && *suggested ? suggested : "download").filename().string();
  if (state.name.empty() || state.name == "." || state.name == "..") state.name = "download";
  const std::filesystem::path folder = download_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    state.error = "The download folder " + folder.string() + " cannot be made: " + ec.message();
    webkit_download_cancel(download);
    return TRUE;
  }
  state.path = free_name(folder, state.name).string();
  gchar* uri = g_filename_to_uri(state.path.c_str(), nullptr, nullptr);
  if (!uri) {
    state.error = "The file name cannot be used.";
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  if (!state.error.empty()) return;
  // WebKit's own words ("Load request cancelled") do not say where: the folder does.
  if (!state.path.empty())
    state.error = "It could not be written in the folder " + std::filesystem::path(state.path).parent_path().string() + ".";
  else
    state.error = error && error->message ? error->message : "The file could not be written.";
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  const bool ok = state.error.empty();
  if (ok) log::info(kTarget, "download saved", {{"file", state.name}});
  else log::warn(kTarget, "download failed", {{"file", state.name}, {"error", state.error}});
  report_download(download, state, ok);
}

// Only a file a page of ours made is saved. WebKit also starts downloads of its own (a
// link's "Download Linked File"): the program would fetch an outside address itself and
// write it to disk with nobody told, so those are cancelled before a byte is asked for.
bool page_made(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string_view text(uri ? uri : "");
  return text.starts_with("blob:") && assets::decide_navigation(text.substr(5), kAssetOrigin) == Navigation::stay;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  if (!page_made(download)) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    log::warn(kTarget, "download refused", {{"url", log_form(request ? webkit_uri_request_get_uri(request) : "")}});
    webkit_download_cancel(download);
    return;
  }
  auto* state = new DownloadState;
  g_object_set_data_full(G_OBJECT(download), "tobrink-download", state,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
}

// New windows are decided above; none is ever made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The link and image menu keeps what goes through the navigation decision (open, copy);
// its downloads and new windows are taken out, as neither is ever made.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  for (GList* l = webkit_context_menu_get_items(menu); l;) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    l = l->next;  // before the item goes
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  return FALSE;  // the rest of the menu as WebKit makes it
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  const auto& w = *static_cast<HostWindow*>(data);
  log::error(kTarget, "web process ended",
             {{"window", w.label},
              {"reason", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                         : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                              : "terminated"}});
}

// Route changes inside a page move the address too; the desktop-window tests read these
// to know which screen a window shows. Never the fragment: the token rides there.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const auto& w = *static_cast<HostWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  log::debug(kTarget, "page address", {{"window", w.label}, {"url", log_form(uri ? uri : "")}});
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& w = *static_cast<HostWindow*>(data);
  w.impl->on_page_message(w, webkit_javascript_result_get_js_value(result));
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<HostWindow*>(data);
  w.impl->on_close(w);
  return TRUE;  // the window stays; the core only hides and shows
}

// What the window manager offers on the frame (X11; elsewhere a no-op).
void on_realize(GtkWidget* widget, gpointer data) {
  const auto& w = *static_cast<HostWindow*>(data);
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (gtk_window_get_resizable(GTK_WINDOW(widget))) functions |= GDK_FUNC_RESIZE;
  if (w.traits.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (w.traits.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean on_exit_signal(gpointer data) {
  static_cast<GtkHost::Impl*>(data)->app.request_exit(0);
  return G_SOURCE_CONTINUE;
}

void show_gtk_error_dialog(std::thread::id gtk_thread, const std::string& caption, const std::string& text) {
  if (std::this_thread::get_id() != gtk_thread) {
    // GTK belongs to its own thread; from elsewhere the text goes where the console tools put it.
    std::fprintf(stderr, "%s\n\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

void GtkHost::Impl::on_page_message(HostWindow& w, JSCValue* message) {
  // The bridge is only for our own pages; the navigation filter keeps every window on
  // them, and this catches anything that slipped past it.
  const char* uri = webkit_web_view_get_uri(w.view);
  if (!uri || assets::decide_navigation(uri, kAssetOrigin) != Navigation::stay) {
    log::warn(kTarget, kCallDropped, {{"window", w.label}, {"reason", "page is not on the asset origin"}});
    return;
  }
  if (!jsc_value_is_object(message)) {
    log::warn(kTarget, kCallDropped, {{"window", w.label}, {"reason", kNotAnObject}});
    return;
  }

  std::optional<std::string> text = json_text(message);
  if (!text) {
    // Still answer when the id can be read, so the page's promise settles.
    JSCValue* id = jsc_value_object_get_property(message, "id");
    auto id_text = json_text(id);
    g_object_unref(id);
    // Without a command this never reads as a call; its error carries the id when usable.
    auto probe = read_page_call("{\"id\":" + id_text.value_or("null") + "}");
    const std::uint64_t answerable = probe ? probe->id : probe.error().id;
    if (answerable) evaluate(w, resolve_script(answerable, false, json::Value(kUnreadablePayload)));
    else log::warn(kTarget, kCallDropped, {{"window", w.label}, {"reason", kUnreadablePayload}});
    return;
  }
  if (!running) {
    held_calls.emplace_back(w.label, std::move(*text));
    return;
  }
  dispatch_call(w, *text);
}

void GtkHost::Impl::dispatch_call(HostWindow& w, const std::string& text) {
  auto call = read_page_call(text);
  if (!call) {
    if (call.error().id) evaluate(w, resolve_script(call.error().id, false, json::Value(call.error().text)));
    else log::warn(kTarget, kCallDropped, {{"window", w.label}, {"reason", call.error().text}});
    return;
  }

  framework::Payload arguments;
  if (call->bytes) arguments = std::move(*call->bytes);
  else arguments = std::move(call->payload);
  auto responder = std::make_shared<PageResponder>(queue, w.label, call->id);
  // The label is the web view's own, never anything the page said.
  app.invoke_from_window({std::move(call->command), std::move(arguments), w.label, &app, responder}, kTarget);
}

void GtkHost::Impl::on_close(HostWindow& w) {
  save_placements();
  if (w.traits.close_exits) {
    app.request_exit(0);
    return;
  }
  app.hide_window(w.label);
  // The program never stays on with no window to return to.
  for (const auto& other : windows)
    if (gtk_widget_get_visible(other->window)) return;
  app.request_exit(0);
}

HostWindow& GtkHost::Impl::create_window(const framework::WindowConfig& config) {
  auto owned = std::make_unique<HostWindow>();
  HostWindow& w = *owned;
  w.impl = this;
  w.label = config.label;
  w.traits.label = config.label;
  for (const auto& t : options.traits)
    if (t.label == config.label) w.traits = t;
  windows.push_back(std::move(owned));

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w.window = GTK_WIDGET(window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_role(window, config.label.c_str());  // lets tools and tests find the window
  auto [width, height] = config.resizable ? fitted_size(config.width, config.height, w.traits)
                                          : std::pair{config.width, config.height};
  w.decorated = config.decorations;
  // Where the user left it, while that still lies on a monitor.
  const auto kept = placements.find(config.label);
  const bool restore = kept != placements.end() && placement_fits(kept->second, all_work_areas());
  if (restore && config.resizable) width = kept->second.width, height = kept->second.height;
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  if (restore) {
    gtk_window_move(window, kept->second.frame.x, kept->second.frame.y);
    // Taken as maximised until the window manager says otherwise: the sizes it reports
    // on the way there are not the window's own.
    if (kept->second.maximized && w.traits.maximizable) gtk_window_maximize(window), w.maximized = true;
    w.placement = kept->second;
    w.placement->maximized = false;
  } else if (config.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }

  int min_w = w.traits.min_width, min_h = w.traits.min_height;
  int max_w = w.traits.max_width, max_h = w.traits.max_height;
  if (!config.resizable) min_w = max_w = config.width, min_h = max_h = config.height;
  // A screen smaller than the minimum still holds the whole window.
  if (config.resizable) min_w = std::min(min_w, width), min_h = std::min(min_h, height);
  if (min_w > 0 || min_h > 0 || max_w > 0 || max_h > 0) set_size_hints(w, min_w, min_h, max_w, max_h);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), &w);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  g_signal_connect(content, (std::string("script-message-received::") + kThemeHandler).c_str(),
                   G_CALLBACK(on_theme_message), &w);
  webkit_user_content_manager_register_script_message_handler(content, kThemeHandler);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", options.developer_extras ? TRUE : FALSE,  //
      "javascript-can-open-windows-automatically", FALSE,                  //
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "settings", settings, "is-ephemeral", w.traits.ephemeral ? TRUE : FALSE,
                                        nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "context-menu", G_CALLBACK(on_context_menu), &w);
  g_signal_connect(w.view, "print", G_CALLBACK(on_print), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "notify::uri", G_CALLBACK(on_uri_changed), &w);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(w.window, "realize", G_CALLBACK(on_realize), &w);
  g_signal_connect(w.window, "map-event", G_CALLBACK(on_map), &w);
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));

  const std::string page = std::string(kAssetOrigin) + "/" + config.page;
  webkit_web_view_load_uri(w.view, page.c_str());
  return w;
}

void GtkHost::Impl::create_windows() {
  settings_bus = session_bus();
  desktop_dark = portal_prefers_dark(settings_bus).value_or(gtk_theme_is_dark());
  if (settings_bus)
    settings_subscription = g_dbus_connection_signal_subscribe(
        settings_bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_portal_setting, this, nullptr);
  apply_scheme();
  context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
  placements_file = core::data_file_path(kWindowStateFile);
  placements = load_window_placements(placements_file);
  for (const auto& config : app.windows()) create_window(config);
}

// The pages' scheme for GTK's own parts too (dropdowns, date pickers, file chooser,
// print dialog); WebKit gives the pages' prefers-color-scheme the same.
void GtkHost::Impl::apply_scheme() {
  const bool dark = page_scheme == "dark" || (page_scheme == "system" && desktop_dark);
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

void GtkHost::Impl::save_placements() {
  bool changed = false;
  for (const auto& w : windows) {
    if (!w->placement) continue;
    WindowPlacement p = *w->placement;
    p.maximized = w->maximized;
    auto& slot = placements[w->label];
    if (slot.frame.x != p.frame.x || slot.frame.y != p.frame.y || slot.frame.width != p.frame.width ||
        slot.frame.height != p.frame.height || slot.width != p.width || slot.height != p.height ||
        slot.maximized != p.maximized)
      slot = p, changed = true;
  }
  if (changed && !placements_file.empty() && !save_window_placements(placements_file, placements))
    log::warn(kTarget, "window places not kept", {{"file", kWindowStateFile}});
}

namespace {

// Every window made after this carries the icon (the window manager's _NET_WM_ICON).
// The embedded picture needs the SVG loader of gdk-pixbuf; without it the installed
// icon of that name stands in.
void set_program_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  GdkPixbuf* pixbuf = nullptr;
  if (loader) {
    gdk_pixbuf_loader_set_size(loader, 256, 256);
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(kIconSvg.data()),
                                                 kIconSvg.size(), nullptr);
    // Closed whatever happened: a loader dropped open warns.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (written && closed) pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  }
  if (pixbuf) gtk_window_set_default_icon(pixbuf);
  else gtk_window_set_default_icon_name("tobrink");
  if (loader) g_object_unref(loader);
}

}  // namespace

GtkHost::GtkHost(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<GtkHost>, std::string> GtkHost::start(App& app, GtkHostOptions options) {
  g_set_prgname("tobrink");
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(kNoDisplay);
  g_set_application_name("Tobrink");
  const std::thread::id gtk_thread = std::this_thread::get_id();
  platform::set_error_dialog(
      [gtk_thread](const std::string& caption, const std::string& text) { show_gtk_error_dialog(gtk_thread, caption, text); });

  set_program_icon();
  auto impl = std::make_shared<Impl>(app, std::move(options));
  impl->create_windows();
  impl->sigterm_source = g_unix_signal_add(SIGTERM, on_exit_signal, impl.get());
  impl->sigint_source = g_unix_signal_add(SIGINT, on_exit_signal, impl.get());

  std::unique_ptr<GtkHost> host(new GtkHost(std::move(impl)));
  app.attach_host(host.get());
  for (const auto& w : app.windows())
    if (app.window_visible(w.label)) host->show(w.label);
  return host;
}

GtkHost::~GtkHost() {
  if (impl_->app.host() == this) impl_->app.attach_host(nullptr);
  if (impl_->sigterm_source) g_source_remove(impl_->sigterm_source);
  if (impl_->sigint_source) g_source_remove(impl_->sigint_source);
  impl_->save_placements();
  impl_->queue->close();
  for (auto& w : impl_->windows) gtk_widget_destroy(w->window);
  impl_->windows.clear();
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->settings_bus) {
    if (impl_->settings_subscription) g_dbus_connection_signal_unsubscribe(impl_->settings_bus, impl_->settings_subscription);
    g_dbus_connection_close_sync(impl_->settings_bus, nullptr, nullptr);
    g_object_unref(impl_->settings_bus);
  }
}

void GtkHost::show(const std::string& label) {
  impl_->queue->post([label](Impl& impl) {
    if (HostWindow* w = impl.window(label)) gtk_widget_show(w->window);
  });
}

void GtkHost::hide(const std::string& label) {
  impl_->queue->post([label](Impl& impl) {
    if (HostWindow* w = impl.window(label)) {
      impl.save_placements();
      gtk_widget_hide(w->window);
    }
  });
}

void GtkHost::focus(const std::string& label) {
  impl_->queue->post([label](Impl& impl) {
    HostWindow* w = impl.window(label);
    // Focus never shows a hidden window: showing is the core's decision.
    if (!w || !gtk_widget_get_visible(w->window)) return;
    gtk_window_deiconify(GTK_WINDOW(w->window));  // a minimised window comes back too
    gtk_window_present(GTK_WINDOW(w->window));
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
  });
}

void GtkHost::emit(const std::string& event, const json::Value& payload) {
  impl_->queue->post([event, payload](Impl& impl) {
    const std::string script = event_script(event, payload, ++impl.event_seq);
    for (auto& w : impl.windows)
      if (plugins::event_listen_granted(w->label, event)) impl.evaluate(*w, script);
  });
}

int GtkHost::run() {
  {
    std::lock_guard l(impl_->exit_mutex);
    if (impl_->exit_status) return *impl_->exit_status;
  }
  impl_->running = true;
  for (auto& [label, text] : std::exchange(impl_->held_calls, {}))
    if (HostWindow* w = impl_->window(label)) impl_->dispatch_call(*w, text);
  gtk_main();
  std::lock_guard l(impl_->exit_mutex);
  return impl_->exit_status.value_or(0);
}

void GtkHost::request_exit(int status) {
  {
    std::lock_guard l(impl_->exit_mutex);
    if (!impl_->exit_status) impl_->exit_status = status;
  }
  impl_->queue->post([](Impl&) {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

}  // namespace tobrink::platform::gtk

namespace {

namespace framework = tobrink::platform::framework;

std::expected<std::unique_ptr<framework::Host>, std::string> start_window_host(framework::App& app) {
  using namespace tobrink::platform::gtk;
  auto host = GtkHost::start(app, gtk_host_options_from_env());
  if (!host) return std::unexpected(host.error());
  return std::unique_ptr<framework::Host>(std::move(*host));
}

}  // namespace

// What the program looks up when it opens this module (window_host.hpp).
extern "C" const tobrink::platform::gtk::WindowHostEntry tobrink_window_host_entry = {
    tobrink::platform::gtk::kWindowHostInterface, &start_window_host};
