#include "core/log.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace tobrink::log {

namespace {

struct Directive {
  std::string target;  // empty: every target
  Level level;
};

struct CaptureState {
  std::mutex mutex;
  std::vector<Event> events;
};

struct ListenerEntry {
  int id;
  Listener fn;
  void* context;
  bool all_events;
};

struct State {
  std::mutex mutex;
  std::vector<Directive> directives{{"", Level::Info}};
  bool colour = true;
  std::shared_ptr<spdlog::logger> logger;
  std::vector<ListenerEntry> listeners;
  int next_id = 1;
  bool initialised = false;
  bool to_stderr = false;
};

State& state() {
  static State s;
  return s;
}

std::optional<Level> parse_level(std::string_view s) {
  std::string lower;
  for (char c : s) lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "error") return Level::Error;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<std::vector<Directive>> parse_directives(std::string_view text) {
  std::vector<Directive> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view part = trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!part.empty()) {
      size_t eq = part.find('=');
      if (eq == std::string_view::npos) {
        auto level = parse_level(part);
        if (level) out.push_back({"", *level});
        else out.push_back({std::string(part), Level::Trace});  // a bare target enables everything there
      } else {
        auto level = parse_level(trim(part.substr(eq + 1)));
        if (!level) return std::nullopt;
        out.push_back({std::string(trim(part.substr(0, eq))), *level});
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool target_matches(std::string_view prefix, std::string_view target) {
  if (prefix.empty()) return true;
  if (target.substr(0, prefix.size()) != prefix) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

bool enabled_locked(const State& s, Level level, std::string_view target) {
  const Directive* best = nullptr;
  bool has_default = false;
  for (const auto& d : s.directives) {
    if (d.target.empty()) has_default = true;
    if (target_matches(d.target, target) && (!best || d.target.size() >= best->target.size())) best = &d;
  }
  if (!best) return !has_default ? level >= Level::Error : false;
  return level >= best->level;
}

spdlog::level::level_enum to_spd(Level l) {
  switch (l) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

std::shared_ptr<spdlog::logger> make_logger(bool colour, bool to_stderr) {
  const auto mode = colour ? spdlog::color_mode::automatic : spdlog::color_mode::never;
  spdlog::sink_ptr sink;
  if (to_stderr) sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  else sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);
  auto logger = std::make_shared<spdlog::logger>("tobrink", sink);
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v", spdlog::pattern_time_type::utc);
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::warn);
  return logger;
}

void ensure_init(State& s) {
  if (s.initialised) return;
  s.initialised = true;
  const char* filter = std::getenv("TOBRINK_LOG");
  if (filter) {
    auto parsed = parse_directives(filter);
    s.directives = parsed ? std::move(*parsed) : std::vector<Directive>{{"", Level::Info}};
  }
  const char* no_color = std::getenv("NO_COLOR");
  s.colour = !(no_color && *no_color);
  s.logger = make_logger(s.colour, s.to_stderr);
}

std::string quote_if_needed(const std::string& v) {
  bool plain = !v.empty();
  for (char c : v)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '=') plain = false;
  if (plain) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

const std::string* Event::field(std::string_view key) const {
  for (const auto& f : fields)
    if (f.key == key) return &f.value;
  return nullptr;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

void init_from_env() {
  State& s = state();
  std::lock_guard<std::mutex> l(s.mutex);
  s.initialised = false;
  s.directives = {{"", Level::Info}};
  ensure_init(s);
}

void use_standard_error() {
  State& s = state();
  std::lock_guard<std::mutex> l(s.mutex);
  s.to_stderr = true;
  if (s.initialised) s.logger = make_logger(s.colour, true);
}

void set_filter(std::string_view directives) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.mutex);
  ensure_init(s);
  auto parsed = parse_directives(directives);
  s.directives = parsed ? std::move(*parsed) : std::vector<Directive>{{"", Level::Info}};
}

bool enabled(Level level, std::string_view target) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.mutex);
  ensure_init(s);
  return enabled_locked(s, level, target);
}

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
  State& s = state();
  std::vector<ListenerEntry> listeners;
  std::shared_ptr<spdlog::logger> logger;
  bool pass;
  {
    std::lock_guard<std::mutex> l(s.mutex);
    ensure_init(s);
    pass = enabled_locked(s, level, target);
    listeners = s.listeners;
    logger = s.logger;
  }
  Event event{level, std::string(target), std::string(message), std::move(fields)};
  // Capture sinks see everything; other listeners only what passes the filter.
  for (const auto& entry : listeners)
    if (pass || entry.all_events) entry.fn(event, entry.context);
  if (!pass) return;
  std::string line = fmt::format("{}: {}", event.target, event.message);
  for (const auto& f : event.fields) line += fmt::format(" {}={}", f.key, quote_if_needed(f.value));
  logger->log(to_spd(level), line);
}

namespace {
int add_listener_impl(Listener listener, void* context, bool all_events) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.mutex);
  int id = s.next_id++;
  s.listeners.push_back({id, listener, context, all_events});
  return id;
}
}  // namespace

int add_listener(Listener listener, void* context) { return add_listener_impl(listener, context, false); }

void remove_listener(int id) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.mutex);
  std::erase_if(s.listeners, [id](const ListenerEntry& e) { return e.id == id; });
}

namespace {
CaptureState& capture() {
  static CaptureState c;
  return c;
}
void capture_listener(const Event& e, void*) {
  auto& c = capture();
  std::lock_guard<std::mutex> l(c.mutex);
  c.events.push_back(e);
}
}  // namespace

CaptureSink::CaptureSink() : id_(add_listener_impl(&capture_listener, nullptr, true)) { clear(); }
CaptureSink::~CaptureSink() { remove_listener(id_); }

std::vector<Event> CaptureSink::events() const {
  auto& c = capture();
  std::lock_guard<std::mutex> l(c.mutex);
  return c.events;
}

std::vector<Event> CaptureSink::find(std::string_view message, std::string_view target) const {
  std::vector<Event> out;
  for (auto& e : events())
    if (e.message == message && (target.empty() || e.target == target)) out.push_back(e);
  return out;
}

void CaptureSink::clear() {
  auto& c = capture();
  std::lock_guard<std::mutex> l(c.mutex);
  c.events.clear();
}

}  // namespace tobrink::log
