// One IPC command: its exact name, how it runs (in place on the calling thread, or
// as a task on the shared runtime), and its ordered parameters, each from the JSON
// payload by lowerCamelCase key, from the managed state by type, or from the call
// itself (calling window, application handle). Parameters are obtained in their
// declared order; the first that cannot be obtained rejects the call with the
// framework's text and the handler does not run.
//
//   Command c = make_command("accounts_get", RunMode::in_place,
//       [](std::string account_id, DbHandle& db) -> CommandResult { ... },
//       Arg<std::string>{"accountId"}, State<DbHandle>{"dbHandle"});
//
// A handler returns CommandResult: a json::Value, or an error string. A handler of
// large replies may return TextCommandResult instead: the reply already written as
// compact JSON text, carried to the page as it stands.
//
// Once the call is answered the payload and the parameters' texts are overwritten
// with zeros, so a password sent to a command leaves no copy behind in this process's
// heap or stack (the handler wipes its own copies).
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "core/secret.hpp"
#include "platform/framework/app.hpp"

namespace tobrink::shell::ipc {

using framework_call = platform::framework::InvokeCall;
using CommandResult = std::expected<json::Value, std::string>;

struct JsonText {
  std::string text;
};
using TextCommandResult = std::expected<JsonText, std::string>;

enum class RunMode { in_place, task, dispatcher };

// Required payload member.
template <typename T>
struct Arg {
  std::string_view key;
};
// Optional payload member: absent or null is "not given".
template <typename T>
struct OptArg {
  std::string_view key;
};
// Managed state, by type; the key names it in error texts only.
template <typename S>
struct State {
  std::string_view key;
};
// The same, handed over as its shared pointer, for a handler that passes it on to
// work that may outlive the call.
template <typename S>
struct SharedState {
  std::string_view key;
};
struct CallingWindow {};
struct AppHandle {};

struct ParamInfo {
  enum class Source { payload, state, window, app };
  Source source;
  std::string key;
  std::string kind;  // payload: "text", "integer", "number", "boolean", "object", "list of …"
  bool optional = false;
};

struct Command {
  std::string name;
  RunMode mode;
  std::vector<ParamInfo> params;
  // Only reads: run beside other calls, on dbHandle's reader (see CommandTable).
  bool read_only = false;
  // Obtains the parameters, runs the handler and answers the call.
  std::function<void(framework_call&)> run;
};

// ---- wire kinds of payload types, for the command table ----
template <typename T>
struct wire_kind {
  static std::string text() { return "object"; }
};
template <> struct wire_kind<std::string> { static std::string text() { return "text"; } };
template <> struct wire_kind<bool> { static std::string text() { return "boolean"; } };
template <> struct wire_kind<double> { static std::string text() { return "number"; } };
template <> struct wire_kind<int64_t> { static std::string text() { return "integer"; } };
template <> struct wire_kind<int32_t> { static std::string text() { return "integer"; } };
template <> struct wire_kind<uint32_t> { static std::string text() { return "integer"; } };
template <> struct wire_kind<uint8_t> { static std::string text() { return "integer"; } };
template <typename T>
struct wire_kind<std::vector<T>> {
  static std::string text() {
    std::string inner = wire_kind<T>::text();
    if (inner == "text") return "list of text";
    return "list of " + inner + "s";
  }
};

// ---- framework texts ----
std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail);
std::string missing_key_text(std::string_view name, std::string_view key);
std::string bytes_payload_text(std::string_view name, std::string_view key);
std::string empty_key_text(std::string_view name, std::string_view key);
std::string state_not_managed_text(std::string_view name, std::string_view key);

