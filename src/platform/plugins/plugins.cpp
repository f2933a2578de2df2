#include "platform/plugins/plugins.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/json/fields.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/status.hpp"
#include "platform/plugins/capabilities.hpp"
#include "platform/plugins/deep_link.hpp"
#include "platform/plugins/opener.hpp"
#include "platform/plugins/updater.hpp"
#include "platform/report/scrub.hpp"

namespace tobrink::platform::plugins {

namespace {

using framework::App;
using framework::InvokeCall;

constexpr std::string_view kTarget = "tobrink_lib::plugins";
constexpr std::string_view kEventNameRule = "only alphanumeric, '-', '/', ':', '_' permitted for event names";
constexpr std::string_view kDownloadRunning = "an update download is already running";
constexpr std::string_view kNothingDownloaded = "no update has been downloaded";
// What a call is answered with when its command stopped with an exception.
constexpr std::string_view kInternalError = core::code_info(core::Code::internal).text;
// Progress is reported in steps of at least this much, so a large package does not
// flood the pages with events.
constexpr std::uint64_t kProgressStep = 256 * 1024;

// The command name after the '|', for messages.
std::string_view short_name(std::string_view command) { return command.substr(command.find('|') + 1); }

// The call's arguments read as T; rejects the call and answers none on failure.
template <typename T>
std::optional<T> read_args(InvokeCall& call) {
  const auto* value = std::get_if<json::Value>(&call.payload);
  std::string problem;
  if (!value) {
    problem = "expected a JSON object";
  } else if (auto args = json::from_value<T>(*value)) {
    return std::move(*args);
  } else {
    problem = args.error().message;
  }
  call.responder->reject("invalid args for command " + std::string(short_name(call.command)) + ": " + problem);
  return std::nullopt;
}

// Runs a command's blocking part on the runtime. A stop still answers the page, whose
// promise would otherwise never settle; the runtime logs it.
void spawn_answered(std::shared_ptr<framework::Responder> responder, std::function<void()> fn) {
  runtime::spawn([responder = std::move(responder), fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
      responder->reject(std::string(kInternalError));
      throw;
    }
  });
}

bool event_name_ok(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '/' ||
          c == ':' || c == '_'))
      return false;
  return true;
}

// ---- argument records, each with its name in messages and its fields ----
template <typename T>
  requires requires { T::kRecord; T::fields; }
json::Status from_json(json::Input in, T& out) {
  return json::read_fields(in, out, T::kRecord, T::fields);
}

struct EmitArgs {
  std::string event;
  std::optional<json::Value> payload;
  static constexpr std::string_view kRecord = "EmitArgs";
  static constexpr auto fields = [](auto& a, auto& f) { f.required("event", a.event); f.optional("payload", a.payload); };
};

struct EmitToArgs {
  json::Value target;
  std::string event;
  std::optional<json::Value> payload;
  static constexpr std::string_view kRecord = "EmitToArgs";
  static constexpr auto fields = [](auto& a, auto& f) {
    f.required("target", a.target);
    EmitArgs::fields(a, f);
  };
};

struct ListenArgs {
  std::string event;
  static constexpr std::string_view kRecord = "ListenArgs";
  static constexpr auto fields = [](auto& a, auto& f) { f.required("event", a.event); };
};

struct UnlistenArgs {
  std::string event;
  std::int64_t event_id = 0;
  static constexpr std::string_view kRecord = "UnlistenArgs";
  static constexpr auto fields = [](auto& a, auto& f) {
    ListenArgs::fields(a, f);
    f.required("eventId", a.event_id);
  };
};

struct RevealArgs {
  std::string path;
  static constexpr std::string_view kRecord = "RevealArgs";
  static constexpr auto fields = [](auto& a, auto& f) { f.required("path", a.path); };
};

struct NoArgs {
  static constexpr std::string_view kRecord = "NoArgs";
  static constexpr auto fields = [](auto&, auto&) {};
};

struct OpenUrlArgs {
  std::string url;
  std::optional<std::string> with;
  static constexpr std::string_view kRecord = "OpenUrlArgs";
  static constexpr auto fields = [](auto& a, auto& f) { f.required("url", a.url); f.optional("with", a.with); };
};

// ---- event ----
// Both hosts deliver an event to every page, which picks its own: a targeted event
// takes the same road as a broadcast one.
template <typename Args>
void emit_event(App& app, InvokeCall& call) {
  auto args = read_args<Args>(call);
  if (!args) return;
  if (!event_name_ok(args->event)) return call.responder->reject(std::string(kEventNameRule));
  if (!event_emit_granted(call.window_label, args->event))
    return call.responder->reject(event_not_allowed_message(args->event, call.window_label));
  app.emit(args->event, args->payload.value_or(json::Value()));
  call.responder->resolve(json::Value());
}

