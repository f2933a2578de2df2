// The desktop notification service, faked on a private session bus.
//
// SessionBus starts `dbus-daemon --session` of its own (skip the test when
// `available()` is false: the program is not installed) and points
// DBUS_SESSION_BUS_ADDRESS at it while it lives. NotificationServer owns
// org.freedesktop.Notifications on that bus, records every Notify call and, when
// told to, answers it with an error. It serves on its own thread and main context
// from construction to destruction.
//
//   SessionBus bus;
//   if (!bus.available()) GTEST_SKIP() << bus.why();
//   NotificationServer server(bus.address());
//   ... server.wait_for_calls(1) ...
#pragma once
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tobrink::testing {

class SessionBus {
 public:
  SessionBus() {
    int out[2];
    if (::pipe(out) != 0) {
      why_ = "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--print-address"), const_cast<char*>("--nofork"), nullptr};
    const int rc = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      pid_ = -1;
      why_ = "dbus-daemon is not installed (the Debian package dbus-daemon); the toast tests need a private session bus";
      return;
    }
    FILE* f = ::fdopen(out[0], "r");
    char line[1024] = {};
    if (!f || !std::fgets(line, sizeof line, f)) {
      if (f) std::fclose(f);
      why_ = "dbus-daemon printed no address";
      return;
    }
    std::fclose(f);
    address_ = line;
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~SessionBus() {
    if (old_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool available() const { return !address_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::string why_;
  std::optional<std::string> old_;
};

class NotificationServer {
 public:
  struct Call {
    std::string app_name;
    std::string summary;
    std::string body;
    int urgency = -1;  // the "urgency" hint, -1 when absent
    std::string icon;
    std::string desktop_entry;  // the "desktop-entry" hint
    std::vector<std::string> actions;  // key, label, key, label …
    guint32 id = 0;      // what Notify answered (0 when told to fail)
    std::string sender;  // the caller's unique bus name
  };

  explicit NotificationServer(const std::string& address) {
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock<std::mutex> l(mutex_);
    changed_.wait(l, [this] { return ready_ || !error_.empty(); });
    if (!error_.empty()) {
      l.unlock();
      thread_.join();
      throw std::runtime_error("fake notification server: " + error_);
    }
  }
  ~NotificationServer() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // Every later Notify is answered with an error while set.
  void set_failing(bool failing) { failing_ = failing; }
  // What GetCapabilities answers (none at first: bodies shown as text).
  void set_capabilities(std::vector<std::string> caps) {
    std::lock_guard<std::mutex> l(mutex_);
    capabilities_ = std::move(caps);
  }

  // What a click on the toast sends: ActionInvoked(id, "default") to its sender.
  bool click(const Call& call) {
    if (!bus_ || !call.id) return false;
    return g_dbus_connection_emit_signal(bus_, call.sender.c_str(), "/org/freedesktop/Notifications",
                                         "org.freedesktop.Notifications", "ActionInvoked",
                                         g_variant_new("(us)", call.id, "default"), nullptr) != FALSE;
  }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> l(mutex_);
    return calls_;
  }
  bool wait_for_calls(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> l(mutex_);
    return changed_.wait_for(l, timeout, [&] { return calls_.size() >= n; });
  }

 private:
  static constexpr const char* kIntrospection =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "</interface></node>";

  void fail_start(const std::string& why) {
    std::lock_guard<std::mutex> l(mutex_);
    error_ = why;
    changed_.notify_all();
  }

  void serve(const std::string& address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kIntrospection, &error) : nullptr;
    guint registration = 0;
    if (node) {
      static const GDBusInterfaceVTable vtable = {&NotificationServer::on_call, nullptr, nullptr, {}};
      registration = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                                       &vtable, this, nullptr, &error);
    }
    GVariant* owned = nullptr;
    if (registration)
      owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    bus_ = bus;
    if (!owned) {
      fail_start(error ? error->message : "could not start");
      if (error) g_error_free(error);
    } else {
      g_variant_unref(owned);
      {
        std::lock_guard<std::mutex> l(mutex_);
        ready_ = true;
        changed_.notify_all();
      }
      g_main_loop_run(loop_);
    }
    if (registration) g_dbus_connection_unregister_object(bus, registration);
    if (node) g_dbus_node_info_unref(node);
    bus_ = nullptr;
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
    if (!ready_) {  // the constructor joins and throws; nothing else will use these
      g_main_loop_unref(loop_);
      g_main_context_unref(context_);
      loop_ = nullptr;
      context_ = nullptr;
    }
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<NotificationServer*>(self_ptr);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      {
        std::lock_guard<std::mutex> l(self->mutex_);
        for (const auto& c : self->capabilities_) g_variant_builder_add(&caps, "s", c.c_str());
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
      return;
    }
    if (g_strcmp0(method, "Notify") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
      return;
    }
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    Call call{app, summary, body, -1, icon, {}, {}, 0, sender ? sender : ""};
    guchar urgency = 0;
    if (g_variant_lookup(hints, "urgency", "y", &urgency)) call.urgency = urgency;
    const gchar* entry = nullptr;
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) call.desktop_entry = entry;
    gsize n = 0;
    const gchar** keys = g_variant_get_strv(actions, &n);
    for (gsize i = 0; i < n; ++i) call.actions.emplace_back(keys[i]);
    g_free(keys);
    g_variant_unref(actions);
    g_variant_unref(hints);
    const bool failing = self->failing_;
    if (!failing) call.id = ++self->next_id_;
    {
      std::lock_guard<std::mutex> l(self->mutex_);
      self->calls_.push_back(call);
      self->changed_.notify_all();
    }
    if (failing)
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "told to fail");
    else
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool ready_ = false;
  std::string error_;
  std::vector<Call> calls_;
  std::vector<std::string> capabilities_;
  std::atomic<bool> failing_{false};
  guint32 next_id_ = 0;
  std::atomic<GDBusConnection*> bus_{nullptr};
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace tobrink::testing
