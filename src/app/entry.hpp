// The program's entry: one executable, two roles. With --crash-dumper-pid=<pid> the
// process serves crash dumps for that parent; otherwise it starts the application.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

namespace tobrink::platform::framework {
class App;
}

namespace tobrink::app {

struct Role {
  enum class Kind { App, Watcher, Malformed };
  Kind kind = Kind::App;
  uint32_t parent_pid = 0;
};

// Looks at the arguments after the program name; only the first one carrying the
// switch counts.
Role decide_role(const std::vector<std::string>& args);

inline constexpr std::size_t kContextStackBytes = 8u << 20;

// The application context built on its own thread with an 8 MiB stack, started on
// construction: the caller goes on with its own start until it joins. A failure
// inside `make` is written to standard error and answers the exit status 101; a
// thread that cannot start is a programming error. Joined on destruction if not yet.
class ContextBuild {
 public:
  explicit ContextBuild(std::function<std::unique_ptr<platform::framework::App>()> make);
  ~ContextBuild();
  ContextBuild(const ContextBuild&) = delete;
  ContextBuild& operator=(const ContextBuild&) = delete;
  // Once only.
  std::expected<std::unique_ptr<platform::framework::App>, int> join();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Builds the application context on its own thread while the caller waits.
std::expected<std::unique_ptr<platform::framework::App>, int> create_context_on_thread(
    const std::function<std::unique_ptr<platform::framework::App>()>& make);

// The programming-error hook of the application: the hook it replaced, then the
// flush of queued error reports (at most 2 s).
void flush_reports_on_panic(std::string_view description);

// Sends what error reports are queued (at most 2 s), flushes standard streams and
// ends the process without running static destructors: they would race threads still
// at work (a task logging, a report request inside the TLS library).
[[noreturn]] void end_process(int status);

// Runs the application. When its event loop ends the process ends with it; a status
// comes back only when start-up stops before the loop runs.
int run_app(const std::vector<std::string>& args);

}  // namespace tobrink::app