void add_event(Registry& registry, App& app) {
  registry.add(std::string(kEventEmit), [&app](InvokeCall call) { emit_event<EmitArgs>(app, call); });
  registry.add(std::string(kEventEmitTo), [&app](InvokeCall call) { emit_event<EmitToArgs>(app, call); });
  // Subscriptions live in the page; the native side only hands out ids.
  auto next_id = std::make_shared<std::atomic<std::int64_t>>(1);
  registry.add(std::string(kEventListen), [next_id](InvokeCall call) {
    auto args = read_args<ListenArgs>(call);
    if (!args) return;
    if (!event_name_ok(args->event)) return call.responder->reject(std::string(kEventNameRule));
    if (!event_listen_granted(call.window_label, args->event))
      return call.responder->reject(event_not_allowed_message(args->event, call.window_label));
    call.responder->resolve(json::Value(next_id->fetch_add(1)));
  });
  registry.add(std::string(kEventUnlisten), [](InvokeCall call) {
    auto args = read_args<UnlistenArgs>(call);
    if (!args) return;
    call.responder->resolve(json::Value());
  });
}

// ---- opener ----
void add_opener(Registry& registry) {
  registry.add(std::string(kOpenerOpenUrl), [](InvokeCall call) {
    auto args = read_args<OpenUrlArgs>(call);
    if (!args) return;
    // Naming the program to open with is not offered to pages.
    if (args->with) return call.responder->reject(open_url_refused(args->url) + " with " + *args->with);
    if (auto opened = open_url(args->url); !opened) {
      if (open_url_allowed(args->url))
        log::error(kTarget, "opener: failed to open url", {{"error", platform::report::scrubbed(opened.error())}});
      return call.responder->reject(opened.error());
    }
    call.responder->resolve(json::Value());
  });
  registry.add(std::string(kOpenerReveal), [](InvokeCall call) {
    auto args = read_args<RevealArgs>(call);
    if (!args) return;
    if (auto shown = reveal_item_in_dir(args->path); !shown) return call.responder->reject(shown.error());
    call.responder->resolve(json::Value());
  });
}

// ---- updater ----
struct UpdaterState {
  std::mutex mutex;
  std::optional<updater::Offer> pending;  // from the last check that found one
  std::optional<std::filesystem::path> verified;
  bool downloading = false;
};

// The package's place as the page may show it: the home folder as "~".
std::string shown_path(const std::filesystem::path& path) {
  const char* home = std::getenv("HOME");
  std::string text = path.string();
  if (home && *home && text.starts_with(std::string(home) + "/")) return "~" + text.substr(std::strlen(home));
  return platform::report::scrubbed(text);
}

std::string install_refusal(const std::filesystem::path& package) {
  return std::string(updater::kInstallLeftToSystem) + " (" + shown_path(package) + ")";
}

json::Value progress_event(std::string_view kind, std::optional<json::Value> data) {
  json::Value e = json::Value::object();
  e.push_member("event", json::Value(kind));
  if (data) e.push_member("data", std::move(*data));
  return e;
}

// Downloads and verifies the pending update; the verified path or an error text.
std::expected<std::filesystem::path, std::string> run_download(App& app, UpdaterState& state) {
  std::optional<updater::Offer> offer;
  {
    std::lock_guard l(state.mutex);
    if (state.downloading) return std::unexpected(std::string(kDownloadRunning));
    if (!state.pending) return std::unexpected(std::string(updater::kNoUpdatePending));
    offer = state.pending;
    state.downloading = true;
  }
  const std::string event(kDownloadProgressEvent);
  std::uint64_t unreported = 0;
  auto report = [&] {
    json::Value data = json::Value::object();
    data.push_member("chunkLength", json::Value(unreported));
    app.emit(event, progress_event("Progress", std::move(data)));
    unreported = 0;
  };
  updater::Progress progress;
  progress.started = [&](std::optional<std::uint64_t> length) {
    json::Value data = json::Value::object();
    data.push_member("contentLength", length ? json::Value(*length) : json::Value());
    app.emit(event, progress_event("Started", std::move(data)));
  };
  progress.chunk = [&](std::uint64_t n) {
    unreported += n;
    if (unreported >= kProgressStep) report();
  };
  progress.finished = [&] {
    if (unreported) report();
    app.emit(event, progress_event("Finished", std::nullopt));
  };
  // Cleared however the download ends, so one that stopped does not refuse the next.
  struct Running {
    UpdaterState& state;
    ~Running() {
      std::lock_guard l(state.mutex);
      state.downloading = false;
    }
  } running{state};
  auto result = updater::download(*offer, updater::settings_from_env(), updater::package_folder(), progress);
  if (result) {
    std::lock_guard l(state.mutex);
    state.verified = *result;
  }
  return result;
}

