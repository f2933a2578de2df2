// Structured logging: an event has a level, a target (the module path text of the
// code that logs, e.g. "tobrink_lib::db::migrations"), a message and named fields.
// The filter comes from TOBRINK_LOG ("info" when unset or unreadable); events go to
// standard output one line each, coloured unless NO_COLOR is set and not empty.
// Thread-safe. A CaptureSink collects events for tests.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

namespace tobrink::log {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Field {
  std::string key;
  std::string value;

  Field(std::string_view k, std::string_view v) : key(k), value(v) {}
  Field(std::string_view k, const char* v) : key(k), value(v) {}
  Field(std::string_view k, const std::string& v) : key(k), value(v) {}
  template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T>>>
  Field(std::string_view k, T v) : key(k), value(fmt::format("{}", v)) {}
};

struct Event {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;

  // The value of a named field, or nullptr.
  const std::string* field(std::string_view key) const;
};

// Reads TOBRINK_LOG and NO_COLOR again; called once at start-up, and by tests.
void init_from_env();
// Sends every later event to standard error instead, for the console tools, whose
// standard output is their result.
void use_standard_error();
// Replaces the filter with a directive text ("info", "warn,tobrink_lib::db=debug").
// An unreadable text falls back to "info".
void set_filter(std::string_view directives);
bool enabled(Level level, std::string_view target);

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields = {});

inline void trace(std::string_view t, std::string_view m, std::vector<Field> f = {}) { emit(Level::Trace, t, m, std::move(f)); }
inline void debug(std::string_view t, std::string_view m, std::vector<Field> f = {}) { emit(Level::Debug, t, m, std::move(f)); }
inline void info(std::string_view t, std::string_view m, std::vector<Field> f = {}) { emit(Level::Info, t, m, std::move(f)); }
inline void warn(std::string_view t, std::string_view m, std::vector<Field> f = {}) { emit(Level::Warn, t, m, std::move(f)); }
inline void error(std::string_view t, std::string_view m, std::vector<Field> f = {}) { emit(Level::Error, t, m, std::move(f)); }

// An extra consumer of every event that passes the filter (the error-report
// breadcrumbs use one). Returns an id for remove_listener.
using Listener = void (*)(const Event&, void* context);
int add_listener(Listener listener, void* context);
void remove_listener(int id);

// Collects every event (whatever the filter) while it lives. Tests only.
class CaptureSink {
 public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<Event> events() const;
  // Events whose message equals `message` (and target, when given).
  std::vector<Event> find(std::string_view message, std::string_view target = {}) const;
  void clear();

 private:
  int id_;
};

std::string_view level_name(Level level);

}  // namespace tobrink::log
