// Our stand-in for the webview application framework: the application object with
// its declared windows (by label), the registry of managed state (by type), the
// invoke bridge (a command call with its payload, calling window and one-shot
// answer), events to the pages and the exit request. A Host (GTK windows, or the
// browser host for automation) shows the windows and carries calls and events;
// tests use the application without one.
// Thread-safe: state lookups, emits and window requests may come from any thread.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/json/value.hpp"

namespace tobrink::platform::framework {

class App;

// The one-shot answer channel of a call. The first answer wins; later ones are
// dropped, so a call is answered exactly once.
class Responder {
 public:
  virtual ~Responder() = default;
  void resolve(json::Value value);
  // Resolves with a value already written as compact JSON text (a large reply built
  // row by row); a host carries the text as it stands, byte for byte what resolve()
  // of the same value would send.
  void resolve_json_text(std::string text);
  // Rejects with a JSON string.
  void reject(std::string text);
  bool answered() const { return answered_.load(); }

 protected:
  virtual void deliver(bool ok, json::Value value) = 0;
  // Hosts that send text override this; the default reads the text back into a
  // value for deliver() (test responders, in-process callers).
  virtual void deliver_json_text(std::string text);

 private:
  std::atomic<bool> answered_{false};
};

// Keeps the answer for whoever waits on it (tests, the browser host).
class CapturingResponder : public Responder {
 public:
  struct Answer {
    bool ok;
    json::Value value;
  };
  // Blocks until answered or the timeout passes.
  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::optional<Answer> peek();

 protected:
  void deliver(bool ok, json::Value value) override;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

using Bytes = std::vector<unsigned char>;
using Payload = std::variant<json::Value, Bytes>;

struct InvokeCall {
  std::string command;
  Payload payload;
  std::string window_label;  // from the native side, never from the page
  App* app = nullptr;
  std::shared_ptr<Responder> responder;
};

// The calling window as a handler sees it.
struct Window {
  std::string label;
  App* app = nullptr;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // asset path, e.g. "index.html"
  int width = 1200;
  int height = 800;
  bool visible = false;
  bool resizable = true;
  bool center = true;
  bool decorations = true;
  bool always_on_top = false;
  // Commands this window may call; empty means every command.
  std::vector<std::string> allowed_commands;
};

struct Asset {
  std::string mime;
  Bytes body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What shows windows and carries calls and events.
class Host {
 public:
  virtual ~Host() = default;
  virtual void show(const std::string& label) = 0;
  virtual void hide(const std::string& label) = 0;
  virtual void focus(const std::string& label) = 0;
  virtual void emit(const std::string& event, const json::Value& payload) = 0;
  // Runs the event loop until an exit is requested; returns the status.
  virtual int run() = 0;
  virtual void request_exit(int status) = 0;
};

class App {
 public:
  explicit App(std::vector<WindowConfig> windows = {});
  // Drops the managed state first, while windows, listeners and the host still
  // exist: background work a state owns may still emit as it stops.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- managed state ----
  template <typename T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard<std::mutex> l(state_mutex_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  template <typename T>
  std::shared_ptr<T> try_state() {
    std::lock_guard<std::mutex> l(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // ---- windows ----
  const std::vector<WindowConfig>& windows() const { return windows_; }
  const WindowConfig* window_config(std::string_view label) const;
  bool window_exists(std::string_view label) const { return window_config(label) != nullptr; }
  bool window_visible(std::string_view label) const;
  void show_window(const std::string& label);
  void hide_window(const std::string& label);
  void focus_window(const std::string& label);

  // ---- calls ----
  using InvokeHandler = std::function<bool(InvokeCall)>;
  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
  // Delivers a call: a command the window may not call is rejected
  // "unauthorized_caller"; a name the handler declines is rejected "Command <name> not found".
  void invoke(InvokeCall call);
  // How a host delivers a call from one of its windows: as invoke(), and whatever
  // escapes the handlers is logged under `log_target` ("invoke stopped") and answered
  // "internal_error", so the page still gets its one answer.
  void invoke_from_window(InvokeCall call, const char* log_target);
  // Commands that only read and may be delivered beside another call rather than
  // waiting their turn behind it. A host that serialises calls lets these through.
  using BesidePredicate = std::function<bool(std::string_view command)>;
  void set_runs_beside_others(BesidePredicate p) { runs_beside_ = std::move(p); }
  bool runs_beside_others(std::string_view command) const { return runs_beside_ && runs_beside_(command); }

  // ---- framework commands ----
  // Calls named "plugin:<plugin>|<command>" go to this handler, never to the program's
  // dispatcher, and the window allow-lists above do not apply to them: the handler
  // checks its own grants. Without one they are rejected "Command <name> not found".
  static constexpr std::string_view kPluginCommandPrefix = "plugin:";
  using PluginHandler = std::function<void(InvokeCall)>;
  void set_plugin_handler(PluginHandler handler) { plugin_handler_ = std::move(handler); }

  // ---- events ----
  using EventListener = std::function<void(const std::string&, const json::Value&)>;
  void emit(const std::string& event, const json::Value& payload);
  // In-process listeners (tests, native subscribers); returns an id.
  int listen(EventListener listener);
  void unlisten(int id);

  // ---- assets ----
  using AssetProvider = std::function<std::optional<Asset>(std::string_view path)>;
  void set_asset_provider(AssetProvider provider) { asset_provider_ = std::move(provider); }
  std::optional<Asset> asset(std::string_view path) const;

  // ---- host and exit ----
  void attach_host(Host* host) { host_ = host; }
  Host* host() const { return host_; }
  void request_exit(int status);
  std::optional<int> exit_requested() const;

 private:
  std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<WindowConfig> windows_;
  mutable std::mutex window_mutex_;
  std::unordered_map<std::string, bool> visible_;
  InvokeHandler invoke_handler_;
  PluginHandler plugin_handler_;
  BesidePredicate runs_beside_;
  std::mutex listener_mutex_;
  std::vector<std::pair<int, EventListener>> listeners_;
  int next_listener_ = 1;
  AssetProvider asset_provider_;
  Host* host_ = nullptr;
  std::atomic<int> exit_status_{-1};
};

}  // namespace tobrink::platform::framework