namespace detail {

// The payload member for key, or the rejection text. nullptr value: absent or null.
std::expected<const json::Value*, std::string> payload_member(const framework_call& call, std::string_view name,
                                                              std::string_view key, bool required);

template <typename P>
struct param;

template <typename T>
struct param<Arg<T>> {
  using storage = T;
  static ParamInfo info(const Arg<T>& p) { return {ParamInfo::Source::payload, std::string(p.key), wire_kind<T>::text(), false}; }
  static std::expected<storage, std::string> get(const Arg<T>& p, framework_call& call, std::string_view name) {
    auto m = payload_member(call, name, p.key, true);
    if (!m) return std::unexpected(m.error());
    T out{};
    if (auto s = json::read(json::Input(**m), out); !s) return std::unexpected(invalid_args(name, p.key, s.error().message));
    return out;
  }
  static T&& pass(storage& s) { return std::move(s); }
};

// A text is moved out of the payload rather than copied: an import's file arrives
// as one (tens of MB). Both are wiped when the call is answered.
template <>
struct param<Arg<std::string>> {
  using storage = std::string;
  static ParamInfo info(const Arg<std::string>& p) {
    return {ParamInfo::Source::payload, std::string(p.key), wire_kind<std::string>::text(), false};
  }
  static std::expected<storage, std::string> get(const Arg<std::string>& p, framework_call& call,
                                                 std::string_view name) {
    auto m = payload_member(call, name, p.key, true);
    if (!m) return std::unexpected(m.error());
    // The member is the call's own (call is not const); the payload is read once.
    if ((*m)->is_string()) return const_cast<json::Value*>(*m)->take_string();
    std::string out;
    if (auto s = json::read(json::Input(**m), out); !s) return std::unexpected(invalid_args(name, p.key, s.error().message));
    return out;
  }
  static std::string&& pass(storage& s) { return std::move(s); }
};

template <typename T>
struct param<OptArg<T>> {
  using storage = std::optional<T>;
  static ParamInfo info(const OptArg<T>& p) { return {ParamInfo::Source::payload, std::string(p.key), wire_kind<T>::text(), true}; }
  static std::expected<storage, std::string> get(const OptArg<T>& p, framework_call& call, std::string_view name) {
    auto m = payload_member(call, name, p.key, false);
    if (!m) return std::unexpected(m.error());
    if (!*m) return storage{};
    T out{};
    if (auto s = json::read(json::Input(**m), out); !s) return std::unexpected(invalid_args(name, p.key, s.error().message));
    return storage{std::move(out)};
  }
  static storage&& pass(storage& s) { return std::move(s); }
};

template <typename S>
struct param<State<S>> {
  using storage = std::shared_ptr<S>;
  static ParamInfo info(const State<S>& p) { return {ParamInfo::Source::state, std::string(p.key), "", false}; }
  static std::expected<storage, std::string> get(const State<S>& p, framework_call& call, std::string_view name) {
    auto s = call.app ? call.app->template try_state<S>() : nullptr;
    if (!s) return std::unexpected(state_not_managed_text(name, p.key));
    return s;
  }
  static S& pass(storage& s) { return *s; }
};

template <typename S>
struct param<SharedState<S>> {
  using storage = std::shared_ptr<S>;
  static ParamInfo info(const SharedState<S>& p) { return {ParamInfo::Source::state, std::string(p.key), "", false}; }
  static std::expected<storage, std::string> get(const SharedState<S>& p, framework_call& call, std::string_view name) {
    return param<State<S>>::get(State<S>{p.key}, call, name);
  }
  static const storage& pass(storage& s) { return s; }
};

template <>
struct param<CallingWindow> {
  using storage = platform::framework::Window;
  static ParamInfo info(const CallingWindow&) { return {ParamInfo::Source::window, "window", "", false}; }
  static std::expected<storage, std::string> get(const CallingWindow&, framework_call& call, std::string_view) {
    return storage{call.window_label, call.app};
  }
  static const storage& pass(storage& s) { return s; }
};

template <>
struct param<AppHandle> {
  using storage = platform::framework::App*;
  static ParamInfo info(const AppHandle&) { return {ParamInfo::Source::app, "app", "", false}; }
  static std::expected<storage, std::string> get(const AppHandle&, framework_call& call, std::string_view) {
    return call.app;
  }
  static platform::framework::App& pass(storage& s) { return *s; }
};

// Texts of the parameters, once the handler is done with them.
template <typename T>
void wipe_value(T&) noexcept {}
inline void wipe_value(std::string& text) noexcept { core::secure_wipe(text); }
template <typename T>
void wipe_value(std::optional<T>& v) noexcept {
  if (v) wipe_value(*v);
}
// Every text and byte of the call's payload.
void wipe_payload(framework_call& call) noexcept;

void answer(framework_call& call, CommandResult result);
void answer(framework_call& call, TextCommandResult result);
void answer_panic(framework_call& call, std::string_view name, const char* what);

}  // namespace detail

template <typename Handler, typename... P>
Command make_command(std::string name, RunMode mode, Handler handler, P... params) {
  Command c;
  c.name = name;
  c.mode = mode;
  (c.params.push_back(detail::param<P>::info(params)), ...);
  c.run = [name = std::move(name), handler = std::move(handler),
           params = std::make_tuple(params...)](framework_call& call) mutable {
    std::tuple<std::optional<typename detail::param<P>::storage>...> values;
    std::string error;
    bool ok = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((ok = ok && [&] {
         auto v = detail::param<std::tuple_element_t<I, std::tuple<P...>>>::get(std::get<I>(params), call, name);
         if (!v) {
           error = std::move(v.error());
           return false;
         }
         std::get<I>(values).emplace(std::move(*v));
         return true;
       }()),
       ...);
    }(std::index_sequence_for<P...>{});
    auto wipe = [&]() noexcept {
      std::apply([](auto&... v) { (detail::wipe_value(v), ...); }, values);
      detail::wipe_payload(call);
    };
    if (!ok) {
      wipe();
      call.responder->reject(std::move(error));
      return;
    }
    try {
      auto result = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return handler(detail::param<std::tuple_element_t<I, std::tuple<P...>>>::pass(*std::get<I>(values))...);
      }(std::index_sequence_for<P...>{});
      wipe();
      if constexpr (std::is_same_v<decltype(result), TextCommandResult>) detail::answer(call, std::move(result));
      else detail::answer(call, CommandResult(std::move(result)));
    } catch (const std::exception& e) {
      wipe();
      detail::answer_panic(call, name, e.what());
      throw;
    }
  };
  return c;
}

// Shorthand for handlers' success values.
template <typename T>
CommandResult ok(const T& value) {
  return json::to_value(value);
}
inline CommandResult ok() { return json::Value(nullptr); }
inline CommandResult err(std::string code) { return std::unexpected(std::move(code)); }

}  // namespace tobrink::shell::ipc
