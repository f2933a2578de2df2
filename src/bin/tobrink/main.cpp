// tobrink: the desktop program and, with --crash-dumper-pid=<pid>, its own crash watcher.
#include <exception>
#include <string>
#include <vector>

#include "core/programming_error.hpp"
#include "platform/crash/watcher.hpp"
#include "platform/heap.hpp"
#include "app/entry.hpp"

int main(int argc, char** argv) {
  // Before the first thread: the arena limit binds only threads started after it.
  tobrink::platform::tune_heap();
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto role = tobrink::app::decide_role(args);
  if (role.kind == tobrink::app::Role::Kind::Malformed) return 0;
  if (role.kind == tobrink::app::Role::Kind::Watcher) {
    try {
      tobrink::platform::crash::serve_crash_requests(role.parent_pid);
    } catch (const tobrink::ProgrammingError&) {
      return 101;  // the watcher never logs
    }
    return 0;
  }
  // A stop on the main thread: the hook reports it (and flushes queued reports), then 101.
  int status = 101;
  try {
    status = tobrink::app::run_app(args);
  } catch (const std::exception& e) {
    tobrink::notify_programming_error(e.what());
  } catch (...) {
    tobrink::notify_programming_error("unknown error");
  }
  tobrink::app::end_process(status);
}
