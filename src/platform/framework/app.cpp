/*
 * Routes command calls from windows to the handlers and their answers back through a one-shot
 * Responder, and keeps window visibility, managed state, event listeners and the exit status. A
 * call enters through invoke_from_window or invoke, which picks the plugin handler or the
 * program's dispatcher; the answer passes through resolve or reject into a subclass's deliver.
 * Show, hide, event and exit requests take effect here first and then go to the host, if one is
 * attached.
 */
#include "platform/framework/app.hpp"

#include <algorithm>
#include <exception>

#include "core/json/text.hpp"
#include "core/log.hpp"
#include "platform/heap.hpp"

namespace tobrink::platform::framework {

void Responder::resolve(json::Value value) {
  // The atomic exchange settles racing answers: the first caller sees false and delivers, a later
  // one sees true and returns.
  if (answered_.exchange(true)) return;
  deliver(true, std::move(value));
  trim_heap_when_idle();
}

void Responder::resolve_json_text(std::string text) {
  if (answered_.exchange(true)) return;
  deliver_json_text(std::move(text));
  trim_heap_when_idle();
}

void Responder::deliver_json_text(std::string text) {
  auto value = json::parse(text);
  // The text is our own writer's; should it ever not read back, the call still
  // gets its one answer.
  if (!value) deliver(false, json::Value("internal_error"));
  else deliver(true, std::move(*value));
}

void Responder::reject(std::string text) {
  if (answered_.exchange(true)) return;
  deliver(false, json::Value(std::move(text)));
  trim_heap_when_idle();
}

void CapturingResponder::deliver(bool ok, json::Value value) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    answer_ = Answer{ok, std::move(value)};
  }
  cv_.notify_all();
}

std::optional<CapturingResponder::Answer> CapturingResponder::wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(mutex_);
  // The predicate is tested before sleeping, so an answer that came before the wait is not missed;
  // after a timeout answer_ is still empty and nullopt is returned.
  cv_.wait_for(l, timeout, [this] { return answer_.has_value(); });
  return answer_;
}

std::optional<CapturingResponder::Answer> CapturingResponder::peek() {
  std::lock_guard<std::mutex> l(mutex_);
  return answer_;
}

App::App(std::vector<WindowConfig> windows) : windows_(std::move(windows)) {
  for (const auto& w : windows_) visible_[w.label] = w.visible;
}

App::~App() {
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  {
    std::lock_guard<std::mutex> l(state_mutex_);
    // Swapped out so that states are released without the lock: a state's destructor may call
    // try_state, which takes state_mutex_ and then finds nothing.
    states.swap(states_);
  }
  states.clear();
}

const WindowConfig* App::window_config(std::string_view label) const {
  for (const auto& w : windows_)
    if (w.label == label) return &w;
  return nullptr;
}

bool App::window_visible(std::string_view label) const {
  std::lock_guard<std::mutex> l(window_mutex_);
  auto it = visible_.find(std::string(label));
  return it != visible_.end() && it->second;
}

void App::show_window(const std::string& label) {
  if (!window_exists(label)) return;
  {
    std::lock_guard<std::mutex> l(window_mutex_);
    visible_[label] = true;
  }
  // Called with window_mutex_ released, so the host may ask window_visible without deadlock.
  if (host_) host_->show(label);
}

void App::hide_window(const std::string& label) {
  if (!window_exists(label)) return;
  {
    std::lock_guard<std::mutex> l(window_mutex_);
    visible_[label] = false;
  }
  if (host_) host_->hide(label);
}

void App::focus_window(const std::string& label) {
  if (window_exists(label) && host_) host_->focus(label);
}

void App::invoke(InvokeCall call) {
  call.app = this;
  if (std::string_view(call.command).starts_with(kPluginCommandPrefix)) {
    if (plugin_handler_) plugin_handler_(std::move(call));
    else call.responder->reject("Command " + call.command + " not found");
    return;
  }
  const WindowConfig* w = window_config(call.window_label);
  if (w && !w->allowed_commands.empty() &&
      std::find(w->allowed_commands.begin(), w->allowed_commands.end(), call.command) == w->allowed_commands.end()) {
    call.responder->reject("unauthorized_caller");
    return;
  }
  // Responder and name are copied before the call is moved into the handler, since a declined call
  // still needs both for its rejection.
  auto responder = call.responder;
  const std::string name = call.command;
  bool handled = invoke_handler_ && invoke_handler_(std::move(call));
  if (!handled) responder->reject("Command " + name + " not found");
}

void App::invoke_from_window(InvokeCall call, const char* log_target) {
  // Kept because invoke consumes the call. If a handler answered before throwing, the reject below
  // is dropped by the one-shot flag.
  auto responder = call.responder;
  try {
    invoke(std::move(call));
  } catch (const std::exception& e) {
    // The command layer has logged and answered; anything else still gets its one answer.
    log::error(log_target, "invoke stopped", {{"error", e.what()}});
    responder->reject("internal_error");
  } catch (...) {
    log::error(log_target, "invoke stopped", {{"error", "unknown"}});
    responder->reject("internal_error");
  }
}

void App::emit(const std::string& event, const json::Value& payload) {
  std::vector<EventListener> listeners;
  {
    std::lock_guard<std::mutex> l(listener_mutex_);
    // Copied so that listeners run unlocked and may call listen, unlisten or emit; one removed
    // meanwhile can still get this event.
    for (auto& [id, fn] : listeners_) listeners.push_back(fn);
  }
  for (auto& fn : listeners) fn(event, payload);
  if (host_) host_->emit(event, payload);
}

int App::listen(EventListener listener) {
  std::lock_guard<std::mutex> l(listener_mutex_);
  int id = next_listener_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void App::unlisten(int id) {
  std::lock_guard<std::mutex> l(listener_mutex_);
  std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

std::optional<Asset> App::asset(std::string_view path) const {
  if (!asset_provider_) return std::nullopt;
  return asset_provider_(path);
}

void App::request_exit(int status) {
  exit_status_.store(status);
  if (host_) host_->request_exit(status);
}

std::optional<int> App::exit_requested() const {
  int s = exit_status_.load();
  // The initial -1 means no exit was requested, so a status must be zero or more to be seen here:
  // 0 is returned as 0.
  if (s < 0) return std::nullopt;
  return s;
}

}  // namespace tobrink::platform::framework