void add_updater(Registry& registry, App& app) {
  auto state = std::make_shared<UpdaterState>();
  registry.add(std::string(kUpdaterCheck), [state](InvokeCall call) {
    if (!read_args<NoArgs>(call)) return;
    spawn_answered(call.responder, [state, responder = call.responder] {
      auto found = updater::check(updater::settings_from_env());
      if (!found) {
        log::warn(kTarget, "update check failed", {{"error", found.error()}});
        return responder->reject(found.error());
      }
      {
        std::lock_guard l(state->mutex);
        state->pending = *found;
      }
      if (!*found) return responder->resolve(json::Value());
      const auto& offer = **found;
      log::info(kTarget, "update offered", {{"version", offer.version}});
      json::Value info = json::Value::object();
      info.push_member("version", json::Value(offer.version));
      info.push_member("date", offer.date ? json::Value(*offer.date) : json::Value());
      info.push_member("body", offer.notes ? json::Value(*offer.notes) : json::Value());
      responder->resolve(std::move(info));
    });
  });
  registry.add(std::string(kUpdaterDownload), [state, &app](InvokeCall call) {
    spawn_answered(call.responder, [state, &app, responder = call.responder] {
      auto done = run_download(app, *state);
      if (!done) return responder->reject(done.error());
      responder->resolve(json::Value());
    });
  });
  // Packages are the system package manager's to install: a verified one is kept and
  // the page is told where.
  registry.add(std::string(kUpdaterInstall), [state](InvokeCall call) {
    std::lock_guard l(state->mutex);
    if (!state->verified) return call.responder->reject(std::string(kNothingDownloaded));
    call.responder->reject(install_refusal(*state->verified));
  });
  registry.add(std::string(kUpdaterDownloadAndInstall), [state, &app](InvokeCall call) {
    spawn_answered(call.responder, [state, &app, responder = call.responder] {
      auto done = run_download(app, *state);
      if (!done) return responder->reject(done.error());
      log::info(kTarget, "update package verified; installation left to the package manager");
      responder->reject(install_refusal(*done));
    });
  });
}

// ---- deep-link ----
void add_deep_link(Registry& registry, App& app, const std::vector<std::string>& args) {
  auto at_start = deep_links_in(args);
  auto state = app.try_state<DeepLinkState>();
  if (!state) {
    state = std::make_shared<DeepLinkState>(std::move(at_start));
    app.manage(state);
  } else if (!state->current() && !at_start.empty()) {
    state->replace(std::move(at_start));  // the listener was started first
  }
  registry.add(std::string(kDeepLinkGetCurrent), [state](InvokeCall call) {
    auto urls = state->current();
    if (!urls) return call.responder->resolve(json::Value());
    json::Value list = json::Value::array();
    for (auto& u : *urls) list.push_back(json::Value(std::move(u)));
    call.responder->resolve(std::move(list));
  });
}

}  // namespace

void Registry::add(std::string command, CommandHandler handler) { handlers_[std::move(command)] = std::move(handler); }

void Registry::dispatch(InvokeCall call) const {
  if (!command_granted(call.window_label, call.command)) {
    log::warn(kTarget, "framework command refused", {{"command", call.command}, {"window", call.window_label}});
    return call.responder->reject(not_allowed_message(call.command, call.window_label));
  }
  auto it = handlers_.find(call.command);
  if (it == handlers_.end()) return call.responder->reject("Command " + call.command + " not found");
  it->second(std::move(call));
}

std::shared_ptr<Registry> make_registry(App& app, const std::vector<std::string>& args) {
  auto registry = std::make_shared<Registry>();
  add_event(*registry, app);
  add_opener(*registry);
  add_updater(*registry, app);
  add_deep_link(*registry, app, args);
  return registry;
}

void install_plugins(App& app, const std::vector<std::string>& args) {
  auto registry = make_registry(app, args);
  app.set_plugin_handler([registry](InvokeCall call) { registry->dispatch(std::move(call)); });
}

}  // namespace tobrink::platform::plugins
